"""zelvora-plot on tables of many sites: thresholds drawn above the points, many highlighted sites
as dots, a quantile line where most sites are above, points in value order, one label per locus
and none over another point, the title taken from the run's report, compressed tables, windows
drawn as lines, and a pairs q at the run's floor written as a bound.

Structure is checked on the figure's artists (the script loaded as a module) or in the SVG by the
names (gid) the script gives its groups; the tables are small and generated here."""
import gzip
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import plot_package

SCRIPT = os.environ["ZELVORA_PLOT"]
FIXTURES = os.environ["ZELVORA_PLOT_FIXTURES"]
SVG = "{http://www.w3.org/2000/svg}"

SCAN_COLUMNS = ["chrom", "site", "position", "fst_w", "theta", "fst_w_perm_95", "fst_w_perm_99",
                "theta_perm_95", "theta_perm_99", "fst_w_experimentwise_95",
                "fst_w_experimentwise_99", "theta_experimentwise_95", "theta_experimentwise_99"]
THRESHOLD_95, THRESHOLD_99 = 0.1, 0.12


def load_script():
    # The package the launcher runs, its modules' names together.
    return plot_package.load()


def scan_rows(values, contigs=("chr1", "chr2"), spacing=1000):
    """A genome scan's rows, one per value (the same for both statistics), the sites split evenly
    over the contigs; a value of None is NA."""
    rows = []
    per_contig = -(-len(values) // len(contigs))
    for k, value in enumerate(values):
        text = "NA" if value is None else repr(value)
        rows.append([contigs[k // per_contig], str(k + 1), str((k % per_contig + 1) * spacing),
                     text, text, "0.03", "0.05", "0.03", "0.05",
                     str(THRESHOLD_95), str(THRESHOLD_99), str(THRESHOLD_95), str(THRESHOLD_99)])
    return rows


def table_text(columns, rows):
    return "".join("\t".join(r) + "\n" for r in [columns] + rows)


class Directory(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="zelvora-plot-readable-")
        self.addCleanup(shutil.rmtree, self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, text, mode="w"):
        path = self.path(name)
        with (gzip.open(path, "wt", encoding="utf-8") if name.endswith(".gz")
              else open(path, mode, encoding="utf-8", newline="")) as stream:
            stream.write(text)
        return path

    def plot(self, table, *options, figure="figure.svg"):
        figure = self.path(figure)
        return subprocess.run([sys.executable, SCRIPT, table, "-o", figure, *options],
                              capture_output=True, text=True), figure

    def svg_groups(self, table, *options):
        result, figure = self.plot(table, *options)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        return {g.get("id"): g for g in ElementTree.parse(figure).iter(SVG + "g") if g.get("id")}

    @staticmethod
    def text(groups, gid):
        return " ".join(t.text or "" for t in groups[gid].iter(SVG + "text"))


class Drawn(unittest.TestCase):
    """The figure's artists, drawn in memory."""

    @classmethod
    def setUpClass(cls):
        cls.plot = load_script()
        cls.pyplot = cls.plot.import_matplotlib()
        cls.directory = tempfile.mkdtemp(prefix="zelvora-plot-readable-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)

    def table(self, text):
        path = os.path.join(self.directory, "table.tsv")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return self.plot.read_sites_table(path)

    def draw(self, table, label_top=10):
        figure, labels = self.plot.draw_figure(self.pyplot, table, "test", label_top)
        self.addCleanup(self.pyplot.close, figure)
        figure.canvas.draw()
        return figure, labels

    @staticmethod
    def artists(figure, gid):
        return [a for axes in figure.axes for a in axes.get_children() if a.get_gid() == gid]


class ThresholdsAndMarks(Drawn):
    def test_thresholds_and_quantile_are_drawn_above_every_point(self):
        random.seed(3)
        mostly_above = [0.1 + random.random() for _ in range(900)] + [0.01] * 100
        cases = (("few sites", os.path.join(FIXTURES, "small-permutation.tsv"), None),
                 ("genome scan", os.path.join(FIXTURES, "genome-scan.tsv"), None),
                 ("most above", None, table_text(SCAN_COLUMNS, scan_rows(mostly_above))))
        for name, path, text in cases:
            with self.subTest(name):
                table = self.plot.read_sites_table(path) if path else self.table(text)
                figure, _ = self.draw(table)
                for axes in figure.axes[:2]:
                    points = [a for a in axes.get_children() if "-sites-" in (a.get_gid() or "")]
                    lines = [a for a in axes.get_children() if "-sites-" not in (a.get_gid() or "")
                             and (a.get_gid() or "").endswith(("-experimentwise-95",
                                                              "-experimentwise-99", "-quantile"))]
                    self.assertGreaterEqual(len(points), 2)
                    self.assertGreaterEqual(len(lines), 2)
                    self.assertGreater(min(a.get_zorder() for a in lines),
                                       max(a.get_zorder() for a in points))

    def test_many_highlighted_sites_are_dots_without_outlines_few_are_diamonds(self):
        # (sites above the experimentwise 95% threshold, sites below, its mark)
        cases = ((40, 500, "D"), (300, 500, "D"), (301, 500, "o"), (2000, 100, "o"))
        for above, below, marker in cases:
            with self.subTest(above=above):
                values = [0.5 + k / 10000 for k in range(above)] + [0.02] * below
                figure, _ = self.draw(self.table(table_text(SCAN_COLUMNS, scan_rows(values))))
                [marks] = self.artists(figure, "fst_w-sites-above-experimentwise-95")
                self.assertEqual(len(marks.get_xdata()), above)
                self.assertEqual(marks.get_marker(), marker)
                if marker == "o":
                    self.assertEqual(marks.get_markeredgewidth(), 0)
                [plain] = self.artists(figure, "fst_w-sites-plain")
                self.assertEqual(plain.get_markeredgewidth(), 0)

    def test_panel_headings_write_every_count_with_thousands_separators(self):
        # (sites above the experimentwise 95% threshold, above only their own point, heading)
        cases = ((80989, 202944, "Fst(w): 80,989 sites above the experimentwise 95% threshold (10 labelled), "
                  "202,944 above only their own 95% point"),
                 (1, 999, "Fst(w): 1 site above the experimentwise 95% threshold (all labelled), "
                  "999 above only their own 95% point"))
        panel = next(p for p in self.plot.PANELS if p.key == "fst_w")
        for above, only_own, heading in cases:
            with self.subTest(above=above):
                categories = [self.plot.ABOVE_EXPERIMENTWISE_95] * above + [self.plot.ABOVE_SITE_95] * only_own
                self.assertEqual(self.plot.panel_summary(panel, categories, min(above, 10), True), heading)

    def test_quantile_line_and_caption_where_most_sites_are_above(self):
        # (sites, share of them above the experimentwise 95% threshold, caption, quantile line):
        # below 1000 values the 99.9th percentile is the highest value, no line of its own.
        cases = ((1000, 0.3, False, False), (1000, 0.5, False, False), (1000, 0.51, True, True),
                 (1000, 1.0, True, True), (999, 0.9, True, False))
        for sites, share, said, drawn in cases:
            with self.subTest(sites=sites, share=share):
                above = round(share * sites)
                values = [0.2 + k / sites for k in range(above)] + [0.01] * (sites - above)
                table = self.table(table_text(SCAN_COLUMNS, scan_rows(values)))
                figure, _ = self.draw(table)
                lines = self.artists(figure, "fst_w-quantile")
                caption = self.plot.subtitle(table)
                self.assertEqual(len(lines), int(drawn))
                self.assertEqual("the null is rejected nearly everywhere" in caption, said)
                self.assertEqual("percentile line" in caption, drawn)
                if said:
                    self.assertIn("Outliers against the genome-wide background", caption)
                if drawn:
                    # The 99.9th percentile by nearest rank: the 999th of 1000 values.
                    self.assertEqual(lines[0].get_ydata()[0], sorted(values)[998])
                    legend = [t.get_text() for t in figure.legends[0].get_texts()]
                    self.assertIn("99.9th percentile", legend)

    def test_each_group_of_points_is_drawn_in_the_order_of_its_values(self):
        random.seed(5)
        # Values that rise towards each contig's end, as the table order would draw them last.
        values = [random.random() * 0.09 + (0.5 if k % 7 == 0 else 0) for k in range(3000)]
        figure, _ = self.draw(self.table(table_text(SCAN_COLUMNS, scan_rows(values, ("a", "b", "c")))))
        for gid in ("sites-plain", "sites-plain-alternate", "sites-above-experimentwise-95"):
            with self.subTest(gid):
                [marks] = self.artists(figure, f"theta-{gid}")
                drawn = list(marks.get_ydata())
                self.assertGreater(len(drawn), 100)
                self.assertEqual(drawn, sorted(drawn))


class Labels(Drawn):
    def dense_scan(self):
        """Two contigs of 20,000 sites each, 200 bp apart, with loci of a few high sites 9 bp to a
        few kb apart, and high sites scattered among the plain ones."""
        random.seed(7)
        rows = []
        for contig in ("chr1", "chr2"):
            for k in range(20000):
                rows.append((contig, k * 200 + 1, random.random() * 0.09))
            for locus in (1_000_000, 2_500_000, 3_000_000):
                for offset, value in ((0, 0.61), (9, 0.6), (1800, 0.55), (5000, 0.5)):
                    rows.append((contig, locus + offset, value))
        rows.sort()
        lines = [[c, str(s), str(p), repr(v), repr(v), "0.03", "0.05", "0.03", "0.05",
                  str(THRESHOLD_95), str(THRESHOLD_99), str(THRESHOLD_95), str(THRESHOLD_99)]
                 for s, (c, p, v) in enumerate(rows, start=1)]
        return self.table(table_text(SCAN_COLUMNS, lines))

    def test_labels_overlap_no_label_and_no_point_they_do_not_name(self):
        import numpy
        table = self.dense_scan()
        figure, labels = self.draw(table, label_top=40)
        renderer = figure.canvas.get_renderer()
        for key, annotations in labels.items():
            with self.subTest(key):
                axes = annotations[0].axes
                boxes = [self.pyplot.Text.get_window_extent(a, renderer) for a in annotations]
                for i, box in enumerate(boxes):
                    for other in boxes[i + 1:]:
                        self.assertFalse(box.overlaps(other), annotations[i].get_text())
                observed = table.values[key]
                x = self.plot.genome_axis(table, lambda text: 6.0 * len(text), 500).x
                places = axes.transData.transform(numpy.column_stack((x, observed)))
                for annotation, box in zip(annotations, boxes):
                    inside = ((places[:, 0] > box.x0) & (places[:, 0] < box.x1) &
                              (places[:, 1] > box.y0) & (places[:, 1] < box.y1))
                    self.assertFalse(inside.any(), annotation.get_text())

    def test_one_label_per_locus(self):
        table = self.dense_scan()
        _, labels = self.draw(table, label_top=40)
        for key, annotations in labels.items():
            with self.subTest(key):
                texts = [a.get_text() for a in annotations]
                # The highest site of each of the six loci, the others of its locus left out.
                self.assertEqual(sorted(texts), sorted(f"{c}:{p}" for c in ("chr1", "chr2")
                                                       for p in (1_000_000, 2_500_000, 3_000_000)))


class Titles(Directory):
    REPORT = ("Char lakes 2026, a survey\n\n" + "-" * 60 + " \n The following populations "
              "(sample sizes) are to be analyzed \n" + "-" * 60 + " \n\n Number of Segregating "
              "sites found: 6\t\n")

    def test_the_title_names_the_data_set(self):
        table_text_ = open(os.path.join(FIXTURES, "small-permutation.tsv"), encoding="utf-8").read()
        hour_ago = time.time() - 3600
        # (files beside the table as (name, text, modified an hour before it), options, title)
        cases = (
            ("report beside", [("run.report", self.REPORT, False)], [], "Char lakes 2026, a survey"),
            ("--title first", [("run.report", self.REPORT, False)], ["--title", "Mine"], "Mine"),
            ("no report", [("notes.txt", "not a report\n", False)], [], "sites.tsv"),
            ("report of another run", [("old.report", self.REPORT, True)], [], "sites.tsv"),
            ("report of other sites", [("run.report", self.REPORT.replace("found: 6", "found: 7"),
                                        False)], [], "sites.tsv"),
            ("--report", [("elsewhere/old.report", self.REPORT, True)],
             ["--report", "elsewhere/old.report"], "Char lakes 2026, a survey"),
        )
        for name, files, options, title in cases:
            with self.subTest(name):
                shutil.rmtree(self.directory)
                os.makedirs(self.path("elsewhere"))
                table = self.write("sites.tsv", table_text_)
                for file_name, text, old in files:
                    written = self.write(file_name, text)
                    if old:
                        os.utime(written, (hour_ago, hour_ago))
                options = [self.path(o) if o.startswith("elsewhere/") else o for o in options]
                self.assertEqual(self.text(self.svg_groups(table, *options), "title"), title)

    def test_a_report_that_cannot_be_used_is_refused(self):
        table = os.path.join(FIXTURES, "small-permutation.tsv")
        for name, report in (("missing", self.path("none.report")),
                             ("not a report", self.write("table.report", "site\tposition\n"))):
            with self.subTest(name):
                result, figure = self.plot(table, "--report", report)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.count("\n"), 1)
                self.assertIn(f"cannot use the report {report}", result.stderr)
                self.assertFalse(os.path.exists(figure))

    def test_a_real_run_titles_its_figures_by_its_input(self):
        examples = os.environ["ZELVORA_EXAMPLES"]
        sites, pairs = self.path("sites.tsv"), self.path("pairs.tsv")
        run = subprocess.run([os.environ["ZELVORA_BINARY"], "run",
                              os.path.join(examples, "char-lakes.vcf.gz"), self.path("lakes.report"),
                              "--populations", os.path.join(examples, "char-lakes-populations.tsv"),
                              "--permutation", "--shuffles", "99", "--quiet",
                              "--sites-table", sites, "--pairs-table", pairs],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        for table in (sites, pairs):
            with self.subTest(table):
                self.assertEqual(self.text(self.svg_groups(table), "title"),
                                 "char-lakes.vcf.gz, 2 contigs, 42 samples")
        # Every pair differs: each q is at the floor of 99 shuffles, 1/100.
        groups = self.svg_groups(pairs)
        self.assertEqual(self.text(groups, "pair-q-1-2-text"), "\u2264 0.01")
        self.assertIn("1 / (shuffles + 1) = 1 / 100", self.text(groups, "subtitle"))


class Compressed(Directory):
    def test_a_gzip_table_draws_as_the_plain_one(self):
        for fixture in ("small-permutation.tsv", "genome-scan.tsv", "small-pairs.tsv"):
            with self.subTest(fixture):
                with open(os.path.join(FIXTURES, fixture), encoding="utf-8") as stream:
                    text = stream.read()
                plain = self.write("plain.tsv", text)
                # As a tabix index needs it, the header may be a comment line.
                packed = self.write("packed.tsv.gz", "#" + text)
                figures = []
                for table in (plain, packed):
                    result, figure = self.plot(table, "--title", "same", figure=os.path.basename(table) + ".svg")
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    with open(figure, "rb") as stream:
                        figures.append(stream.read())
                self.assertEqual(figures[0], figures[1])

    def test_a_damaged_gzip_table_is_one_line_and_no_figure(self):
        with open(os.path.join(FIXTURES, "genome-scan.tsv"), "rb") as stream:
            packed = gzip.compress(stream.read())
        for name, content in (("cut", packed[: len(packed) // 2]),
                              ("not deflate", packed[:10] + b"\xff" * 40)):
            with self.subTest(name):
                table = self.path("damaged.tsv.gz")
                with open(table, "wb") as stream:
                    stream.write(content)
                result, figure = self.plot(table)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertTrue(result.stderr.startswith(f"zelvora-plot: cannot read {table}"))
                self.assertFalse(os.path.exists(figure))


class Windows(Directory):
    COLUMNS = ["chrom", "start", "end", "n_sites", "fst_w", "theta", "fst_w_perm_95",
               "fst_w_perm_99", "theta_perm_95", "theta_perm_99", "fst_w_experimentwise_95",
               "fst_w_experimentwise_99", "theta_experimentwise_95", "theta_experimentwise_99"]

    def windows(self, bounds, values, name_column=False, extra=()):
        columns = self.COLUMNS[:3] + (["name"] if name_column else []) + self.COLUMNS[3:] + \
            [c for c, _ in extra]
        rows = []
        for k, ((chrom, start, end), value) in enumerate(zip(bounds, values)):
            text = "NA" if value is None else repr(value)
            rows.append([chrom, str(start), str(end)] + ([f"gene{k + 1}"] if name_column else []) +
                        ["5" if value is None else "40", text, text, "0.03", "0.05", "0.03",
                         "0.05", "0.1", "0.12", "0.1", "0.12"] + [v for _, v in extra])
        return self.write("windows.tsv", table_text(columns, rows))

    @staticmethod
    def sliding(chrom, count, size=1000, step=500):
        return [(chrom, 1 + k * step, k * step + size) for k in range(count)]

    def lines(self, groups, panel):
        return sorted(g for g in groups if g.startswith(f"{panel}-windows-line-"))

    def test_overlapping_windows_are_a_line_per_contig_broken_at_na(self):
        bounds = self.sliding("chr1", 6) + self.sliding("chr2", 5)
        values = [0.02, 0.03, None, 0.04, 0.5, 0.03, 0.02, 0.02, 0.03, None, 0.01]
        # Columns a later version adds at the end are read past.
        table = self.windows(bounds, values, extra=[("theta_num", "1.5"), ("theta_den", "30")])
        groups = self.svg_groups(table)
        for panel in ("fst_w", "theta"):
            with self.subTest(panel=panel):
                self.assertEqual(self.lines(groups, panel),
                                 [f"{panel}-windows-line-1", f"{panel}-windows-line-2"])
                # Each NA window breaks its contig's line in two.
                for k in (1, 2):
                    self.assertEqual(len(list(groups[f"{panel}-windows-line-{k}"].iter(SVG + "path"))), 1)
                    self.assertEqual(groups[f"{panel}-windows-line-{k}"].find(SVG + "path")
                                     .get("d").count("M"), 2)
                marks = sum(len(list(groups[g].iter(SVG + "use"))) for g in groups
                            if g.startswith(f"{panel}-sites-"))
                self.assertEqual(marks, 9)

    def test_windows_that_do_not_overlap_or_are_regions_have_no_line(self):
        values = [0.02, 0.3, 0.05, 0.04]
        cases = (("adjacent windows", [("chr1", 1 + k * 1000, (k + 1) * 1000) for k in range(4)], False),
                 ("overlapping BED regions", [("chr1", 0, 2000), ("chr1", 1000, 3000),
                                              ("chr1", 2500, 4000), ("chr1", 3000, 9000)], True),
                 ("unsorted", [("chr1", 3001, 4000), ("chr1", 1, 2000), ("chr1", 1001, 3000),
                               ("chr1", 2001, 5000)], False))
        for name, bounds, bed in cases:
            with self.subTest(name):
                groups = self.svg_groups(self.windows(bounds, values, name_column=bed))
                self.assertEqual(self.lines(groups, "fst_w"), [])
                labels = [self.text(groups, g) for g in groups if g.startswith("fst_w-label-")]
                self.assertEqual(labels, ["gene2"] if bed else ["chr1:" + "-".join(
                    str(b) for b in bounds[1][1:])])


    def test_a_contig_spans_its_windows_bounds(self):
        # A contig of one region is as wide as the region, not a sliver at its centre.
        bounds = [("chr1", 0, 60000), ("chr1", 50000, 120000), ("chr2", 100000, 150000)]
        table = load_script().read_sites_table(self.windows(bounds, [0.02, 0.3, 0.05], name_column=True))
        plot = load_script()
        axis = plot.genome_axis(table, lambda text: 6.0 * len(text), 500)
        widths = [end - start for start, end in axis.bands]
        self.assertGreaterEqual(widths[0], 120000)
        self.assertGreaterEqual(widths[1], 50000)


class HeatmapFloor(Directory):
    def test_floor_texts(self):
        plot = load_script()
        for shuffles, text in ((9999, "\u2264 1e-4"), (99999, "\u2264 1e-5"), (19999, "\u2264 5e-5"),
                               (999, "\u2264 0.001"), (200, "\u2264 0.005"), (99, "\u2264 0.01")):
            with self.subTest(shuffles=shuffles):
                self.assertEqual(plot.floor_text(1 / (shuffles + 1)), text)

    def test_q_at_the_floor_is_written_as_a_bound(self):
        header = "population_1\tpopulation_2\ttheta\ttheta_p\ttheta_q\n"
        floor = repr(1 / 10000)
        rows = [("A", "B", floor, floor), ("A", "C", "0.0003", "0.00045"),
                ("B", "C", "0.5", "0.5")]
        table = self.write("pairs.tsv", header + "".join(f"{a}\t{b}\t0.1\t{p}\t{q}\n"
                                                         for a, b, p, q in rows))
        groups = self.svg_groups(table)
        self.assertEqual(self.text(groups, "pair-q-1-2-text"), "\u2264 1e-4")
        self.assertEqual(self.text(groups, "pair-q-1-3-text"), "0.00045")
        self.assertEqual(self.text(groups, "pair-q-2-3-text"), "0.5")
        self.assertIn("1 / (shuffles + 1) = 1 / 10,000", self.text(groups, "subtitle"))
        # p-values that are not all multiples of their smallest say no floor: nothing is bounded.
        odd = self.write("pairs.tsv", header + "A\tB\t0.1\t0.0003\t0.0003\nA\tC\t0.1\t0.0004\t0.0004\n"
                         "B\tC\t0.1\t0.5\t0.5\n")
        self.assertEqual(self.text(self.svg_groups(odd), "pair-q-1-2-text"), "0.0003")

    def test_the_report_beside_says_the_shuffles_when_they_fit_the_table(self):
        header = "population_1\tpopulation_2\ttheta\ttheta_p\ttheta_q\n"
        rows = "A\tB\t0.1\t0.0002\t0.0002\nA\tC\t0.1\t0.5\t0.5\nB\tC\t0.1\t0.7\t0.7\n"
        report = ("Lakes\n\n" + "-" * 60 + " \n The following populations (sample sizes) are to "
                  "be analyzed \n" + "-" * 60 + " \n\n")
        # (shuffles the report says, or None for no report; pair 1-2's q as written): without a
        # report, 0.0002 is the smallest p and every other is its multiple, so it is the floor.
        cases = ((None, "\u2264 2e-4"), (9999, "0.0002"), (999, "\u2264 2e-4"))
        for shuffles, text in cases:
            with self.subTest(shuffles=shuffles):
                for name in os.listdir(self.directory):
                    os.remove(self.path(name))
                if shuffles is not None:
                    self.write("run.report", report + f"sites...\npermutations completed: {shuffles} \n"
                               "seg.site#     OFst\n")
                table = self.write("pairs.tsv", header + rows)
                self.assertEqual(self.text(self.svg_groups(table), "pair-q-1-2-text"), text)


if __name__ == "__main__":
    unittest.main()
