"""The labels of the highest sites: one per locus, placed where they overlap neither one another
nor a point they do not name.
"""

from .common import OKABE_ITO, ZORDER_LABELS, contig_shown
from .captions import ABOVE_EXPERIMENTWISE_95


LABEL_FONT_PT = 6.5


# Places tried for a label, as offsets in points of its bottom centre from its site's point: just
# above, then beside, then higher up with a leader line.
LABEL_OFFSETS = [(dx, dy) for dy in (3.5, 10, 16.5, 23) for dx in (0, -7, 7)]
# At most one label per locus: per this share of the x axis (1% of the genome in a scan).
LABEL_CLUSTER_SHARE = 0.01


def label_text(table, i):
    """A site's label: its position, after its contig's name in a genome scan; a window's its
    bounds, or the name of its BED region (a BED's "." is no name)."""
    if table.names is not None and table.names[i] not in ("", "."):
        return contig_shown(table.names[i])
    place = (str(table.positions[i]) if table.bounds is None else
             f"{table.bounds[i][0]}-{table.bounds[i][1]}")
    if table.contigs is None:
        return place
    return f"{contig_shown(table.contigs[i])}:{place}"


def place_labels(axes, renderer, table, panel, x_axis, categories, label_top):
    """Labels the label_top highest sites above the experimentwise 95% threshold with their
    position, each where it overlaps no other label and no other point, inside the panel, and at
    most one per locus: a site within LABEL_CLUSTER_SHARE of the x axis of a site labelled before
    it (a higher one) goes without, as does a site for which no place is free. Returns the labels
    placed."""
    import numpy
    x = x_axis.x
    observed = table.values[panel.key]
    highlighted = [i for i, c in enumerate(categories) if c == ABOVE_EXPERIMENTWISE_95]
    highlighted.sort(key=lambda i: (-observed[i], i))
    if not highlighted or not label_top:
        return []
    low, high = x_axis.limits if x_axis.limits else (min(x), max(x))
    cluster = LABEL_CLUSTER_SHARE * (high - low)

    points_per_pixel = 72 / axes.figure.dpi
    to_display = axes.transData.transform
    frame = axes.get_window_extent(renderer)
    # Every point's place on the canvas at once: a genome scan has up to a million.
    indexes = numpy.array([i for i, v in enumerate(observed) if v is not None])
    places = to_display(numpy.column_stack(([x[i] for i in indexes], [observed[i] for i in indexes])))
    half = 2.4 / points_per_pixel

    placed_boxes, annotations, labelled_x = [], [], []
    for i in highlighted:
        if len(annotations) >= label_top:
            break
        if any(abs(x[i] - other) < cluster for other in labelled_x):
            continue
        text = label_text(table, i)
        size = text_size(axes, renderer, text)
        spot = label_spot(to_display((x[i], observed[i])), size, points_per_pixel, frame,
                          placed_boxes, lambda box: covers_a_point(box, places, half, indexes, i))
        if spot is None:
            continue
        dx, dy, box = spot
        placed_boxes.append(box)
        labelled_x.append(x[i])
        leader = dict(arrowstyle="-", color="0.45", linewidth=0.4, shrinkA=0, shrinkB=1.5) \
            if (dx, dy) != LABEL_OFFSETS[0] else None
        annotations.append(axes.annotate(
            text, xy=(x[i], observed[i]), xytext=(dx, dy), textcoords="offset points",
            ha="center", va="bottom", fontsize=LABEL_FONT_PT, color=OKABE_ITO["vermillion"],
            zorder=ZORDER_LABELS, arrowprops=leader, parse_math=False,
            gid=f"{panel.key}-label-{table.sites[i]}"))
    return annotations


def label_spot(point, size, points_per_pixel, frame, placed_boxes, covers_a_point):
    """The first of the places tried for a label of this size at this point (on the canvas)
    that stays inside the frame and overlaps no label placed and no other point: its offset in
    points and its box, or None."""
    (px, py), (width, height) = point, size
    # Last, the label beside its point, ending or starting there: a site at the panel's edge (a
    # genome scan's last contig) has no room for a label centred over it.
    aside = width * points_per_pixel / 2 + 2
    offsets = LABEL_OFFSETS + [(side * aside, dy) for dy in (3.5, 10) for side in (-1, 1)]
    for dx, dy in offsets:
        left = px + dx / points_per_pixel - width / 2
        bottom = py + dy / points_per_pixel
        box = (left - 1, bottom - 1, left + width + 1, bottom + height + 1)
        if not inside(box, frame) or any(overlap(box, b) for b in placed_boxes):
            continue
        if not covers_a_point(box):
            return dx, dy, box
    return None


def covers_a_point(box, places, half, indexes, own):
    """Whether the box overlaps the mark of any point other than the site's own."""
    hits = ((places[:, 0] + half > box[0]) & (places[:, 0] - half < box[2]) &
            (places[:, 1] + half > box[1]) & (places[:, 1] - half < box[3]) & (indexes != own))
    return bool(hits.any())


def text_size(axes, renderer, text):
    probe = axes.text(0, 0, text, fontsize=LABEL_FONT_PT, parse_math=False)
    extent = probe.get_window_extent(renderer)
    probe.remove()
    return extent.width, extent.height


def inside(box, frame):
    return box[0] >= frame.x0 and box[1] >= frame.y0 and box[2] <= frame.x1 and box[3] <= frame.y1


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
