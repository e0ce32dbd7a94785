"""The figure of an outliers table: the fit's histograms against the scaled chi-square, and a
scan of Fst_u with the outliers called.
"""

import math

from .common import (EXIT_TABLE_MALFORMED, FIGURE_WIDTH_IN, OKABE_ITO, TICK_FONT_PT, Failure,
    contig_order, contig_shown)


DEFAULT_OUTLIER_TRIM = (0.05, 0.05)


def lower_gamma_series(a, x):
    """P(a, x) by its power series (for x < a + 1)."""
    term = total = 1.0 / a
    n = 1
    while abs(term) > abs(total) * 1e-16 and n < 100000:
        term *= x / (a + n)
        total += term
        n += 1
    return total * math.exp(a * math.log(x) - x - math.lgamma(a))


def upper_gamma_fraction(a, x):
    """Q(a, x) by its continued fraction (for x >= a + 1), modified Lentz."""
    tiny = 1e-300
    b = x + 1.0 - a
    c, d = 1.0 / tiny, 1.0 / b
    h = d
    for i in range(1, 100000):
        an = -i * (i - a)
        b += 2.0
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        h *= d * c
        if abs(d * c - 1.0) < 1e-16:
            break
    return math.exp(a * math.log(x) - x - math.lgamma(a)) * h


def chi_square_right_tail(d, y):
    a, x = d / 2.0, y / 2.0
    if x <= 0:
        return 1.0
    return 1.0 - lower_gamma_series(a, x) if x < a + 1 else upper_gamma_fraction(a, x)


def outliers_fit(table):
    """The fit the table was scored against: F-bar = sum t1 / sum t2 over the fit sites not called
    outliers (the last round's neutral sites), and d found again from the p of the scored site
    whose p is nearest 1/2 (p falls as d x / F-bar grows, so bisection in log d finds it)."""
    neutral = [i for i, inside in enumerate(table.in_fit) if inside == 1 and table.outlier[i] == 0]
    scored = [i for i, p in enumerate(table.p) if p is not None]
    if not neutral or not scored:
        raise Failure(EXIT_TABLE_MALFORMED, f"{table.name}: no scored site, nothing to draw")
    f_bar = sum(table.t1[i] for i in neutral) / sum(table.t2[i] for i in neutral)
    middle = min(scored, key=lambda i: (abs(table.p[i] - 0.5), i))
    x, p = table.fst[middle], table.p[middle]
    low, high = math.log(2.0), math.log(100000.0)
    for _ in range(100):
        mid = (low + high) / 2
        d = math.exp(mid)
        # At a fixed x above F-bar the tail falls as d grows; below it, it rises.
        if (chi_square_right_tail(d, d * x / f_bar) > p) == (x > f_bar):
            low = mid
        else:
            high = mid
    return f_bar, math.exp((low + high) / 2)


def trim_points(table, trim):
    values = sorted(table.fst[i] for i, inside in enumerate(table.in_fit) if inside == 1)
    m = len(values)
    low_rank = min(max(1, math.ceil(m * trim[0])), m)
    high_rank = min(max(1, math.floor(m * (1 - trim[1]))), m)
    return values[low_rank - 1], values[high_rank - 1]


def scaled_chi_square_density(x, f_bar, d):
    """The density of F-bar chi2_d / d at x > 0."""
    y = d * x / f_bar
    return (d / f_bar) * math.exp((d / 2 - 1) * math.log(y) - y / 2 - (d / 2) * math.log(2) - math.lgamma(d / 2))


def outliers_axis(table):
    """Positions, or contigs side by side (each its own band), along x."""
    if table.contig is None:
        return list(table.position), "Position", []
    x, bands, offset = [], [], 0.0
    order = contig_order(table.contig)
    ends = {name: 0 for name in order}
    for name, position in zip(table.contig, table.position):
        ends[name] = max(ends[name], position)
    starts = {}
    for name in order:
        starts[name] = offset
        bands.append((offset, offset + ends[name], contig_shown(name)))
        offset += ends[name] * 1.02 + 1
    x = [starts[name] + position for name, position in zip(table.contig, table.position)]
    return x, "Contig and position", bands


def outlier_label(table, i):
    place = f"{table.position[i]}"
    return f"{contig_shown(table.contig[i])}:{place}" if table.contig is not None else place


def draw_outliers(pyplot, table, title, label_top, trim):
    f_bar, d = outliers_fit(table)
    low, high = trim_points(table, trim)
    figure = pyplot.figure(figsize=(FIGURE_WIDTH_IN, FIGURE_WIDTH_IN * 0.72), layout="constrained")
    grid = figure.add_gridspec(2, 2, height_ratios=(1, 1.1))
    histogram, p_histogram, scan = (figure.add_subplot(grid[0, 0]), figure.add_subplot(grid[0, 1]),
                                    figure.add_subplot(grid[1, :]))
    figure.suptitle(title)
    scored = [i for i, p in enumerate(table.p) if p is not None]
    values = [table.fst[i] for i in scored]
    top = max(values)
    histogram.hist(values, bins=60, range=(0, top), density=True, color=OKABE_ITO["sky_blue"],
                   label=f"Fst_u, {len(values):,} sites scored")
    xs = [top * (k + 0.5) / 400 for k in range(400)]
    histogram.plot(xs, [scaled_chi_square_density(x, f_bar, d) for x in xs], color=OKABE_ITO["vermillion"],
                   label=f"F-bar \u03c7\u00b2/d, F-bar {f_bar:.4g}, d {d:.4g}")
    for point in (low, high):
        histogram.axvline(point, color=OKABE_ITO["black"], linestyle="--", linewidth=0.8)
    histogram.plot([], [], color=OKABE_ITO["black"], linestyle="--", linewidth=0.8, label="trim points")
    histogram.set_xlabel("Fst_u")
    histogram.set_ylabel("Density")
    histogram.legend(frameon=False)
    p_values = [table.p[i] for i in scored]
    p_histogram.hist(p_values, bins=20, range=(0, 1), color=OKABE_ITO["bluish_green"])
    p_histogram.axhline(len(p_values) / 20, color=OKABE_ITO["black"], linestyle=":", linewidth=0.8,
                        label="flat: a good fit")
    p_histogram.set_xlabel("p_right")
    p_histogram.set_ylabel("Sites")
    p_histogram.legend(frameon=False)
    draw_outlier_scan(scan, table, scored, label_top)
    return figure


def draw_outlier_scan(axes, table, scored, label_top):
    x, label, bands = outliers_axis(table)
    for k, (start, end, name) in enumerate(bands):
        if k % 2 == 1:
            axes.axvspan(start, end, color="#EEEEEE", linewidth=0, zorder=0)
        axes.text((start + end) / 2, -0.08, name, transform=axes.get_xaxis_transform(), ha="center",
                  va="top", fontsize=TICK_FONT_PT)
    called = [i for i in scored if table.outlier[i] == 1]
    plain = [i for i in scored if table.outlier[i] != 1]
    axes.scatter([x[i] for i in plain], [table.fst[i] for i in plain], s=2, color=OKABE_ITO["blue"],
                 linewidths=0, rasterized=True, label="site")
    axes.scatter([x[i] for i in called], [table.fst[i] for i in called], s=10, marker="D",
                 color=OKABE_ITO["vermillion"], linewidths=0, label=f"outlier ({len(called):,})")
    height = max(table.fst[i] for i in scored) or 1.0
    if bands:
        axes.set_xticks([])
    else:
        axes.set_xlabel(label)
        axes.xaxis.set_major_formatter(lambda value, _position: f"{value:,.0f}")
    axes.set_ylabel("Fst_u")
    axes.set_ylim(top=height * 1.12)
    axes.legend(frameon=False, loc="lower right", bbox_to_anchor=(1.0, 1.0), ncols=2, borderaxespad=0.2)
    label_outliers(axes, table, x, called, label_top, height)


def label_outliers(axes, table, x, called, label_top, height):
    """Labels the outliers of lowest q with contig:position, leaving out a label whose text would
    overlap one already placed: a label is some 10% of the axis wide, so a test on the points'
    distance alone lets neighbours' texts run into each other; nor may a label leave the panel."""
    # The layout is settled first, so that the labels' boxes are measured where they will be drawn.
    axes.figure.draw_without_rendering()
    renderer = axes.figure.canvas.get_renderer()
    frame = axes.get_window_extent(renderer)
    span = (max(x) - min(x)) or 1.0
    placed, boxes = [], []
    for i in sorted(called, key=lambda i: (table.q[i], -table.fst[i], i)):
        if len(placed) >= label_top:
            break
        if any(abs(x[i] - x[j]) < 0.04 * span and abs(table.fst[i] - table.fst[j]) < 0.08 * height for j in placed):
            continue
        note = axes.annotate(outlier_label(table, i), (x[i], table.fst[i]), xytext=(3, 3),
                             textcoords="offset points", fontsize=TICK_FONT_PT, parse_math=False)
        box = note.get_window_extent(renderer).padded(1)
        if box.x1 > frame.x1 or box.y1 > frame.y1 or any(box.overlaps(other) for other in boxes):
            note.remove()
            continue
        placed.append(i)
        boxes.append(box)
