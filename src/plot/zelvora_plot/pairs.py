"""The heatmap of a pairs table: theta below the diagonal, each pair's q (or p) above.
"""

from .common import (ELLIPSIS, EXIT_USAGE, FIGURE_WIDTH_IN, SUBTITLE_FONT_PT, TEXT_MARGIN_PT,
    TICK_FONT_PT, TITLE_FONT_PT, TITLE_LINES_MAX, Failure, displayed, quoted)
from .tables import PairsTable
from .text_layout import fit_lines, text_measure


# The cells of a matrix of at most this many populations have their values written in them.
PAIRS_CELL_TEXT_MAX = 12
# A population's name drawn beside the matrix is cut after this many characters.
PAIRS_NAME_SHOWN_MAX = 24


def pairs_name_shown(name):
    name = displayed(name)
    return name if len(name) <= PAIRS_NAME_SHOWN_MAX else name[:PAIRS_NAME_SHOWN_MAX - 1] + ELLIPSIS


def cell_text_colour(rgba):
    # Dark text on a light cell, light text on a dark one.
    luminance = 0.2126 * rgba[0] + 0.7152 * rgba[1] + 0.0722 * rgba[2]
    return "black" if luminance > 0.5 else "white"


def p_floor(report, p_values):
    """The smallest p-value the run can give, 1 / (shuffles + 1): from the report's shuffles when
    every p-value of the table is a multiple of it (a report of another run is not), else from the
    table's p-values, each (k + 1) / (shuffles + 1), when their smallest is 1 / D for a whole D of
    which every other is a multiple; None when neither says."""
    found = [p for p in p_values if p is not None and p > 0]
    if report is not None and report.shuffles and on_lattice(found, report.shuffles + 1):
        return 1 / (report.shuffles + 1)
    if not found:
        return None
    lowest = min(found)
    shuffles_and_one = round(1 / lowest)
    if shuffles_and_one < 2 or abs(lowest * shuffles_and_one - 1) > 1e-9:
        return None
    return 1 / shuffles_and_one if on_lattice(found, shuffles_and_one) else None


def on_lattice(p_values, shuffles_and_one):
    """Whether every p-value is a whole multiple of 1 / shuffles_and_one."""
    return all(abs(p * shuffles_and_one - round(p * shuffles_and_one)) <= 1e-6 for p in p_values)


def at_floor(value, floor):
    return floor is not None and value is not None and value <= floor * (1 + 1e-9)


def floor_text(floor):
    """The floor as its cells say it: "≤ 1e-4" for 1/10,000, "≤ 0.005" for 1/201."""
    mantissa, exponent = f"{floor:.1e}".split("e")
    if int(exponent) <= -4:
        return f"≤ {mantissa.rstrip('0').rstrip('.')}e{int(exponent)}"
    return f"≤ {floor:.2g}"


def draw_pairs(pyplot, table, title, above, floor=None):
    """The heatmap of a pairs table: theta below the diagonal, p or q above, the populations in
    input order on both axes, a colour bar for each half."""
    from matplotlib import cm
    names = table.populations
    above_values = table.q if above == "q" else table.p
    has_above = any(v is not None for v in above_values.values())
    figure = pyplot.figure(figsize=(FIGURE_WIDTH_IN, FIGURE_WIDTH_IN * 0.8))
    renderer = figure.canvas.get_renderer()
    height = FIGURE_WIDTH_IN * 0.8
    top = draw_pairs_heading(figure, renderer, table, title, above, floor, height)
    axes, left, side = pairs_matrix_axes(figure, renderer, names, top, height)
    bars = draw_pair_cells(pyplot, axes, table, above, floor)
    if not has_above:
        bars = bars[:1]
    bar_left = left + side * height / FIGURE_WIDTH_IN + 0.04
    for k, (key, norm, colour_map, label) in enumerate(bars):
        bar_axes = figure.add_axes([bar_left + k * 0.1, top - side, 0.022, side])
        bar_axes.set_gid(f"pairs-{key}-colour-bar")
        bar = figure.colorbar(cm.ScalarMappable(norm=norm, cmap=colour_map), cax=bar_axes)
        bar.set_label(label)
    return figure


def draw_pairs_heading(figure, renderer, table, title, above, floor, height):
    """The title and the note under it; returns the top of the matrix, in figure fractions."""
    n = len(table.populations)
    above_values = table.q if above == "q" else table.p
    has_above = any(v is not None for v in above_values.values())
    title_style = dict(fontsize=TITLE_FONT_PT, fontweight="bold", parse_math=False)
    subtitle_style = dict(fontsize=SUBTITLE_FONT_PT, parse_math=False)
    width = FIGURE_WIDTH_IN * 72 - 2 * TEXT_MARGIN_PT
    title_lines = fit_lines(text_measure(figure, renderer, title_style), title, width, TITLE_LINES_MAX)
    pairs = len(table.theta)
    what = {"p": "permutation p", "q": "q (Benjamini-Hochberg over the pairs)"}[above]
    note = (f"{n} populations, {pairs} pairs: theta below the diagonal, {what} above"
            if has_above else
            f"{n} populations, {pairs} pairs: theta below the diagonal; no {above} column with a "
            "value (zelvora run --permutation --pairs-table gives one)")
    if has_above and n <= PAIRS_CELL_TEXT_MAX and any(at_floor(v, floor) for v in above_values.values()):
        note += (f"; {floor_text(floor)}: at the floor of the run's {above}, "
                 f"1 / (shuffles + 1) = 1 / {round(1 / floor):,}")
    note_lines = fit_lines(text_measure(figure, renderer, subtitle_style), note, width)
    figure.text(0.5, 1 - 0.1 / height, "\n".join(title_lines), ha="center", va="top", gid="title",
                **title_style)
    below_title = (TITLE_FONT_PT * 1.2 / 72) * (len(title_lines) - 1)
    figure.text(0.5, 1 - (0.34 + below_title) / height, "\n".join(note_lines), ha="center",
                va="top", color="0.25", linespacing=1.35, gid="subtitle", **subtitle_style)
    return 1 - (0.42 + below_title + 0.15 * len(note_lines) + 0.25) / height


def pairs_matrix_axes(figure, renderer, names, top, height):
    """The matrix's axes, with room for the names left of and below it, then the colour bars on
    the right; returns them with their left edge and side, in figure fractions."""
    n = len(names)
    measure = text_measure(figure, renderer, dict(fontsize=TICK_FONT_PT, parse_math=False))
    shown = [pairs_name_shown(name) for name in names]
    widest = max((measure(name) for name in shown), default=0) / 72
    left = (widest + 0.25) / FIGURE_WIDTH_IN
    bottom = (widest * 0.75 + 0.3) / height
    side = max(0.5, min(top - bottom, (0.78 - left) * FIGURE_WIDTH_IN / height))
    axes = figure.add_axes([left, top - side, side * height / FIGURE_WIDTH_IN, side])
    axes.set_gid("pairs-matrix")
    axes.set_xlim(0, max(n, 1))
    axes.set_ylim(max(n, 1), 0)
    axes.set_aspect("equal")
    axes.set_xticks([k + 0.5 for k in range(n)])
    axes.set_yticks([k + 0.5 for k in range(n)])
    axes.set_xticklabels(shown, rotation=45, ha="right", rotation_mode="anchor", parse_math=False)
    axes.set_yticklabels(shown, parse_math=False)
    axes.tick_params(length=0)
    for spine in axes.spines.values():
        spine.set_visible(False)
    return axes, left, side


def draw_pair_cells(pyplot, axes, table, above, floor):
    """Every cell of the matrix; returns the colour bars' keys, scales, maps and labels, theta's
    first."""
    from matplotlib import colors
    from matplotlib.patches import Rectangle
    n = len(table.populations)
    above_values = table.q if above == "q" else table.p
    has_above = any(v is not None for v in above_values.values())
    thetas = [v for v in table.theta.values() if v is not None]
    low = min(min(thetas, default=0.0), 0.0)
    high = max(max(thetas, default=0.0), low + 1e-9)
    theta_norm = colors.Normalize(vmin=low, vmax=high)
    theta_map = pyplot.get_cmap("viridis")
    above_found = [v for v in above_values.values() if v is not None and v > 0]
    above_norm = colors.LogNorm(vmin=min(min(above_found, default=1e-3), 0.01), vmax=1)
    above_map = pyplot.get_cmap("magma")
    cell = pair_cell_drawer(axes, n)
    for k in range(n):
        axes.add_patch(Rectangle((k, k), 1, 1, facecolor="0.92", edgecolor="white", linewidth=0.6,
                                 gid=f"pair-diagonal-{k + 1}"))
    for (i, j), theta in sorted(table.theta.items()):
        cell(i, j, theta, theta_norm, theta_map, f"pair-theta-{i + 1}-{j + 1}",
             "NA" if theta is None else f"{theta:.3f}")
        if has_above:
            value = above_values.get((i, j))
            cell(j, i, value, above_norm, above_map, f"pair-{above}-{i + 1}-{j + 1}",
                 "NA" if value is None else floor_text(floor) if at_floor(value, floor)
                 else f"{value:.2g}")
    return [("theta", theta_norm, theta_map, "theta (below the diagonal)"),
            (above, above_norm, above_map, f"{above} (above the diagonal)")]


def pair_cell_drawer(axes, n):
    """Draws one cell (x, y) of the matrix: its colour on the scale, its value written in it
    while the matrix is small enough, a hatched NA where it has none."""
    from matplotlib.patches import Rectangle
    write_values = n <= PAIRS_CELL_TEXT_MAX
    font = max(4.0, min(TICK_FONT_PT, 60.0 / max(n, 1)))

    def cell(x, y, value, norm, colour_map, gid, text):
        if value is None:
            axes.add_patch(Rectangle((x, y), 1, 1, facecolor="white", edgecolor="0.75", hatch="///",
                                     linewidth=0.4, gid=gid))
            if write_values:
                axes.text(x + 0.5, y + 0.5, "NA", ha="center", va="center", fontsize=font,
                          color="0.35", gid=f"{gid}-text")
            return
        rgba = colour_map(norm(min(max(value, norm.vmin), norm.vmax)))
        axes.add_patch(Rectangle((x, y), 1, 1, facecolor=rgba, edgecolor="white", linewidth=0.6, gid=gid))
        if write_values:
            axes.text(x + 0.5, y + 0.5, text, ha="center", va="center", fontsize=font,
                      color=cell_text_colour(rgba), gid=f"{gid}-text")

    return cell


def reordered_pairs(table, order):
    """The pairs table with its populations in the order given (every one of them, once), each
    pair's values kept: the heatmap then reads in that order."""
    names = [name for name in order.split(",")]
    if sorted(names) != sorted(table.populations) or len(set(names)) != len(names):
        raise Failure(EXIT_USAGE, f'--order "{quoted(order)}": every population of the table once, '
                      f'separated by commas ({", ".join(quoted(n) for n in table.populations)})')
    place = {name: names.index(name) for name in names}
    old = table.populations

    def moved(cells):
        out = {}
        for (i, j), value in cells.items():
            a, b = place[old[i]], place[old[j]]
            out[(min(a, b), max(a, b))] = value
        return out
    return PairsTable(table.name, names, moved(table.theta), moved(table.p), moved(table.q))
