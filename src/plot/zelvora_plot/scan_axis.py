"""The x axis of a scan: positions or site numbers, or the contigs side by side on alternating
bands with their names and ticks.
"""

import math

from .common import TICK_FONT_PT, contig_order, contig_shown
from .captions import positions_increase


# A genome scan gives a contig's positions in Mb once they reach 1 Mb.
MEGABASE = 1_000_000


class XAxis:
    """Where each site goes along x, and what the axis says: site positions, sites in table
    order, or contigs side by side."""

    def __init__(self, x, label, limits, bands=(), names=(), ticks=None):
        self.x = x
        self.label = label
        self.limits = limits
        self.bands = bands        # per contig: (start, end) along x
        self.names = names        # per contig: its name as drawn
        self.ticks = ticks        # (places, texts), or None for whole numbers chosen by matplotlib


def plain_axis(table, measure_tick):
    by_position = positions_increase(table.positions)
    x = table.positions if by_position else list(range(1, len(table.sites) + 1))
    label = ("Site position (input numbering)" if by_position else
             "Site in input order (positions do not increase, so sites are spaced evenly)")
    if table.bounds is not None:
        label = "Window centre (input numbering)"
    limits = None
    widest = 0
    if x:
        # At least half a unit each side, so that one site or two neighbours still get a tick.
        margin = max(0.03 * (max(x) - min(x)), 0.5)
        limits = (min(x) - margin, max(x) + margin)
        widest = max(measure_tick(f"{v:,.0f}") for v in limits)
    return XAxis(x, label, limits), widest


def genome_axis(table, measure_tick, axes_width_pt):
    """Contigs side by side in the order they appear, each as wide as its sites' span plus a
    little padding, so that a region of a contig fills its band as a whole contig does."""
    names = contig_order(table.contigs)
    number = {name: k for k, name in enumerate(names)}
    low = [math.inf] * len(names)
    high = [-math.inf] * len(names)
    # A windows table's contig spans its windows' bounds, not only their centres: a contig of
    # one window (a BED region) is as wide as that window.
    spans = table.bounds or [(position, position) for position in table.positions]
    for contig, (start, end) in zip(table.contigs, spans):
        k = number[contig]
        low[k] = min(low[k], start)
        high[k] = max(high[k], end)
    spans = [h - lo for lo, h in zip(low, high)]
    total = sum(spans)
    padding = total * min(0.005, 0.1 / len(names)) if total else 0.5
    bands, offsets, start = [], [], 0.0
    for k in range(len(names)):
        end = start + spans[k] + 2 * padding
        bands.append((start, end))
        offsets.append(start + padding - low[k])
        start = end
    x = [offsets[number[contig]] + position for contig, position in zip(table.contigs, table.positions)]
    places, texts, units = [], [], set()
    per_point = start / axes_width_pt
    for k in range(len(names)):
        in_mb = high[k] >= MEGABASE
        units.add("Mb" if in_mb else "bp")
        contig_places, contig_texts = contig_ticks(low[k], high[k], bands[k], offsets[k], in_mb,
                                                   measure_tick, per_point)
        places += contig_places
        texts += contig_texts
    unit = ("Mb" if units == {"Mb"} else "bp" if units == {"bp"} else
            "Mb; bp where a contig is shorter than 1 Mb")
    label = f"Position in each contig ({unit})" if places else "Contig"
    return XAxis(x, label, (0.0, start), bands, [contig_shown(name) for name in names],
                 (places, texts))


def contig_ticks(low, high, band, offset, in_mb, measure_tick, per_point):
    """A contig's position ticks, as many as its band has room for, each label inside the band
    so that it runs into no other contig's and the last is not cut at the figure's edge."""
    from matplotlib.ticker import MaxNLocator
    def text(value):
        return f"{value / MEGABASE:.6f}".rstrip("0").rstrip(".") if in_mb else f"{value:,.0f}"
    # The widest label a nice tick can have: as many digits as the last position, and in Mb
    # a half (2.5, 12.5) where the ticks are close.
    widest = measure_tick(f"{high // MEGABASE}.5" if in_mb else text(high)) + 12
    room = (band[1] - band[0]) / per_point
    count = int(room // widest)
    if count < 1:
        return [], []
    places, texts = [], []
    locator = MaxNLocator(nbins=count, integer=True, min_n_ticks=1, steps=[1, 2, 2.5, 5, 10])
    for value in locator.tick_values(low, high):
        half = measure_tick(text(value)) / 2 * per_point
        place = offset + value
        if band[0] + half <= place and place + half <= band[1]:
            places.append(place)
            texts.append(text(value))
    return places, texts


def draw_contig_names(axes, x_axis, measure_tick):
    """Each contig's name centred under its band, left to right; a name that would run into the
    one before it (a contig too narrow among many) is left out. Returns the number drawn."""
    figure_width = axes.figure.get_figwidth() * 72
    box = axes.get_position()
    axes_left, axes_width = box.x0 * figure_width, box.width * figure_width
    low, high = x_axis.limits
    below = 13 if x_axis.ticks[0] else 3
    last_right = -math.inf
    drawn = 0
    for k, ((start, end), name) in enumerate(zip(x_axis.bands, x_axis.names), start=1):
        half = measure_tick(name) / 2
        centre = axes_left + ((start + end) / 2 - low) / (high - low) * axes_width
        # Never beyond the figure's edges.
        centre = min(max(centre, half + 2), figure_width - half - 2)
        if centre - half < last_right + 6:
            continue
        last_right = centre + half
        axes.annotate(name, xy=(0, 0), xycoords="figure points",
                      xytext=(centre, box.y0 * axes.figure.get_figheight() * 72 - below),
                      textcoords="figure points", ha="center", va="top", fontsize=TICK_FONT_PT,
                      parse_math=False, annotation_clip=False, gid=f"contig-name-{k}")
        drawn += 1
    return drawn
