"""zelvora-plot: draws a sites table of `zelvora run --sites-table` as a figure.

Two panels share the x axis, Fst(w) above and theta below (--statistic draws one alone). Every
site shows its observed value; when the table carries the permutation test, also its own 95% and
99% permutation points (short ticks) and the experimentwise 95% and 99% thresholds (lines across
the panel). Sites above the experimentwise 95% threshold are highlighted and the highest of them
labelled with their position; sites above only their own 95% point are marked differently.
A table with a chrom column is drawn as a genome scan: the contigs side by side on alternating
bands, the experimentwise thresholds, the sites above them highlighted and labelled chrom:pos.
A pairs table of `zelvora run --pairs-table` (columns population_1, population_2, theta) is
drawn as a heatmap: theta below the diagonal, the pairs' q (or p) above, a colour bar for each.
A windows table (zelvora run --windows-table) is drawn the same way, each window a point at its
centre against the windows' own thresholds, labelled with its bounds; overlapping windows also as
a line per contig. A table may be gzip-compressed. The default title is the first line of the
run's report (--report, or the report the same run wrote beside the table).

Exit statuses: 0 the figure was written; 1 the table cannot be opened or read; 2 the table is not
a sites, windows or pairs table (a missing column, a field that is not a number, a line without end); 3 the figure
cannot be written (a figure there was is left as it was); 4 matplotlib is missing; 5 a usage
error (an unknown option, a figure type other than .svg, .png or .pdf); 6 out of memory or a
fault of this script; 128 and the signal's number when interrupted (130 Ctrl-C, 143 SIGTERM).

The package: tables.py and report.py read, captions.py, scan_axis.py, labels.py and
text_layout.py serve the scan (scan.py), pairs.py, ibd.py and outliers.py draw the other kinds,
figure_file.py writes, cli.py is the command; the `zelvora-plot` launcher runs cli.main.
"""
