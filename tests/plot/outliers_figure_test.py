"""zelvora-plot on an outliers table of zelvora run --outliers-table: the table recognised by its
columns, the fit found again from it (F-bar and d as the run's summary gives them), the figure
written in every type, and a table without a scored site refused."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import plot_package

SCRIPT = os.environ["ZELVORA_PLOT"]
BINARY = os.environ["ZELVORA_BINARY"]


def load_script():
    # The package the launcher runs, its modules' names together.
    return plot_package.load()


def structured_input(path, populations=6, per_population=30, sites=400, seed=5):
    """A small structured data set of a fixed stream, every 40th site far more differentiated."""
    state = seed
    def draw():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % 2 ** 64
        return (state >> 11) / 2 ** 53
    rows = [[] for _ in range(populations * per_population)]
    for s in range(1, sites + 1):
        p = 0.1 + 0.8 * draw()
        f = 0.3 if s % 40 == 0 else 0.05
        for k in range(populations):
            z = 3 ** 0.5 * (2 * draw() - 1)
            q = min(0.99, max(0.01, p + (f * p * (1 - p)) ** 0.5 * z))
            for i in range(per_population):
                rows[k * per_population + i].append("GRA"[(draw() < q) + (draw() < q)])
    with open(path, "w") as stream:
        stream.write(f"Outliers figure\n{len(rows)}\n{sites}\n")
        stream.write(" ".join(str(100 * s) for s in range(1, sites + 1)) + "\n")
        for n, row in enumerate(rows):
            stream.write(f"P{n // per_population + 1} {''.join(row)}\n")


class OutliersFigure(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="zelvora-plot-outliers-test-")
        structured_input(os.path.join(cls.directory, "in.txt"))
        result = subprocess.run([BINARY, "run", "in.txt", "report.txt", "--outliers-table", "out.tsv"],
                                cwd=cls.directory, capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        cls.table = os.path.join(cls.directory, "out.tsv")
        cls.summary = result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)

    def test_the_fit_is_found_again_from_the_table(self):
        script = load_script()
        table = script.read_sites_table(self.table)
        self.assertIsInstance(table, script.OutliersTable)
        f_bar, d = script.outliers_fit(table)
        want_f = float(re.search(r"F-bar ([0-9.e+-]+)", self.summary).group(1))
        want_d = float(re.search(r"degrees of freedom ([0-9.e+-]+)", self.summary).group(1))
        self.assertAlmostEqual(f_bar / want_f, 1, delta=1e-8)
        self.assertAlmostEqual(d / want_d, 1, delta=1e-7)
        low, high = script.trim_points(table, (0.05, 0.05))
        trims = re.search(r"trim points ([0-9.e+-]+) and ([0-9.e+-]+)", self.summary)
        self.assertAlmostEqual(low, float(trims.group(1)), delta=1e-8)
        self.assertAlmostEqual(high, float(trims.group(2)), delta=1e-8)

    def test_every_figure_type_is_written_and_the_outliers_labelled(self):
        for extension in ("svg", "png", "pdf"):
            figure = os.path.join(self.directory, "fit." + extension)
            result = subprocess.run([sys.executable, SCRIPT, self.table, "-o", figure], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, "")
            self.assertGreater(os.path.getsize(figure), 1000)
        with open(os.path.join(self.directory, "fit.svg"), encoding="utf-8") as stream:
            svg = stream.read()
        self.assertIn("p_right", svg)
        self.assertIn("trim points", svg)
        self.assertRegex(svg, r"outlier \([0-9]+\)")

    def test_outlier_labels_neither_overlap_nor_leave_the_panel(self):
        # Outliers 5% of the axis apart at one height (a label is about twice as wide), and one
        # at the very end of the contig: before, their labels ran into each other and off the edge.
        path = os.path.join(self.directory, "crowded.tsv")
        rows = ["chrom\tposition\the\tt1\tt2\tfst_u\tin_fit\tp_right\tp_two_sided\tq\toutlier"]
        for k in range(400):
            fst = 0.02 + 0.08 * ((k * 37) % 100) / 100
            p = 1 - ((k * 37) % 100 + 0.5) / 100
            rows.append(f"chr1\t{1000 * (k + 1)}\t0.4\t{fst * 0.2}\t0.2\t{fst}\t1\t{p}\t{p}\t0.9\t0")
        for k in range(20):
            place = 400000 if k == 19 else 20000 * (k + 1) + 500
            rows.append(f"chr1\t{place}\t0.4\t0.1\t0.2\t0.5\t0\t1e-9\t2e-9\t{1e-6 * (k + 1)}\t1")
        with open(path, "w") as stream:
            stream.write("\n".join(rows) + "\n")
        script = load_script()
        pyplot = script.import_matplotlib()
        figure = script.draw_outliers(pyplot, script.read_sites_table(path), "crowded", 10, (0.05, 0.05))
        renderer = figure.canvas.get_renderer()
        scan = figure.axes[2]
        frame = scan.get_window_extent(renderer)
        boxes = [note.get_window_extent(renderer) for note in scan.texts if ":" in note.get_text()]
        self.assertGreaterEqual(len(boxes), 3)
        for k, box in enumerate(boxes):
            self.assertLessEqual(box.x1, frame.x1)
            for other in boxes[k + 1:]:
                self.assertFalse(box.overlaps(other), (box, other))
        pyplot.close(figure)

    def test_the_title_names_the_data_set_as_for_the_other_tables(self):
        # (the options, what the title holds): the report beside the table, the one given, --title.
        other = os.path.join(self.directory, "other.txt")
        with open(os.path.join(self.directory, "report.txt"), encoding="utf-8") as stream:
            text = stream.read()
        with open(other, "w", encoding="utf-8") as stream:
            stream.write("Another data set" + text[text.index("\n"):])
        cases = (([], "Outliers figure"), (["--report", other], "Another data set"),
                 (["--title", "Mine"], "Mine"))
        for options, title in cases:
            with self.subTest(options=options):
                figure = os.path.join(self.directory, "titled.svg")
                result = subprocess.run([sys.executable, SCRIPT, self.table, "-o", figure] + options,
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(figure, encoding="utf-8") as stream:
                    svg = stream.read()
                self.assertIn(title, svg)
                self.assertNotIn("out.tsv", svg)

    def test_a_table_without_a_scored_site_is_refused(self):
        path = os.path.join(self.directory, "empty.tsv")
        with open(path, "w") as stream:
            stream.write("position\the\tt1\tt2\tfst_u\tin_fit\tp_right\tp_two_sided\tq\toutlier\n"
                         "10\tNA\tNA\tNA\tNA\t0\tNA\tNA\tNA\tNA\n")
        result = subprocess.run([sys.executable, SCRIPT, path, "-o", os.path.join(self.directory, "e.png")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no scored site", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.directory, "e.png")))


if __name__ == "__main__":
    unittest.main()
