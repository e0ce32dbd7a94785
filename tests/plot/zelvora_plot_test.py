"""Tests of zelvora-plot through the script the build made (ZELVORA_PLOT), on small sites tables.

fixtures/small-permutation.tsv has six sites with known categories, two of them on purpose at a
tie: site 2's Fst(w) is above the experimentwise 95% threshold as a double but equal to it in
single precision, and site 3's Fst(w) is above its own 95% point as a double but equal to it at
six decimals; neither counts as above, as in the table's p-values.
fixtures/full-capacity-sites.tsv is the table zelvora run --permutation --sites-table wrote of
a generated full-capacity input (9 populations, 94 sites, 1649 individuals; the README says how).
"""
import csv
import os
import re
import resource
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import plot_package

SCRIPT = os.environ["ZELVORA_PLOT"]
FIXTURES = os.environ["ZELVORA_PLOT_FIXTURES"]
SVG = "{http://www.w3.org/2000/svg}"


def fixture(name):
    return os.path.join(FIXTURES, name)


def run_plot(*arguments):
    return subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True, text=True)


class TemporaryDirectory(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="zelvora-plot-test-")
        self.addCleanup(shutil.rmtree, self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write_table(self, name, text):
        path = self.path(name)
        with open(path, "w", encoding="utf-8", newline="") as stream:
            stream.write(text)
        return path

    def plot_svg(self, table, *options):
        figure = self.path("figure.svg")
        result = run_plot(table, "-o", figure, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return Svg(figure)


class Svg:
    """The groups the script names (gid) in an SVG figure, and what they hold."""

    def __init__(self, path):
        self.groups = {g.get("id"): g for g in ElementTree.parse(path).iter(SVG + "g") if g.get("id")}

    def markers(self, gid):
        return len(list(self.groups[gid].iter(SVG + "use"))) if gid in self.groups else 0

    def site_markers(self, panel):
        return {category: self.markers(f"{panel}-sites-{category}")
                for category in ("plain", "above-site-95", "above-experimentwise-95")}

    def threshold_lines(self, panel):
        return sorted(g for g in self.groups if g.startswith(f"{panel}-experimentwise-"))

    def labels(self, panel):
        prefix = f"{panel}-label-"
        return {int(g[len(prefix):]): self.text(g) for g in self.groups if g.startswith(prefix)}

    def text(self, gid):
        return " ".join(t.text or "" for t in self.groups[gid].iter(SVG + "text"))

    def x_tick_labels(self):
        return [t.text for g_id, g in self.groups.items() if g_id.startswith("xtick_")
                for t in g.iter(SVG + "text") if t.text]

    def panel_title(self, panel_name):
        texts = [t.text or "" for g in self.groups.values() for t in g.iter(SVG + "text")]
        return next(t for t in texts if t.startswith(panel_name + ":"))


class SvgStructure(TemporaryDirectory):
    def test_markers_ticks_lines_and_labels_match_the_known_table(self):
        svg = self.plot_svg(fixture("small-permutation.tsv"))
        expected = {
            # categories: plain, above its own 95% point only, above the experimentwise 95%
            "fst_w": ({"plain": 2, "above-site-95": 1, "above-experimentwise-95": 3},
                      {1: "57", 5: "310", 6: "400"}),
            "theta": ({"plain": 2, "above-site-95": 2, "above-experimentwise-95": 2},
                      {1: "57", 5: "310"}),
        }
        for panel, (categories, labels) in expected.items():
            with self.subTest(panel=panel):
                self.assertEqual(svg.site_markers(panel), categories)
                self.assertEqual(svg.markers(f"{panel}-site-95"), 6)
                self.assertEqual(svg.markers(f"{panel}-site-99"), 6)
                self.assertEqual(svg.threshold_lines(panel),
                                 [f"{panel}-experimentwise-95", f"{panel}-experimentwise-99"])
                self.assertEqual(svg.labels(panel), labels)
        self.assertEqual(svg.text("title"), "small-permutation.tsv")
        self.assertIn("Fst(w): 3 sites above the experimentwise 95% threshold (all labelled), "
                      "1 above only their own 95% point", svg.panel_title("Fst(w)"))

    def test_title_and_label_top(self):
        svg = self.plot_svg(fixture("small-permutation.tsv"), "--title", "Lakes, 2026",
                            "--label-top", "1")
        self.assertEqual(svg.text("title"), "Lakes, 2026")
        # Drawn as written, not as a formula.
        self.assertEqual(self.plot_svg(fixture("small-permutation.tsv"), "--title",
                                       "Lakes $x^2$").text("title"), "Lakes $x^2$")
        self.assertEqual(svg.labels("fst_w"), {1: "57"})
        self.assertEqual(svg.labels("theta"), {1: "57"})
        self.assertIn("(1 labelled)", svg.panel_title("theta"))
        none = self.plot_svg(fixture("small-permutation.tsv"), "--label-top", "0")
        self.assertEqual(none.labels("fst_w"), {})

    def test_positions_that_do_not_increase_space_sites_evenly_and_keep_position_labels(self):
        with open(fixture("small-permutation.tsv"), encoding="utf-8") as stream:
            lines = stream.read().splitlines()
        # Sites 1 and 5 swap positions.
        fields = [line.split("\t") for line in lines]
        fields[1][1], fields[5][1] = fields[5][1], fields[1][1]
        table = self.write_table("unordered.tsv", "".join("\t".join(f) + "\n" for f in fields))
        svg = self.plot_svg(table)
        self.assertEqual(svg.labels("fst_w"), {1: "310", 5: "57", 6: "400"})
        axis_texts = " ".join(t.text or "" for g in svg.groups.values() for t in g.iter(SVG + "text"))
        self.assertIn("positions do not increase", axis_texts)

    def test_x_ticks_are_whole_numbers_written_out(self):
        with open(fixture("small-permutation.tsv"), encoding="utf-8") as stream:
            header, *rows = [line.split("\t") for line in stream.read().splitlines()]
        far = [row[:1] + [str(21_000_000 + 15_000 * int(row[1]))] + row[2:] for row in rows]
        cases = [
            # name, rows, expected tick labels (None: only checked to be whole numbers in range)
            ("one site", rows[:1], ["57"]),
            ("two neighbours", [rows[0], rows[1][:1] + ["58"] + rows[1][2:]], ["57", "58"]),
            # Genome coordinates: in full, not as a few digits under an offset like "1e7".
            ("far positions", far, None),
        ]
        for name, table_rows, expected in cases:
            with self.subTest(name):
                table = self.write_table("table.tsv",
                                         "".join("\t".join(r) + "\n" for r in [header] + table_rows))
                ticks = self.plot_svg(table).x_tick_labels()
                if expected is not None:
                    self.assertEqual(ticks, expected)
                    continue
                values = [int(t.replace(",", "")) for t in ticks]
                positions = [int(r[1]) for r in table_rows]
                self.assertGreaterEqual(len(values), 3, ticks)
                self.assertTrue(all("," in t for t in ticks), ticks)
                self.assertTrue(all(min(positions) - 1e6 < v < max(positions) + 1e6 for v in values), ticks)


class FigureTypes(TemporaryDirectory):
    def test_each_extension_writes_its_type(self):
        for name, magic in (("figure.png", b"\x89PNG\r\n\x1a\n"), ("figure.PDF", b"%PDF-"),
                            ("figure.svg", b"<?xml")):
            with self.subTest(figure=name):
                figure = self.path(name)
                result = run_plot(fixture("small-permutation.tsv"), "-o", figure, "--dpi", "72")
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(figure, "rb") as stream:
                    content = stream.read()
                self.assertTrue(content.startswith(magic), content[:16])
                self.assertGreater(len(content), 5000)

    def test_png_is_drawn_at_the_dpi_asked_for(self):
        # 180 mm by 130 mm at the lowest resolution taken.
        figure = self.path("figure.png")
        result = run_plot(fixture("small-permutation.tsv"), "-o", figure, "--dpi", "50")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(figure, "rb") as stream:
            header = stream.read(24)
        self.assertEqual(struct.unpack(">II", header[16:24]), (354, 255))

    def test_the_same_table_gives_the_same_svg(self):
        first, second = self.path("first.svg"), self.path("second.svg")
        for figure in (first, second):
            self.assertEqual(run_plot(fixture("small-permutation.tsv"), "-o", figure).returncode, 0)
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())


class TableVariants(TemporaryDirectory):
    def test_table_without_permutation_columns_shows_observed_values_only(self):
        svg = self.plot_svg(fixture("observed-only.tsv"))
        for panel in ("fst_w", "theta"):
            self.assertEqual(svg.site_markers(panel),
                             {"plain": 4, "above-site-95": 0, "above-experimentwise-95": 0})
            self.assertEqual(svg.threshold_lines(panel), [])
            self.assertEqual(svg.markers(f"{panel}-site-95"), 0)
            self.assertEqual(svg.labels(panel), {})
        self.assertIn("Observed values only: the table has no permutation columns", svg.text("subtitle"))
        self.assertEqual(svg.panel_title("theta"), "theta: observed values of 4 sites")

    def test_na_values_are_left_out_and_counted(self):
        svg = self.plot_svg(fixture("with-na.tsv"))
        self.assertEqual(sum(svg.site_markers("fst_w").values()), 5)
        self.assertEqual(sum(svg.site_markers("theta").values()), 3)
        self.assertEqual(svg.markers("theta-site-95"), 4)
        self.assertEqual(svg.markers("theta-site-99"), 3)
        self.assertEqual(svg.labels("theta"), {1: "12"})
        self.assertIn("Undefined (NA), left out: theta at 2 sites; theta 95% point at 1 site; "
                      "theta 99% point at 2 sites.", svg.text("subtitle"))

    def test_a_panel_without_any_defined_value_draws_no_threshold_line(self):
        # One population: theta is undefined everywhere and its experimentwise thresholds are no
        # thresholds, whether the table says NA or the -1 the shuffle maxima start from.
        with open(fixture("small-permutation.tsv"), encoding="utf-8") as stream:
            header, *rows = [line.split("\t") for line in stream.read().splitlines()]
        columns = {name: i for i, name in enumerate(header)}
        for experimentwise in ("NA", "-1"):
            with self.subTest(experimentwise=experimentwise):
                for row in rows:
                    for name in ("theta", "theta_perm_95", "theta_perm_99", "theta_p", "theta_q",
                                 "theta_p_experimentwise"):
                        row[columns[name]] = "NA"
                    for name in ("theta_experimentwise_95", "theta_experimentwise_99"):
                        row[columns[name]] = experimentwise
                table = self.write_table("one-population.tsv",
                                         "".join("\t".join(r) + "\n" for r in [header] + rows))
                svg = self.plot_svg(table)
                self.assertEqual(sum(svg.site_markers("theta").values()), 0)
                self.assertEqual(svg.threshold_lines("theta"), [])
                self.assertIn("theta-empty", svg.groups)
                self.assertEqual(len(svg.threshold_lines("fst_w")), 2)
                self.assertIn("theta at 6 sites", svg.text("subtitle"))

    def test_a_table_with_no_sites_still_draws(self):
        with open(fixture("small-permutation.tsv"), encoding="utf-8") as stream:
            header = stream.readline()
        svg = self.plot_svg(self.write_table("no-sites.tsv", header))
        self.assertIn("The table has no sites.", svg.text("subtitle"))
        self.assertEqual(sum(svg.site_markers("fst_w").values()), 0)

    def test_crlf_line_ends_and_unknown_columns_are_accepted(self):
        with open(fixture("observed-only.tsv"), encoding="utf-8") as stream:
            lines = stream.read().splitlines()
        lines = [line + ("\tnote" if i == 0 else "\tx") for i, line in enumerate(lines)]
        svg = self.plot_svg(self.write_table("crlf.tsv", "\r\n".join(lines) + "\r\n"))
        self.assertEqual(svg.site_markers("fst_w")["plain"], 4)


def load_script():
    # The package the launcher runs, its modules' names together.
    return plot_package.load()


class LabelLayout(unittest.TestCase):
    """At 94 sites with every highlighted site asked for, no two labels overlap and every label
    stays inside its panel; the default labels the ten highest."""

    @classmethod
    def setUpClass(cls):
        cls.plot = load_script()
        cls.pyplot = cls.plot.import_matplotlib()
        cls.table = cls.plot.read_sites_table(fixture("full-capacity-sites.tsv"))

    def draw(self, table, label_top):
        figure, labels = self.plot.draw_figure(self.pyplot, table, "test", label_top)
        self.addCleanup(self.pyplot.close, figure)
        return figure, labels

    def assert_no_overlap(self, figure, labels):
        # Measured where the figure puts them once drawn.
        figure.canvas.draw()
        renderer = figure.canvas.get_renderer()
        for key, annotations in labels.items():
            frame = annotations[0].axes.get_window_extent(renderer)
            # The text alone, without its leader line.
            boxes = [self.pyplot.Text.get_window_extent(a, renderer) for a in annotations]
            for i, box in enumerate(boxes):
                self.assertTrue(frame.x0 <= box.x0 and box.x1 <= frame.x1 and
                                frame.y0 <= box.y0 and box.y1 <= frame.y1, (key, i))
                for other in boxes[i + 1:]:
                    self.assertFalse(box.overlaps(other), (key, annotations[i].get_text()))

    def test_every_label_asked_for_at_94_sites(self):
        for increasing in (True, False):
            with self.subTest(positions_increase=increasing):
                table = self.table
                if not increasing:
                    table = self.plot.SitesTable("t", table.sites, list(reversed(table.positions)),
                                                 table.values, table.has_permutation)
                figure, labels = self.draw(table, 94)
                self.assertGreater(len(labels["fst_w"]), 30)
                self.assert_no_overlap(figure, labels)

    def test_default_labels_the_ten_highest(self):
        figure, labels = self.draw(self.table, self.plot.DEFAULT_LABEL_TOP)
        observed = self.table.values["fst_w"]
        highest = sorted(range(len(observed)), key=lambda i: -observed[i])[:10]
        self.assertEqual(sorted(a.get_text() for a in labels["fst_w"]),
                         sorted(str(self.table.positions[i]) for i in highest))
        self.assert_no_overlap(figure, labels)


class TextLayout(unittest.TestCase):
    """However long the title and the notes, every text stays whole inside the figure and none
    runs into the next: long lines are broken, and a title beyond two lines ends in an ellipsis."""

    @classmethod
    def setUpClass(cls):
        cls.plot = load_script()
        cls.pyplot = cls.plot.import_matplotlib()
        cls.full = cls.plot.read_sites_table(fixture("full-capacity-sites.tsv"))
        # NA in every column the subtitle counts and no experimentwise threshold: its longest note.
        values = {column: [None] * len(series) if "_experimentwise_" in column else
                  [None if i % 3 == 0 else v for i, v in enumerate(series)]
                  for column, series in cls.full.values.items()}
        cls.many_na = cls.plot.SitesTable("many-na.tsv", cls.full.sites, cls.full.positions,
                                          values, True)

    def test_long_titles_and_notes_fit(self):
        words = ("Fst(w) and theta of nine lake populations sampled in 2026 " * 4)[:200]
        cases = [
            # name, table, title, lines of the title drawn, cut with an ellipsis
            ("short", self.full, "Lakes", 1, False),
            ("200 characters of words", self.full, words, 2, True),
            ("many NA columns", self.many_na, "Lakes", 1, False),
            ("both", self.many_na, words, 2, True),
            ("a file name without spaces", self.many_na, "lake_" * 60 + "sites.tsv", 2, True),
            ("lines of its own", self.full, "North\nSouth\nEast", 2, True),
            ("a formula sign", self.full, r"Lakes $\foo$ at $x^2$", 1, False),
        ]
        for name, table, title, title_lines, cut in cases:
            with self.subTest(name):
                figure, _ = self.plot.draw_figure(self.pyplot, table, title, 10)
                self.addCleanup(self.pyplot.close, figure)
                figure.canvas.draw()
                renderer = figure.canvas.get_renderer()
                self.assert_texts_inside(figure, renderer)
                title_text, notes = figure.texts
                drawn = title_text.get_text()
                self.assertEqual(len(drawn.split("\n")), title_lines, drawn)
                self.assertEqual(drawn.endswith("\u2026"), cut, drawn)
                self.assertTrue(squeezed(title).startswith(squeezed(drawn.rstrip("\u2026"))), drawn)
                # Every note is there in full, only broken into lines.
                self.assertEqual(squeezed(notes.get_text()), squeezed(self.plot.subtitle(table)))
                # Title over subtitle over the upper panel's heading.
                title_box, notes_box = (t.get_window_extent(renderer) for t in figure.texts)
                self.assertGreaterEqual(title_box.y0, notes_box.y1)
                self.assertGreaterEqual(notes_box.y0, figure.axes[0].get_tightbbox(renderer).y1)

    def test_positions_beyond_100_mb_keep_every_tick_label_whole(self):
        # The last tick's label ran past the figure's right edge.
        small = self.plot.read_sites_table(fixture("small-permutation.tsv"))
        # 100 Mb to 150 Mb: a tick at the last position, its label centred on the axes' end.
        far = self.plot.SitesTable("far.tsv", small.sites,
                                   [100_000_000 + 10_000_000 * i for i in range(len(small.sites))],
                                   small.values, True)
        scan = self.plot.read_sites_table(fixture("genome-scan.tsv"))
        for name, table in (("positions", far), ("genome scan", scan)):
            for panels in (("fst_w", "theta"), ("theta",)):
                with self.subTest(name, panels=panels):
                    figure, _ = self.plot.draw_figure(self.pyplot, table, "Lakes", 10, panels)
                    self.addCleanup(self.pyplot.close, figure)
                    figure.canvas.draw()
                    self.assert_texts_inside(figure, figure.canvas.get_renderer())
                    ticks = [t for t in figure.axes[-1].get_xticklabels() if t.get_text()]
                    self.assertGreaterEqual(len(ticks), 3)

    def test_names_of_many_contigs_never_run_into_each_other(self):
        # 300 contigs of 3 sites: most names find no room and are left out, and the position
        # ticks too.
        count = 300
        contigs = [f"scaffold_{1 + s // 3}" for s in range(3 * count)]
        positions = [1000 * (1 + s % 3) for s in range(3 * count)]
        values = {"fst_w": [0.01 * (s % 7) for s in range(3 * count)],
                  "theta": [0.01 * (s % 5) for s in range(3 * count)]}
        table = self.plot.SitesTable("many.tsv", list(range(1, 3 * count + 1)), positions,
                                     values, False, contigs)
        figure, _ = self.plot.draw_figure(self.pyplot, table, "Scaffolds", 10)
        self.addCleanup(self.pyplot.close, figure)
        figure.canvas.draw()
        renderer = figure.canvas.get_renderer()
        self.assert_texts_inside(figure, renderer)
        names = [t for t in figure.axes[-1].texts if (t.get_gid() or "").startswith("contig-name-")]
        self.assertEqual(names[0].get_text(), "scaffold_1")
        self.assertTrue(5 <= len(names) < count, len(names))
        boxes = [t.get_window_extent(renderer) for t in names]
        for left, right in zip(boxes, boxes[1:]):
            self.assertLess(left.x1, right.x0)
        self.assertGreaterEqual(names[0].get_window_extent(renderer).y0,
                                figure.axes[-1].xaxis.label.get_window_extent(renderer).y1)

    def assert_texts_inside(self, figure, renderer):
        from matplotlib.text import Text
        # Tick labels beyond the axis' view are kept by matplotlib but not drawn.
        undrawn = set()
        for axes in figure.axes:
            for axis, (low, high) in ((axes.xaxis, axes.get_xlim()), (axes.yaxis, axes.get_ylim())):
                for tick in axis.get_major_ticks():
                    if not low <= tick.get_loc() <= high:
                        undrawn.update((id(tick.label1), id(tick.label2)))
        frame = figure.bbox
        texts = [t for t in figure.findobj(match=Text)
                 if t.get_visible() and t.get_text() and id(t) not in undrawn]
        self.assertGreater(len(texts), 20)
        for text in texts:
            box = text.get_window_extent(renderer)
            self.assertTrue(frame.x0 <= box.x0 and box.x1 <= frame.x1 and
                            frame.y0 <= box.y0 and box.y1 <= frame.y1, text.get_text())


def squeezed(text):
    return re.sub(r"\s+", "", text)


HEADER = "site\tposition\tfst_w\ttheta\tfst_w_share_pct\n"


class Errors(TemporaryDirectory):
    def test_a_table_that_cannot_be_used_gives_one_line_and_its_status(self):
        cases = [
            # name, table content (None: no such file), status, part of the message
            ("missing", None, 1, "cannot read"),
            ("empty", "", 2, "empty, not a sites table"),
            ("alleles table", "position\tallele\tpbar\tfst\ttheta\n57\tA\t0.5\t0.1\t0.1\n", 2,
             "no column site, fst_w; expected a sites table"),
            ("short row", HEADER + "1\t57\t0.1\t0.1\n", 2, "line 2: 4 fields, the header has 5"),
            ("not a number", HEADER + "1\t57\t0.1\tabc\t1\n", 2,
             'line 2: column theta: "abc" is not a number or NA'),
            ("nan is not NA", HEADER + "1\t57\tnan\t0.1\t1\n", 2, '"nan" is not a number or NA'),
            ("position not whole", HEADER + "1\t57.5\t0.1\t0.1\t1\n", 2,
             'column position: "57.5" is not a whole number'),
            ("too large", HEADER + "1\t57\t1e999\t0.1\t1\n", 2, '"1e999" is out of range'),
            ("repeated column", "site\tposition\tfst_w\ttheta\ttheta\n", 2, "appears twice"),
            ("some permutation columns", HEADER.strip() + "\tfst_w_perm_95\n1\t57\t0.1\t0.1\t1\t0.1\n",
             2, "has fst_w_perm_95 but no fst_w_perm_99"),
        ]
        for name, content, status, message in cases:
            with self.subTest(name):
                table = self.path("table.tsv")
                if content is not None:
                    self.write_table("table.tsv", content)
                self.assert_fails(table, status, message)

    def test_experimentwise_thresholds_that_differ_between_rows(self):
        with open(fixture("small-permutation.tsv"), encoding="utf-8") as stream:
            text = stream.read()
        table = self.write_table("table.tsv", text.replace("0.009\t0.0105\t0.0072\t0.0087\n",
                                                           "0.008\t0.0105\t0.0072\t0.0087\n", 1))
        self.assert_fails(table, 2, "column fst_w_experimentwise_95 differs between rows")

    def test_unreadable_bytes_and_directories(self):
        binary = self.path("binary.tsv")
        with open(binary, "wb") as stream:
            stream.write(HEADER.encode() + b"1\t57\t0.1\t\xff\t1\n")
        self.assert_fails(binary, 2, "not a UTF-8 text file")
        self.assert_fails(self.directory, 1, "cannot read")

    def test_a_figure_that_cannot_be_written(self):
        result = run_plot(fixture("small-permutation.tsv"), "-o", self.path("no-such-dir/figure.png"))
        self.assertEqual(result.returncode, 3)
        self.assertRegex(result.stderr, r"^zelvora-plot: cannot write .*figure.png: No such file or directory\n$")

    def assert_fails(self, table, status, message):
        figure = self.path("figure.svg")
        result = run_plot(table, "-o", figure)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("zelvora-plot: "), result.stderr)
        self.assertIn(message, result.stderr)
        self.assertFalse(os.path.exists(figure))


class GenomeScan(TemporaryDirectory):
    """fixtures/genome-scan.tsv: ten sites on three contigs (chr1 to 151 Mb, chr2 to 120 Mb, a
    30 kb scaffold), with chrom first, extra columns, shortest-text values and a site that is NA
    throughout, experimentwise thresholds included. Sites 4, 6 and 9 are above the experimentwise
    95% thresholds of both statistics."""

    CONTIGS = ["chr1", "chr2", "scaffold_7"]

    def test_bands_names_thresholds_points_and_labels(self):
        svg = self.plot_svg(fixture("genome-scan.tsv"))
        labels = {4: "chr1:151234567", 6: "chr2:60000000", 9: "scaffold_7:8200"}
        for panel in ("fst_w", "theta"):
            with self.subTest(panel=panel):
                bands = sorted(g for g in svg.groups if g.startswith(f"{panel}-contig-"))
                self.assertEqual(bands, [f"{panel}-contig-{k}" for k in (1, 2, 3)])
                self.assertEqual(svg.threshold_lines(panel),
                                 [f"{panel}-experimentwise-95", f"{panel}-experimentwise-99"])
                # Odd contigs in one shade, even in the other; the NA site left out.
                self.assertEqual(svg.markers(f"{panel}-sites-plain"), 5)
                self.assertEqual(svg.markers(f"{panel}-sites-plain-alternate"), 1)
                self.assertEqual(svg.markers(f"{panel}-sites-above-experimentwise-95"), 3)
                # Too many sites in a real scan for their own permutation points to be read.
                self.assertEqual(svg.markers(f"{panel}-site-95"), 0)
                self.assertEqual(svg.labels(panel), labels)
        self.assertEqual([svg.text(f"contig-name-{k}") for k in (1, 2, 3)], self.CONTIGS)
        self.assertIn("Genome scan of 10 sites on 3 contigs", svg.text("subtitle"))
        self.assertIn("Fst(w) at 1 site; theta at 1 site.", svg.text("subtitle"))
        ticks = svg.x_tick_labels()
        # Mb for the long contigs, bp for the short one, each contig's own numbers.
        self.assertIn("125", ticks)
        self.assertTrue(all("," not in t for t in ticks), ticks)
        axis_texts = " ".join(t.text or "" for g in svg.groups.values() for t in g.iter(SVG + "text"))
        self.assertIn("Position in each contig (Mb; bp where a contig is shorter than 1 Mb)", axis_texts)

    def test_contigs_in_the_order_they_appear_and_columns_in_any_order(self):
        with open(fixture("genome-scan.tsv"), encoding="utf-8") as stream:
            header, *rows = [line.split("\t") for line in stream.read().splitlines()]
        # scaffold_7 first, chrom as the last column.
        rows = rows[7:] + rows[:7]
        table = self.write_table("moved.tsv", "".join("\t".join(r[1:] + r[:1]) + "\n"
                                                      for r in [header] + rows))
        svg = self.plot_svg(table)
        self.assertEqual([svg.text(f"contig-name-{k}") for k in (1, 2, 3)],
                         ["scaffold_7", "chr1", "chr2"])
        self.assertEqual(svg.markers("fst_w-sites-plain-alternate"), 3)

    def test_one_statistic(self):
        for statistic, drawn, left_out in (("theta", "theta", "fst_w"), ("fst_w", "fst_w", "theta")):
            with self.subTest(statistic=statistic):
                for table in (fixture("genome-scan.tsv"), fixture("small-permutation.tsv")):
                    svg = self.plot_svg(table, "--statistic", statistic)
                    self.assertEqual(len(svg.threshold_lines(drawn)), 2)
                    self.assertEqual(svg.threshold_lines(left_out), [])
                    self.assertFalse(any(g.startswith(left_out + "-") for g in svg.groups))
        result = run_plot(fixture("genome-scan.tsv"), "-o", self.path("f.svg"), "--statistic", "fst")
        self.assertEqual(result.returncode, 5)
        self.assertIn("invalid choice: 'fst'", result.stderr)

    def test_many_sites_are_drawn_as_an_image_in_a_vector_figure(self):
        with open(fixture("genome-scan.tsv"), encoding="utf-8") as stream:
            header, *rows = stream.read().splitlines()
        # 6,000 sites on two contigs: far beyond what can be read point by point.
        lines = [header]
        for s in range(1, 6001):
            fields = rows[s % 3].split("\t")
            fields[0] = "chr1" if s <= 4000 else "chr2"
            fields[1], fields[2] = str(s), str(1000 * s)
            lines.append("\t".join(fields))
        svg_path = self.path("many.svg")
        table = self.write_table("many.tsv", "\n".join(lines) + "\n")
        result = run_plot(table, "-o", svg_path)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        svg = Svg(svg_path)
        self.assertEqual(svg.markers("fst_w-sites-plain"), 0)
        self.assertEqual(len(list(ElementTree.parse(svg_path).iter(SVG + "image"))), 2)
        self.assertEqual(len(svg.threshold_lines("theta")), 2)
        self.assertIn("Genome scan of 6,000 sites on 2 contigs", svg.text("subtitle"))


class Written(TemporaryDirectory):
    """The figure is written whole or not at all."""

    def existing_figure(self, name="figure.png"):
        figure = self.path(name)
        self.assertEqual(run_plot(fixture("small-permutation.tsv"), "-o", figure, "--dpi", "72")
                         .returncode, 0)
        with open(figure, "rb") as stream:
            return figure, stream.read()

    def test_a_file_size_limit_keeps_the_figure_there_was(self):
        figure, before = self.existing_figure()
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))
        result = subprocess.run([sys.executable, SCRIPT, fixture("full-capacity-sites.tsv"), "-o",
                                 figure], capture_output=True, text=True, preexec_fn=limited)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertRegex(result.stderr, r"^zelvora-plot: cannot write .*figure.png: File too large\n$")
        with open(figure, "rb") as stream:
            self.assertEqual(stream.read(), before)
        self.assertEqual(os.listdir(self.directory), ["figure.png"])

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_a_full_device_fails(self):
        # A device is written straight into, as a full disk fails.
        link = self.path("full.svg")
        os.symlink("/dev/full", link)
        result = run_plot(fixture("small-permutation.tsv"), "-o", link)
        self.assertEqual(result.returncode, 3)
        self.assertRegex(result.stderr, r"^zelvora-plot: cannot write .*full.svg: No space left on device\n$")

    def test_a_pipe_is_written_into_and_a_mode_and_a_link_are_kept(self):
        stdout = self.path("out.svg")
        os.symlink("/dev/stdout", stdout)
        result = subprocess.run([sys.executable, SCRIPT, fixture("small-permutation.tsv"), "-o",
                                 stdout], capture_output=True)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.startswith(b"<?xml"))
        self.assertTrue(os.path.islink(stdout))

        figure, _ = self.existing_figure()
        os.chmod(figure, 0o600)
        link = self.path("link.png")
        os.symlink("figure.png", link)
        self.assertEqual(run_plot(fixture("observed-only.tsv"), "-o", link).returncode, 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.stat(figure).st_mode & 0o777, 0o600)
        self.assertEqual(sorted(os.listdir(self.directory)), ["figure.png", "link.png", "out.svg"])


class Hostile(TemporaryDirectory):
    """Whatever the table, title or file name, a failure is one line and a status, never a
    traceback, and no warning is printed."""

    def test_tables_that_are_refused(self):
        cases = [
            # name, table content, status, part of the message
            ("a position of 20 digits", HEADER + "1\t-99999999999999999999\t0.1\t0.1\t1\n", 2,
             'column position: "-99999999999999999999" is out of range'),
            ("a position of 5,000 digits", HEADER + "1\t" + "9" * 5000 + "\t0.1\t0.1\t1\n", 2,
             'column position: "999999999999999999999999..." is out of range'),
            ("a site number of 5,000 digits", HEADER + "1" * 5000 + "\t57\t0.1\t0.1\t1\n", 2,
             'column site: "111111111111111111111111..." is out of range'),
            ("a value of 200,000 characters", HEADER + "1\t57\t0.1\t" + "1" * 200_000 + "\t1\n", 2,
             'column theta: "111111111111111111111111..." is out of range'),
            ("a word of 200,000 characters", HEADER + "1\t57\t0.1\t" + "x" * 200_000 + "\t1\n", 2,
             'column theta: "xxxxxxxxxxxxxxxxxxxxxxxx..." is not a number or NA'),
            ("a line without end", HEADER + "1\t57\t" + "0" * (1 << 21), 2,
             "line 2: longer than 1,048,576 bytes, not a sites table"),
            ("an empty contig", "chrom\t" + HEADER + "\t1\t57\t0.1\t0.1\t1\n", 2,
             "line 2: column chrom is empty"),
        ]
        for name, content, status, message in cases:
            with self.subTest(name):
                self.assert_fails(self.write_table("table.tsv", content), status, message)
        if os.path.exists("/dev/zero"):
            self.assert_fails("/dev/zero", 2, "/dev/zero line 1: longer than 1,048,576 bytes")

    def test_long_fields_that_are_not_read_are_taken(self):
        # Beyond the 131,072 characters of Python's csv module, in a column the figure ignores.
        svg = self.plot_svg(self.write_table("table.tsv", HEADER.replace("\n", "\tnote\n") +
                                             "1\t57\t0.1\t0.1\t1\t" + "x" * 200_000 + "\n"))
        self.assertEqual(svg.site_markers("fst_w")["plain"], 1)

    def test_titles_and_names_that_are_not_utf8_or_not_in_the_font(self):
        table_name = os.fsdecode(b"lakes-\xff.tsv")
        with open(fixture("small-permutation.tsv"), "rb") as source:
            content = source.read()
        table = self.path(table_name)
        with open(table, "wb") as stream:
            stream.write(content)
        cases = [
            # title (None: the table's name), figure extension, title drawn in an SVG
            (os.fsdecode(b"Lakes \xff\xfe"), ".svg", "Lakes \ufffd\ufffd"),
            (None, ".svg", "lakes-\ufffd.tsv"),
            # A control character made the SVG no XML at all.
            ("Lakes \x01\x7f", ".svg", "Lakes \ufffd\ufffd"),
            (os.fsdecode(b"Lakes \xff\xfe"), ".pdf", None),
            (None, ".pdf", None),
            # Glyphs the font lacks: matplotlib warns of them, the script does not.
            ("Lakes \U0001F41F \u6e56", ".png", None),
            ("Lakes \U0001F41F \u6e56", ".pdf", None),
        ]
        for title, extension, drawn in cases:
            with self.subTest(title=title, extension=extension):
                figure = self.path(os.fsdecode(b"figure-\xfe") + extension)
                options = [] if title is None else ["--title", title]
                result = subprocess.run([sys.executable, SCRIPT, table, "-o", figure, *options],
                                        capture_output=True)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertGreater(os.path.getsize(figure), 5000)
                if drawn is not None:
                    self.assertEqual(Svg(figure).text("title"), drawn)

    def test_contig_names_with_control_characters_are_drawn_replaced(self):
        svg = self.plot_svg(self.write_table("table.tsv", "chrom\t" + HEADER + "c\x00y\t1\t57\t0.1\t0.1\t1\n"
                                             "c\x01z\t2\t58\t0.1\t0.1\t1\n"))
        self.assertEqual([svg.text("contig-name-1"), svg.text("contig-name-2")], ["c\ufffdy", "c\ufffdz"])

    def test_ctrl_c_and_sigterm_stop_with_one_line_and_no_figure(self):
        for signal_number, status, message in ((signal.SIGINT, 130, "interrupted"),
                                               (signal.SIGTERM, 143, "terminated")):
            with self.subTest(signal=signal_number):
                fifo = self.path("table.tsv")
                os.mkfifo(fifo)
                figure = self.path("figure.svg")
                process = subprocess.Popen([sys.executable, SCRIPT, fifo, "-o", figure],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # Opening the pipe waits for the script to open it: it is then reading the table.
                with open(fifo, "w", encoding="utf-8") as writer:
                    writer.write(HEADER)
                    writer.flush()
                    process.send_signal(signal_number)
                    stdout, stderr = process.communicate()
                self.assertEqual(process.returncode, status, stderr)
                self.assertEqual((stdout, stderr.decode()),
                                 (b"", f"zelvora-plot: {message}, no figure written\n"))
                self.assertEqual(os.listdir(self.directory), ["table.tsv"])
                os.remove(fifo)

    def test_usage_numbers_of_any_length(self):
        for option in ("--dpi", "--label-top"):
            with self.subTest(option=option):
                result = run_plot(fixture("small-permutation.tsv"), "-o", self.path("f.png"),
                                  option, "9" * 5000)
                self.assertEqual(result.returncode, 5)
                self.assertIn('"999999999999999999999999..." is not a whole number',
                              result.stderr.splitlines()[0])

    assert_fails = Errors.assert_fails


class CommandLine(TemporaryDirectory):
    def test_usage_errors_give_a_message_and_the_usage_line(self):
        table = fixture("small-permutation.tsv")
        cases = [
            ([table, "-o", "figure.jpg"], "the figure type comes from the extension, one of .svg, .png, .pdf"),
            ([table, "-o", "figure"], "the figure type comes from the extension"),
            ([table], "the following arguments are required: -o/--output"),
            ([table, "-o", "f.svg", "--label-top", "-1"], '"-1" is not a whole number of 0 or more'),
            # A resolution with no upper bound ran out of memory and time.
            ([table, "-o", "f.png", "--dpi", "49"], '"49" is not a whole number from 50 to 1200'),
            ([table, "-o", "f.png", "--dpi", "1201"], '"1201" is not a whole number from 50 to 1200'),
            ([table, "-o", "f.png", "--dpi", "5000"], '"5000" is not a whole number from 50 to 1200'),
            ([table, "-o", "f.svg", "--colour"], "unrecognized arguments: --colour"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True,
                                        text=True, cwd=self.directory)
                self.assertEqual(result.returncode, 5)
                self.assertEqual(result.stdout, "")
                first, usage = result.stderr.split("\n", 1)
                self.assertTrue(first.startswith("zelvora-plot: "), first)
                self.assertIn(message, first)
                self.assertTrue(usage.startswith("usage: zelvora-plot SITES_TABLE -o FIGURE")
                                or usage.startswith("usage: zelvora-plot [-h]"), usage)
                self.assertEqual(os.listdir(self.directory), [])

    def test_help_and_version(self):
        help_result = run_plot("--help")
        self.assertEqual((help_result.returncode, help_result.stderr), (0, ""))
        self.assertIn("--label-top N", help_result.stdout)
        self.assertIn("5 usage error", help_result.stdout)
        version = run_plot("--version")
        self.assertEqual((version.returncode, version.stdout, version.stderr),
                         (0, f"zelvora-plot {os.environ['ZELVORA_VERSION']}\n", ""))


class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        groff = shutil.which("groff")
        self.assertIsNotNone(groff, "groff is missing: tools/setup.sh installs groff-base")
        result = subprocess.run([groff, "-man", "-ww", "-z", os.environ["ZELVORA_PLOT_MAN_PAGE"]],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


# The sites table's columns, in the order zelvora run writes them.
SITE_COLUMNS = ["site", "position", "fst_w", "theta", "fst_w_share_pct", "theta_a", "theta_b", "theta_c",
                "n_scored", "missing_fraction", "maf"]
PERMUTATION_COLUMNS = [
    "fst_w_perm_95", "fst_w_perm_99", "theta_perm_95", "theta_perm_99", "fst_w_p", "theta_p",
    "fst_w_q", "theta_q", "fst_w_p_experimentwise", "theta_p_experimentwise",
    "fst_w_experimentwise_95", "fst_w_experimentwise_99", "theta_experimentwise_95",
    "theta_experimentwise_99"]
SHUFFLES = 10000


class RealTable(TemporaryDirectory):
    """The sites table zelvora run writes of the bundled example, drawn by the script: the header
    is the one the script reads, and each site's mark agrees with the table's own p-values."""

    def write_sites_table(self, *options):
        table = self.path("sites.tsv")
        result = subprocess.run([os.environ["ZELVORA_BINARY"], "run",
                                 os.path.join(os.environ["ZELVORA_EXAMPLES"], "five-lakes.txt"),
                                 self.path("report.txt"), "--quiet", "--sites-table", table, *options],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(table, encoding="utf-8", newline="") as stream:
            rows = list(csv.DictReader(stream, delimiter="\t"))
        with open(table, encoding="utf-8") as stream:
            header = stream.readline().rstrip("\n").split("\t")
        return table, header, rows

    def test_permutation_table_marks_agree_with_its_p_values(self):
        table, header, rows = self.write_sites_table("--permutation")
        self.assertEqual(header, SITE_COLUMNS + PERMUTATION_COLUMNS)
        svg = self.plot_svg(table)
        for panel in ("fst_w", "theta"):
            with self.subTest(panel=panel):
                # p = (1 + K) / (1 + n): a site is above a 95% threshold when K <= 500.
                def above(column, row):
                    return round(float(row[column]) * (SHUFFLES + 1)) - 1 <= SHUFFLES // 20
                expected = {"plain": [], "above-site-95": [], "above-experimentwise-95": []}
                for row in rows:
                    category = ("above-experimentwise-95" if above(f"{panel}_p_experimentwise", row)
                                else "above-site-95" if above(f"{panel}_p", row) else "plain")
                    expected[category].append(row)
                self.assertEqual(svg.site_markers(panel), {c: len(r) for c, r in expected.items()})
                self.assertGreater(len(expected["above-experimentwise-95"]), 0)
                self.assertGreater(len(expected["above-site-95"]), 0)
                self.assertEqual(svg.markers(f"{panel}-site-95"), len(rows))
                self.assertEqual(len(svg.threshold_lines(panel)), 2)
                highest = sorted(expected["above-experimentwise-95"],
                                 key=lambda row: -float(row[panel]))[:10]
                self.assertEqual(svg.labels(panel),
                                 {int(row["site"]): row["position"] for row in highest})

    def test_table_without_permutation(self):
        table, header, rows = self.write_sites_table()
        self.assertEqual(header, SITE_COLUMNS)
        svg = self.plot_svg(table)
        self.assertEqual(svg.site_markers("fst_w")["plain"], len(rows))
        self.assertIn("Observed values only", svg.text("subtitle"))


    def test_vcf_run_is_drawn_as_a_genome_scan(self):
        """The bundled VCF's two contigs, read straight by zelvora run: its table's chrom column
        gives one band and one name per contig in VCF order, the labels read chrom:pos."""
        table = self.path("sites.tsv")
        result = subprocess.run([os.environ["ZELVORA_BINARY"], "run",
                                 os.path.join(os.environ["ZELVORA_EXAMPLES"], "char-lakes.vcf.gz"),
                                 self.path("report.txt"), "--populations",
                                 os.path.join(os.environ["ZELVORA_EXAMPLES"], "char-lakes-populations.tsv"),
                                 "--permutation", "--shuffles", "200", "--quiet", "--sites-table", table],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(table, encoding="utf-8", newline="") as stream:
            rows = list(csv.DictReader(stream, delimiter="\t"))
        svg = self.plot_svg(table)
        self.assertEqual([svg.text(f"contig-name-{k}") for k in (1, 2)], ["chr7", "chr12"])
        places = {int(row["site"]): f"{row['chrom']}:{row['position']}" for row in rows}
        for panel in ("fst_w", "theta"):
            with self.subTest(panel=panel):
                self.assertEqual(sorted(g for g in svg.groups if g.startswith(f"{panel}-contig-")),
                                 [f"{panel}-contig-1", f"{panel}-contig-2"])
                self.assertEqual(len(svg.threshold_lines(panel)), 2)
                labels = svg.labels(panel)
                self.assertGreater(len(labels), 0)
                self.assertEqual(labels, {s: places[s] for s in labels})


class Windows(TemporaryDirectory):
    """The windows table zelvora run --windows-table writes, drawn by the script: each window a
    point at its centre, the windows' own thresholds as lines, labels that give its bounds."""

    def write_windows_table(self, example, windows, *options):
        table = self.path("windows.tsv")
        result = subprocess.run([os.environ["ZELVORA_BINARY"], "run",
                                 os.path.join(os.environ["ZELVORA_EXAMPLES"], example),
                                 self.path("report.txt"), "--quiet", "--windows", windows,
                                 "--windows-table", table, *options],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(table, encoding="utf-8", newline="") as stream:
            rows = list(csv.DictReader(stream, delimiter="\t"))
        return table, rows

    def test_vcf_windows_are_a_genome_scan_of_windows(self):
        examples = os.environ["ZELVORA_EXAMPLES"]
        table, rows = self.write_windows_table(
            "char-lakes.vcf.gz", "50000:25000", "--populations",
            os.path.join(examples, "char-lakes-populations.tsv"), "--permutation", "--shuffles", "200")
        svg = self.plot_svg(table)
        self.assertEqual([svg.text(f"contig-name-{k}") for k in (1, 2)], ["chr7", "chr12"])
        self.assertIn(f"Genome scan of {len(rows)} windows on 2 contigs", svg.text("subtitle"))
        bounds = {w: f"{row['chrom']}:{row['start']}-{row['end']}" for w, row in enumerate(rows, start=1)}
        for panel in ("fst_w", "theta"):
            with self.subTest(panel=panel):
                self.assertEqual(sorted(g for g in svg.groups if g.startswith(f"{panel}-contig-")),
                                 [f"{panel}-contig-1", f"{panel}-contig-2"])
                self.assertEqual(svg.threshold_lines(panel),
                                 [f"{panel}-experimentwise-95", f"{panel}-experimentwise-99"])
                # Every window with a value is a point, the highlighted ones those whose
                # experimentwise p says they are above the 95% threshold.
                defined = [row for row in rows if row[panel] != "NA"]
                above = [row for row in defined
                         if round(float(row[f"{panel}_p_experimentwise"]) * 201) - 1 <= 10]
                self.assertEqual(svg.markers(f"{panel}-sites-above-experimentwise-95"), len(above))
                self.assertEqual(sum(svg.markers(f"{panel}-sites-{group}")
                                     for group in ("plain", "plain-alternate", "above-experimentwise-95")),
                                 len(defined))
                labels = svg.labels(panel)
                self.assertGreater(len(labels), 0)
                self.assertEqual(labels, {w: bounds[w] for w in labels})
                self.assertIn("windows above the experimentwise 95% threshold", svg.panel_title(
                    "Fst(w)" if panel == "fst_w" else "theta"))

    def test_text_input_windows_stand_at_their_centres(self):
        table, rows = self.write_windows_table("five-lakes.txt", "100:50")
        svg = self.plot_svg(table)
        self.assertEqual(svg.site_markers("theta")["plain"], sum(row["theta"] != "NA" for row in rows))
        texts = " ".join(t.text or "" for g in svg.groups.values() for t in g.iter(SVG + "text"))
        self.assertIn("Window centre (input numbering)", texts)
        self.assertIn(f"observed values of {sum(row['theta'] != 'NA' for row in rows)} windows",
                      svg.panel_title("theta"))

    def test_a_windows_table_without_a_value_column_is_refused(self):
        table = self.write_table("windows.tsv", "start\tend\tn_sites\tfst_w\n1\t100\t2\t0.1\n")
        figure = self.path("figure.svg")
        result = run_plot(table, "-o", figure)
        self.assertEqual(result.returncode, 2, result.stderr)
        # The message names every kind of table the script draws, not the first two alone.
        self.assertIn("no column theta; expected a sites table of zelvora run --sites-table, a windows "
                      "table of --windows-table, a pairs table of --pairs-table or an outliers table of "
                      "--outliers-table", result.stderr)
        self.assertFalse(os.path.exists(figure))


class Installed(TemporaryDirectory):
    def test_installed_script_runs_by_its_own_interpreter(self):
        prefix = self.path("prefix")
        install = subprocess.run([os.environ["ZELVORA_CMAKE"], "--install", os.environ["ZELVORA_BUILD_DIR"],
                                  "--prefix", prefix, "--component", "plot"],
                                 capture_output=True, text=True)
        self.assertEqual(install.returncode, 0, install.stderr)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share/man/man1/zelvora-plot.1")))
        # Every figure the README shows, where the installed README finds it.
        with open(os.environ["ZELVORA_README"], encoding="utf-8") as stream:
            figures = re.findall(r"!\[[^\]]*\]\((docs/[^)]+\.png)\)", stream.read())
        self.assertGreaterEqual(len(figures), 1)
        for figure in figures:
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share/doc/zelvora", figure)), figure)
        script = os.path.join(prefix, "bin/zelvora-plot")
        figure = self.path("figure.png")
        # Started as a program, with a PATH whose python3 (if any) need not have matplotlib.
        result = subprocess.run([script, fixture("small-permutation.tsv"), "-o", figure],
                                capture_output=True, text=True, env={"PATH": "/nonexistent"})
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(figure, "rb") as stream:
            self.assertEqual(stream.read(8), b"\x89PNG\r\n\x1a\n")

    def test_launcher_without_its_package_says_so_in_one_line(self):
        launcher = self.path("zelvora-plot")
        shutil.copy(SCRIPT, launcher)
        result = subprocess.run([sys.executable, launcher, fixture("small-permutation.tsv"), "-o", self.path("f.svg")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 6)
        self.assertRegex(result.stderr, r"^zelvora-plot: cannot load its package zelvora_plot from [^\n]*\n$")
        self.assertFalse(os.path.exists(self.path("f.svg")))


if __name__ == "__main__":
    unittest.main()
