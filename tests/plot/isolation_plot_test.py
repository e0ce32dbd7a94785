"""zelvora-plot --ibd on a pairs table of zelvora run --distances: one point per pair with a
defined theta at (distance, theta/(1-theta)), the least-squares line over them from the first
distance to the last, the log of the distance with --ibd-log; --order draws the heatmap's
populations in the order given; tables without a distance and orders that are not the table's
populations are refused."""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SCRIPT = os.environ["ZELVORA_PLOT"]
SVG = "{http://www.w3.org/2000/svg}"
HEADER = "population_1\tpopulation_2\tn_1\tn_2\tn_sites\ttheta\tfst_w\thudson_fst\thudson_num\thudson_den\tdistance\n"
# Four populations: five pairs with a theta, one NA (left out of the points and the line).
ROWS = [("Lom", "Voss", "0.02", "10"), ("Lom", "Mo", "0.05", "40"), ("Lom", "Tana", "0.08", "90"),
        ("Voss", "Mo", "0.03", "30"), ("Voss", "Tana", "NA", "80"), ("Mo", "Tana", "0.04", "50")]


def pairs_text(rows=ROWS):
    return HEADER + "".join(f"{a}\t{b}\t5\t5\t9\t{t}\t0.01\t0.01\t1\t9\t{d}\n" for a, b, t, d in rows)


class IsolationPlot(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="zelvora-plot-ibd-test-")
        self.addCleanup(shutil.rmtree, self.directory)

    def run_plot(self, text, *options):
        table = os.path.join(self.directory, "pairs.tsv")
        with open(table, "w", encoding="utf-8") as stream:
            stream.write(text)
        figure = os.path.join(self.directory, "figure.svg")
        result = subprocess.run([sys.executable, SCRIPT, table, "-o", figure, *options],
                                capture_output=True, text=True)
        return result, figure

    def groups(self, text, *options):
        result, figure = self.run_plot(text, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        root = ElementTree.parse(figure)
        return {g.get("id"): g for g in root.iter(SVG + "g") if g.get("id")}

    def test_points_and_line_against_distance_and_its_log(self):
        defined = [(float(d), float(t)) for _, _, t, d in ROWS if t != "NA"]
        for option, transform in (("--ibd", lambda d: d), ("--ibd-log", math.log)):
            with self.subTest(option):
                groups = self.groups(pairs_text(), option)
                points = groups["ibd-pairs"].findall(f".//{SVG}use") or groups["ibd-pairs"].findall(f".//{SVG}path")
                self.assertEqual(len(points), len(defined))
                self.assertIn("ibd-line", groups)
                subtitle = " ".join(t.text or "" for t in groups["subtitle"].iter(SVG + "text"))
                x = [transform(d) for d, _ in defined]
                y = [t / (1 - t) for _, t in defined]
                mx, my = sum(x) / len(x), sum(y) / len(y)
                sxx = sum((v - mx) ** 2 for v in x)
                sxy = sum((u - mx) * (v - my) for u, v in zip(x, y))
                syy = sum((v - my) ** 2 for v in y)
                self.assertIn(f"{len(defined)} pairs", subtitle)
                self.assertIn(f"r = {sxy / math.sqrt(sxx * syy):.3f}", subtitle)
                self.assertIn(f"{my - sxy / sxx * mx:.4g} {sxy / sxx:+.4g} x", subtitle)

    def test_heatmap_in_the_order_given(self):
        groups = self.groups(pairs_text(), "--order", "Tana,Mo,Voss,Lom")
        # The first pair cell of the new order is Tana-Mo, theta 0.04.
        text = " ".join(t.text or "" for t in groups["pair-theta-1-2-text"].iter(SVG + "text"))
        self.assertEqual(text, "0.040")
        text = " ".join(t.text or "" for t in groups["pair-theta-3-4-text"].iter(SVG + "text"))
        self.assertEqual(text, "0.020")

    def test_refusals(self):
        cases = [
            ("no distance column", HEADER.replace("\tdistance", "") +
             "Lom\tVoss\t5\t5\t9\t0.02\t0.01\t0.01\t1\t9\n", ("--ibd",), 2, "no column distance"),
            ("an order short of a population", pairs_text(), ("--order", "Lom,Mo,Voss"), 5,
             "every population of the table once"),
            ("an order naming one twice", pairs_text(), ("--order", "Lom,Mo,Voss,Voss"), 5,
             "every population of the table once"),
        ]
        for name, text, options, status, message in cases:
            with self.subTest(name):
                result, figure = self.run_plot(text, *options)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(figure))


if __name__ == "__main__":
    unittest.main()
