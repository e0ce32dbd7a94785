"""Which sites stand out, and the sentences that say so: each site's category against its
thresholds, the caption under the title and each panel's heading.
"""

import struct

from .common import PANELS, contig_order, plural


PLAIN, ABOVE_SITE_95, ABOVE_EXPERIMENTWISE_95 = "plain", "above-site-95", "above-experimentwise-95"


def single(value):
    """The value in single precision, as the permutation test stores and compares it."""
    return struct.unpack("f", struct.pack("f", value))[0]


def as_result_field(value):
    """The value written with six decimals and read back in single precision, as every shuffle's
    value is, so that an observed value ties with its own shuffle values the way they tie."""
    return single(float(f"{value:.6f}"))


# Values this far apart (both below 8 in size) compare in single precision or at six decimals
# as they compare plainly: six decimals move a value by at most 5e-7, single precision a value
# below 8 by at most 4.8e-7. Only close values are converted, a million sites stay quick.
CLEARLY_APART = 2e-6


def exceeds(value, threshold, rounded):
    """Whether the value exceeds the threshold, both in single precision, the value first
    rounded (rounded(value)) as the comparison needs."""
    if abs(value) < 8 and abs(threshold) < 8:
        if value - threshold > CLEARLY_APART:
            return True
        if threshold - value > CLEARLY_APART:
            return False
    return rounded(value) > single(threshold)


def classify(table, panel):
    """Each site's category, decided as the table's p-values decide it: above the experimentwise
    95% threshold when the observed value in single precision exceeds it, above its own 95% point
    when the observed value rounded like a shuffle value exceeds that point."""
    observed = table.values[panel.key]
    if not table.has_permutation:
        return [None if value is None else PLAIN for value in observed]
    experimentwise_95 = first_defined(table.values[panel.experimentwise_95])
    categories = []
    for value, site_95 in zip(observed, table.values[panel.site_95]):
        if value is None:
            categories.append(None)
        elif experimentwise_95 is not None and exceeds(value, experimentwise_95, single):
            categories.append(ABOVE_EXPERIMENTWISE_95)
        elif site_95 is not None and exceeds(value, site_95, as_result_field):
            categories.append(ABOVE_SITE_95)
        else:
            categories.append(PLAIN)
    return categories


def first_defined(values):
    return next((v for v in values if v is not None), None)


def positions_increase(positions):
    return all(a < b for a, b in zip(positions, positions[1:]))


def undefined_note(table, panels):
    """Counts the NA values left out of the figure, or None when there are none. A genome scan
    draws no per-site permutation points, so it does not count theirs."""
    parts = []
    site_points = table.has_permutation and table.contigs is None
    for panel in panels:
        columns = [(panel.key, panel.name)]
        if site_points:
            columns += [(panel.site_95, f"{panel.name} 95% point"),
                        (panel.site_99, f"{panel.name} 99% point")]
        for column, words in columns:
            count = sum(v is None for v in table.values[column])
            if count:
                parts.append(f"{words} at {plural(count, table.unit)}")
        if table.has_permutation and table.sites:
            levels = [level for column, level in ((panel.experimentwise_95, "95%"),
                                                  (panel.experimentwise_99, "99%"))
                      if first_defined(table.values[column]) is None]
            if levels:
                parts.append(f"experimentwise {' and '.join(levels)} "
                             f"threshold{'s' if len(levels) > 1 else ''} of {panel.name}")
    return "Undefined (NA), left out: " + "; ".join(parts) + "." if parts else None


def rejected_nearly_everywhere(table, panels, categories):
    """The sentence saying that most sites lie above the experimentwise threshold, or None."""
    names = [panel.name for panel in panels if mostly_above(categories[panel.key])]
    if not names:
        return None
    line = any(quantile_line_value(table.values[panel.key], categories[panel.key]) is not None
               for panel in panels)
    return (f"Most {table.unit}s lie above the experimentwise 95% threshold of "
            f"{' and '.join(names)}: the null is rejected nearly everywhere; "
            + (f"the {QUANTILE:g}th percentile line marks the most extreme, and " if line else "")
            + "the outlier test asks which stand out (README: Outliers against the genome-wide "
            "background).")


def subtitle(table, panels=PANELS, categories=None):
    lines = []
    scan = ""
    if table.contigs is not None and table.sites:
        scan = (f"Genome scan of {plural(len(table.sites), table.unit)} on "
                f"{plural(len(contig_order(table.contigs)), 'contig')}: ")
    if not table.sites:
        lines.append(f"The table has no {table.unit}s.")
    elif table.has_permutation:
        what = "the experimentwise thresholds" if scan else "their permutation thresholds"
        lines.append(f"{scan}observed values against {what}.")
    else:
        lines.append(f"{scan}observed values only: the table has no permutation columns "
                     "(zelvora run --permutation adds them).")
    lines[0] = lines[0][0].upper() + lines[0][1:]
    if categories is None:
        categories = {panel.key: classify(table, panel) for panel in panels}
    rejected = rejected_nearly_everywhere(table, panels, categories)
    if rejected:
        lines.append(rejected)
    note = undefined_note(table, panels)
    if note:
        lines.append(note)
    return "\n".join(lines)


def panel_summary(panel, categories, labelled, has_permutation, unit="site"):
    defined = sum(c is not None for c in categories)
    if not defined:
        return f"{panel.name}: no defined value"
    if not has_permutation:
        return f"{panel.name}: observed values of {plural(defined, unit)}"
    above = categories.count(ABOVE_EXPERIMENTWISE_95)
    only_own = categories.count(ABOVE_SITE_95)
    counts = f"{plural(above, unit)} above the experimentwise 95% threshold"
    if above:
        counts += f" ({labelled} labelled)" if labelled < above else " (all labelled)"
    counts += f", {only_own:,} above only their own 95% point"
    return f"{panel.name}: {counts}"


# Where most sites lie above the experimentwise 95% threshold, this quantile of the observed
# values is drawn as well, as a line that still picks out the most extreme sites.
QUANTILE = 99.9
# Below this many defined values the quantile is the highest value itself: no line is drawn.
QUANTILE_VALUES_MIN = 1000


def quantile_line_value(observed, categories):
    """The QUANTILE-th percentile of the observed values when most sites lie above the
    experimentwise 95% threshold and they are QUANTILE_VALUES_MIN or more, else None."""
    defined = sorted(v for v in observed if v is not None)
    if not mostly_above(categories) or len(defined) < QUANTILE_VALUES_MIN:
        return None
    # The nearest rank, a value the table has, counted in whole numbers (99.9 / 100 * 1000 is
    # not 999 in floating point).
    per_mille = round(QUANTILE * 10)
    rank = max(1, -(-per_mille * len(defined) // 1000))
    return defined[rank - 1]


def mostly_above(categories):
    defined = sum(c is not None for c in categories)
    return defined > 0 and categories.count(ABOVE_EXPERIMENTWISE_95) > defined / 2
