"""Isolation by distance: the pairs' theta/(1 - theta) against their distance, with the
least-squares line.
"""

import math

from .common import FIGURE_WIDTH_IN, SUBTITLE_FONT_PT, TITLE_FONT_PT


def least_squares(x, y):
    """The line y = a + b x and Pearson's r, as the report gives them; None with fewer than three
    points or a constant variable."""
    n = len(x)
    if n < 3:
        return None
    mx, my = sum(x) / n, sum(y) / n
    sxx = sum((v - mx) ** 2 for v in x)
    syy = sum((v - my) ** 2 for v in y)
    sxy = sum((u - mx) * (v - my) for u, v in zip(x, y))
    if sxx <= 0 or syy <= 0:
        return None
    slope = sxy / sxx
    return my - slope * mx, slope, sxy / math.sqrt(sxx * syy)


def draw_ibd(pyplot, table, title):
    """The scatter of the pairs' theta/(1 - theta) against distance, with the least-squares line."""
    figure = pyplot.figure(figsize=(FIGURE_WIDTH_IN, FIGURE_WIDTH_IN * 0.7))
    axes = figure.add_axes([0.12, 0.13, 0.83, 0.72])
    axes.set_gid("ibd-axes")
    axes.scatter(table.x, table.y, s=18, color="#1f77b4", edgecolor="white", linewidth=0.4,
                 zorder=3, gid="ibd-pairs")
    fit = least_squares(table.x, table.y)
    if fit is not None:
        a, b, r = fit
        low, high = min(table.x), max(table.x)
        axes.plot([low, high], [a + b * low, a + b * high], color="#d62728", linewidth=1.4, zorder=2,
                  gid="ibd-line")
        note = f"{len(table.x)} pairs: theta/(1-theta) = {a:.4g} {b:+.4g} x, r = {r:.3f}"
    else:
        note = f"{len(table.x)} pairs: too few, or a constant variable, for a line"
    axes.set_xlabel("log(distance)" if table.log_distance else "distance")
    axes.set_ylabel("theta / (1 - theta)")
    axes.grid(True, color="0.9", linewidth=0.6)
    figure.text(0.5, 0.96, title, ha="center", va="top", fontsize=TITLE_FONT_PT, fontweight="bold",
                gid="title", parse_math=False)
    figure.text(0.5, 0.91, note, ha="center", va="top", fontsize=SUBTITLE_FONT_PT, color="0.25",
                gid="subtitle", parse_math=False)
    return figure
