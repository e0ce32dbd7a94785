"""The figure of a sites or windows table: Fst(w) and theta against the permutation thresholds,
as a scan of the genome when the table has contigs, overlapping windows also as lines.
"""

import math

from .common import (FIGURE_HEIGHT_IN, FIGURE_WIDTH_IN, FONT_SIZE_PT, OKABE_ITO, PANELS,
    SUBTITLE_FONT_PT, TEXT_MARGIN_PT, TICK_FONT_PT, TITLE_FONT_PT, TITLE_LINES_MAX, ZORDER_POINTS,
    ZORDER_THRESHOLDS, contig_order)
from .captions import (ABOVE_EXPERIMENTWISE_95, ABOVE_SITE_95, PLAIN, QUANTILE, classify,
    first_defined, panel_summary, quantile_line_value, subtitle)
from .text_layout import fit_lines, text_measure
from .scan_axis import draw_contig_names, genome_axis, plain_axis
from .labels import place_labels


MARKERS = {
    PLAIN: dict(marker="o", markersize=2.6, color=OKABE_ITO["black"], markeredgewidth=0,
                label="observed"),
    ABOVE_SITE_95: dict(marker="^", markersize=4.2, color=OKABE_ITO["orange"],
                        markeredgecolor=OKABE_ITO["black"], markeredgewidth=0.4,
                        label="above own 95% point only"),
    ABOVE_EXPERIMENTWISE_95: dict(marker="D", markersize=4.2, color=OKABE_ITO["vermillion"],
                                  markeredgecolor=OKABE_ITO["black"], markeredgewidth=0.4,
                                  label="above experimentwise 95%"),
}
# A genome scan has up to a million points: smaller marks, a thinner edge on the highlights,
# and the plain points of every other contig in blue, so that neighbouring contigs stand apart.
SCAN_MARKERS = {
    PLAIN: dict(MARKERS[PLAIN], markersize=1.6),
    ABOVE_EXPERIMENTWISE_95: dict(MARKERS[ABOVE_EXPERIMENTWISE_95], markersize=3.0,
                                  markeredgewidth=0.3),
}
SCAN_ALTERNATE_COLOUR = OKABE_ITO["blue"]
# Beyond this many sites of a kind, its marks are small dots of its colour without outlines:
# thousands of outlined diamonds make a wall that hides the thresholds and each other.
DISTINCT_MARKS_MAX = 300
QUANTILE_LINE = dict(color=OKABE_ITO["black"], linestyle=(0, (6, 1.5, 1, 1.5)), linewidth=0.9,
                     label=f"{QUANTILE:g}th percentile")
SCAN_BAND_SHADES = ("0.91", "0.97")
SITE_TICKS = {
    "95": dict(color=OKABE_ITO["sky_blue"], markeredgewidth=1.3, label="own 95% point"),
    "99": dict(color=OKABE_ITO["blue"], markeredgewidth=1.3, label="own 99% point"),
}
EXPERIMENTWISE_LINES = {
    "95": dict(color=OKABE_ITO["bluish_green"], linestyle=(0, (5, 2)), linewidth=1.0,
               label="experimentwise 95%"),
    "99": dict(color=OKABE_ITO["reddish_purple"], linestyle=(0, (1, 1.2)), linewidth=1.3,
               label="experimentwise 99%"),
}
# Beyond this many points the marks are drawn as an image inside an SVG or PDF, which stays
# small and opens quickly; the axes, lines and texts stay vector.
RASTERISED_FROM = 5000


def draw_figure(pyplot, table, title, label_top, panel_keys=("fst_w", "theta")):
    """Returns the figure and, per panel, the label annotations placed on it."""
    panels = [panel for panel in PANELS if panel.key in panel_keys]
    scan = table.contigs is not None
    figure = pyplot.figure(figsize=(FIGURE_WIDTH_IN, FIGURE_HEIGHT_IN))
    renderer = figure.canvas.get_renderer()
    # A title is drawn as written: a "$" in it (or in the table's file name) is no formula.
    title_style = dict(fontsize=TITLE_FONT_PT, fontweight="bold", parse_math=False)
    subtitle_style = dict(fontsize=SUBTITLE_FONT_PT, parse_math=False)
    tick_style = dict(fontsize=TICK_FONT_PT, parse_math=False)
    measure_tick = text_measure(figure, renderer, tick_style)
    width = FIGURE_WIDTH_IN * 72 - 2 * TEXT_MARGIN_PT
    title_lines = fit_lines(text_measure(figure, renderer, title_style), title, width,
                            TITLE_LINES_MAX)
    categories = {panel.key: classify(table, panel) for panel in panels}
    note_lines = fit_lines(text_measure(figure, renderer, subtitle_style),
                           subtitle(table, panels, categories), width)
    # The subtitle and the panels move down by the title's lines after the first.
    below_title = (TITLE_FONT_PT * 1.2 / 72) * (len(title_lines) - 1)
    top = 1 - (0.42 + below_title + 0.15 * len(note_lines) + 0.22) / FIGURE_HEIGHT_IN
    left, right = 0.085, 0.985
    if scan and table.sites:
        x_axis = genome_axis(table, measure_tick, (right - left) * FIGURE_WIDTH_IN * 72)
    else:
        x_axis, widest_tick = plain_axis(table, measure_tick)
        # The last tick's label is centred on it: room for its right half beyond the axes, as
        # a position of hundreds of millions needs.
        right = min(right, 1 - (widest_tick / 2 + 3) / (FIGURE_WIDTH_IN * 72))
    # A genome scan's contig names take a line below the position ticks.
    bottom = (0.82 + (0.14 if scan else 0)) / FIGURE_HEIGHT_IN
    figure.subplots_adjust(left=left, right=right, top=top, bottom=bottom, hspace=0.28)
    all_axes = list(figure.subplots(len(panels), 1, sharex=True, squeeze=False)[:, 0])
    figure.text(0.5, 1 - 0.1 / FIGURE_HEIGHT_IN, "\n".join(title_lines), ha="center", va="top",
                gid="title", **title_style)
    figure.text(0.5, 1 - (0.34 + below_title) / FIGURE_HEIGHT_IN, "\n".join(note_lines),
                ha="center", va="top", color="0.25", linespacing=1.35, gid="subtitle",
                **subtitle_style)

    bottom_axes = all_axes[-1]
    if x_axis.limits:
        all_axes[0].set_xlim(*x_axis.limits)
    set_x_ticks(bottom_axes, x_axis)
    names_drawn = draw_contig_names(bottom_axes, x_axis, measure_tick) if x_axis.bands else 0
    # Below the contig names, which matplotlib does not count as tick labels.
    bottom_axes.set_xlabel(x_axis.label, labelpad=13 if names_drawn else 4)

    labels, drawn = {}, []
    for axes, panel in zip(all_axes, panels):
        drawn.append(draw_panel(axes, table, panel, x_axis, categories[panel.key]))
        labels[panel.key] = place_labels(axes, renderer, table, panel, x_axis,
                                         categories[panel.key], label_top)
        axes.set_title(panel_summary(panel, categories[panel.key], len(labels[panel.key]),
                                     table.has_permutation, table.unit),
                       loc="left", fontsize=FONT_SIZE_PT - 0.5, pad=3)
    handles, texts, handler_map = legend_handles(table, drawn)
    figure.legend(handles=handles, labels=texts, handler_map=handler_map, loc="lower center",
                  # Five entries (a scan's with the quantile line) are too wide for one row
                  # of four and the fifth alone.
                  ncol=3 if len(handles) == 5 else 4, frameon=False, bbox_to_anchor=(0.5, 0.0),
                  handlelength=2.4, columnspacing=1.6)
    return figure, labels


def set_x_ticks(bottom_axes, x_axis):
    """The x axis's ticks: the axis's own (a scan's), else positions or site numbers."""
    from matplotlib.ticker import FixedLocator, FixedFormatter, FuncFormatter, MaxNLocator
    if x_axis.ticks is not None:
        places, texts = x_axis.ticks
        bottom_axes.xaxis.set_major_locator(FixedLocator(places))
        bottom_axes.xaxis.set_major_formatter(FixedFormatter(texts))
    else:
        # Positions and site numbers are whole numbers, written out in full: genome coordinates
        # would otherwise read as "3" under a "1e7" in the corner.
        bottom_axes.xaxis.set_major_locator(MaxNLocator(integer=True, min_n_ticks=1,
                                                        steps=[1, 2, 2.5, 5, 10]))
        bottom_axes.xaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:,.0f}"))


def draw_panel(axes, table, panel, x_axis, categories):
    """Draws one statistic's panel; returns what its legend needs: the style each kind of site
    was drawn in and whether the quantile line was drawn."""
    x = x_axis.x
    scan = table.contigs is not None
    observed = table.values[panel.key]
    rasterised = len(x) >= RASTERISED_FROM
    axes.set_ylabel(panel.axis_label)
    axes.grid(axis="y", color="0.9" if not scan else "0.8", linewidth=0.6)
    axes.set_axisbelow(True)
    for k, (start, end) in enumerate(x_axis.bands, start=1):
        axes.axvspan(start, end, facecolor=SCAN_BAND_SHADES[k % 2], edgecolor="none", zorder=0,
                     gid=f"{panel.key}-contig-{k}")
    axes.axhline(0, color="0.75", linewidth=0.6, zorder=0.5)
    defined = [v for v in observed if v is not None]
    y_values = list(defined)
    quantile = None
    if table.has_permutation:
        y_values += draw_thresholds(axes, table, panel, x, rasterised)
        if defined:
            quantile = quantile_line_value(observed, categories)
        if quantile is not None:
            halo(axes, quantile)
            axes.axhline(quantile, zorder=ZORDER_THRESHOLDS, gid=f"{panel.key}-quantile",
                         **without_label(QUANTILE_LINE))
    lines = table.bounds is not None and windows_overlap(table)
    if lines:
        draw_window_lines(axes, table, panel, x, rasterised)
    styles = draw_points(axes, table, panel, x, categories, rasterised, lines)
    if not defined:
        axes.text(0.5, 0.5, f"no defined {panel.name} value", transform=axes.transAxes,
                  ha="center", va="center", color="0.4", gid=f"{panel.key}-empty")
    low, high = (min(y_values + [0]), max(y_values + [0])) if y_values else (0, 1)
    span = (high - low) or 1
    # Room above the highest point for its label.
    axes.set_ylim(low - 0.05 * span, high + 0.2 * span)
    return dict(styles=styles, quantile=quantile is not None)


def draw_thresholds(axes, table, panel, x, rasterised):
    """Each site's own permutation points as ticks (not in a genome scan, which has too many
    sites for them to be read) and the experimentwise thresholds as lines drawn above the points.
    Returns the values drawn, for the panel's range."""
    scan = table.contigs is not None
    drawn = []
    if not scan:
        tick_width = min(8.0, max(2.5, 0.7 * axes_width_points(axes) / max(len(x), 1)))
        for level, column in (("95", panel.site_95), ("99", panel.site_99)):
            points = [(xi, v) for xi, v in zip(x, table.values[column]) if v is not None]
            drawn += [v for _, v in points]
            axes.plot([p[0] for p in points], [p[1] for p in points], linestyle="none",
                      marker="_", markersize=tick_width, zorder=2, rasterized=rasterised,
                      gid=f"{panel.key}-site-{level}", **without_label(SITE_TICKS[level]))
    if all(v is None for v in table.values[panel.key]):
        return drawn
    for level, column in (("95", panel.experimentwise_95), ("99", panel.experimentwise_99)):
        threshold = first_defined(table.values[column])
        if threshold is not None:
            drawn.append(threshold)
            halo(axes, threshold)
            axes.axhline(threshold, zorder=ZORDER_THRESHOLDS,
                         gid=f"{panel.key}-experimentwise-{level}",
                         **without_label(EXPERIMENTWISE_LINES[level]))
    return drawn


def draw_points(axes, table, panel, x, categories, rasterised, dots=False):
    """The sites' marks, one group per kind, each group's points in the order of their values
    (dots: all of them as dots, on the windows' lines). Returns the style each kind was drawn
    in."""
    observed = table.values[panel.key]
    if table.contigs is not None:
        # A genome scan highlights the sites above the experimentwise threshold only: with
        # real population structure most sites pass their own 95% point, and the contigs'
        # shades must still show. The plain points of every other contig are blue.
        plain = SCAN_MARKERS[PLAIN] if rasterised else MARKERS[PLAIN]
        groups = [(f"{panel.key}-sites-{PLAIN}-alternate", PLAIN, dict(plain, color=SCAN_ALTERNATE_COLOUR)),
                  (f"{panel.key}-sites-{PLAIN}", PLAIN, plain),
                  (f"{panel.key}-sites-{ABOVE_EXPERIMENTWISE_95}", ABOVE_EXPERIMENTWISE_95,
                   SCAN_MARKERS[ABOVE_EXPERIMENTWISE_95])]
        number = {name: k for k, name in enumerate(contig_order(table.contigs), start=1)}
        shade = [number[contig] % 2 for contig in table.contigs]
        group_of = [None if c is None else 2 if c == ABOVE_EXPERIMENTWISE_95 else shade[i]
                    for i, c in enumerate(categories)]
    else:
        order = (PLAIN, ABOVE_SITE_95, ABOVE_EXPERIMENTWISE_95)
        groups = [(f"{panel.key}-sites-{category}", category, MARKERS[category]) for category in order]
        group_number = {category: g for g, category in enumerate(order)}
        group_of = [None if c is None else group_number[c] for c in categories]
    xs, ys = [[] for _ in groups], [[] for _ in groups]
    for xi, value, g in zip(x, observed, group_of):
        if g is not None:
            xs[g].append(xi)
            ys[g].append(value)
    styles = {}
    dot_size = groups[0][2]["markersize"]
    for (gid, category, style), group_x, group_y in zip(groups, xs, ys):
        group_x, group_y = by_value(group_x, group_y)
        style = marks_for(style, math.inf if dots else len(group_x), dot_size)
        styles[category] = style
        axes.plot(group_x, group_y, linestyle="none", zorder=ZORDER_POINTS, rasterized=rasterised,
                  gid=gid, **without_label(style))
    return styles


def windows_overlap(table):
    """Whether the windows are a sliding tiling of each contig: in order of their starts within
    each contig, each starting before the one before it ends. Regions of a BED file (with a
    name) are no tiling, however they lie."""
    if table.names is not None:
        return False
    contigs = table.contigs or [None] * len(table.bounds)
    overlapping = False
    for k in range(1, len(table.bounds)):
        if contigs[k] != contigs[k - 1]:
            continue
        (start_before, end_before), (start, _) = table.bounds[k - 1], table.bounds[k]
        if start <= start_before:
            return False
        overlapping = overlapping or start <= end_before
    return overlapping


def draw_window_lines(axes, table, panel, x, rasterised):
    """A line per contig through the centres of its windows, broken where a window has no value
    (fewer sites than --min-sites), under the windows' marks."""
    observed = table.values[panel.key]
    contigs = table.contigs or [None] * len(x)
    number = {name: k for k, name in enumerate(contig_order(contigs), start=1)}
    runs = {}
    for xi, value, contig in zip(x, observed, contigs):
        line = runs.setdefault(contig, ([], []))
        line[0].append(xi)
        line[1].append(math.nan if value is None else value)
    for contig, (line_x, line_y) in runs.items():
        k = number[contig]
        colour = SCAN_ALTERNATE_COLOUR if table.contigs is not None and k % 2 == 0 else OKABE_ITO["black"]
        axes.plot(line_x, line_y, color=colour, linewidth=0.7, alpha=0.8, drawstyle="default",
                  zorder=ZORDER_POINTS - 0.1, rasterized=rasterised, gid=f"{panel.key}-windows-line-{k}")


def halo(axes, value):
    """A white band under a threshold's line, so that it shows over points of any colour. (A
    path effect would do it too, but would lose the line's name in an SVG.)"""
    axes.axhline(value, color="white", alpha=0.85, linewidth=2.4, zorder=ZORDER_THRESHOLDS - 0.01)


def by_value(xs, ys):
    """The points in the order of their values, the highest drawn last: the same order in every
    contig and every group, so that no contig's end or table order shows through."""
    import numpy
    order = numpy.argsort(numpy.asarray(ys, dtype=float), kind="stable")
    return numpy.asarray(xs, dtype=float)[order], numpy.asarray(ys, dtype=float)[order]


def marks_for(style, count, dot_size):
    """A kind's marks: its own shape while few, else dots of its colour without outline."""
    if count <= DISTINCT_MARKS_MAX or style["marker"] == "o":
        return style
    return dict(style, marker="o", markersize=dot_size, markeredgewidth=0)


def without_label(style):
    return {k: v for k, v in style.items() if k != "label"}


def axes_width_points(axes):
    return axes.get_position().width * axes.figure.get_figwidth() * 72


def legend_handles(table, drawn=()):
    """The legend's marks, as the panels drew them (drawn: what each panel's draw_panel said),
    and, for a genome scan, the handler that draws its pair of shades."""
    from matplotlib.legend_handler import HandlerTuple
    from matplotlib.lines import Line2D
    scan = table.contigs is not None
    if scan:
        # At the size of the other figure's marks, to be seen in the legend.
        shade = dict(SCAN_MARKERS[PLAIN], markersize=MARKERS[PLAIN]["markersize"])
        handles = [(Line2D([], [], linestyle="none", **without_label(shade)),
                    Line2D([], [], linestyle="none",
                           **without_label(dict(shade, color=SCAN_ALTERNATE_COLOUR))))]
        labels = ["observed (contigs alternate)"]
    else:
        handles = [Line2D([], [], linestyle="none", **MARKERS[PLAIN])]
        labels = [MARKERS[PLAIN]["label"]]
    if table.has_permutation:
        categories = (ABOVE_EXPERIMENTWISE_95,) if scan else (ABOVE_SITE_95, ABOVE_EXPERIMENTWISE_95)
        handles += [Line2D([], [], linestyle="none", **legend_mark(c, scan, drawn))
                    for c in categories]
        if not scan:
            handles += [Line2D([], [], linestyle="none", marker="_", markersize=8,
                               **SITE_TICKS[level]) for level in ("95", "99")]
        handles += [Line2D([], [], **EXPERIMENTWISE_LINES[level]) for level in ("95", "99")]
        if any(panel["quantile"] for panel in drawn):
            handles.append(Line2D([], [], **QUANTILE_LINE))
        labels += [h.get_label() for h in handles[1:]]
    return handles, labels, {tuple: HandlerTuple(ndivide=None, pad=0.3)}


def legend_mark(category, scan, drawn):
    """A kind's mark in the legend: its shape, or a dot where a panel drew its many sites as
    dots; at the size of the few-sites figure's marks, to be seen."""
    style = dict(MARKERS[category],
                 markeredgewidth=(SCAN_MARKERS if scan else MARKERS)[category]["markeredgewidth"])
    if any(panel["styles"].get(category, style)["marker"] == "o" for panel in drawn):
        style = dict(style, marker="o", markeredgewidth=0)
    return style
