"""zelvora-plot on a pairs table of zelvora run --pairs-table: the table recognised by its
columns and drawn as a heatmap, theta below the diagonal and p or q above, the populations in
input order, the values written in the cells, a colour bar for each half; the cells and texts
are found in the SVG by the names (gid) the script gives them."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SCRIPT = os.environ["ZELVORA_PLOT"]
FIXTURES = os.environ["ZELVORA_PLOT_FIXTURES"]
SVG = "{http://www.w3.org/2000/svg}"
SMALL = os.path.join(FIXTURES, "small-pairs.tsv")
NAMES = ["Lom", "Voss", "Mo", "Tana"]


class Heatmap(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="zelvora-plot-pairs-test-")
        self.addCleanup(shutil.rmtree, self.directory)

    def plot(self, table, *options):
        figure = os.path.join(self.directory, "pairs.svg")
        result = subprocess.run([sys.executable, SCRIPT, table, "-o", figure, *options],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        root = ElementTree.parse(figure)
        return {g.get("id"): g for g in root.iter(SVG + "g") if g.get("id")}

    def table(self, text):
        path = os.path.join(self.directory, "pairs.tsv")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return path

    @staticmethod
    def text(groups, gid):
        return " ".join(t.text or "" for t in groups[gid].iter(SVG + "text"))

    @staticmethod
    def cells(groups, prefix):
        return sorted(tuple(int(k) for k in g[len(prefix):].split("-")) for g in groups
                      if g.startswith(prefix) and not g.endswith("-text"))

    def test_theta_below_q_above_in_input_order_with_values_and_colour_bars(self):
        groups = self.plot(SMALL)
        every_pair = [(i, j) for i in range(1, 5) for j in range(i + 1, 5)]
        self.assertEqual(self.cells(groups, "pair-theta-"), every_pair)
        self.assertEqual(self.cells(groups, "pair-q-"), every_pair)
        self.assertEqual(self.cells(groups, "pair-diagonal-"), [(k,) for k in range(1, 5)])
        self.assertEqual(self.text(groups, "pair-theta-1-2-text"), "0.113")
        self.assertEqual(self.text(groups, "pair-q-1-2-text"), "0.003")
        self.assertEqual(self.text(groups, "pair-theta-2-3-text"), "0.062")
        self.assertEqual(self.text(groups, "pair-q-2-4-text"), "0.062")
        self.assertEqual(self.text(groups, "pair-theta-3-4-text"), "-0.001")
        # An undefined pair is drawn as such, with nothing to read in it but NA.
        self.assertEqual(self.text(groups, "pair-theta-1-4-text"), "NA")
        self.assertEqual(self.text(groups, "pair-q-1-4-text"), "NA")
        self.assertIn("pairs-theta-colour-bar", groups)
        self.assertIn("pairs-q-colour-bar", groups)
        self.assertEqual(self.text(groups, "title"), "small-pairs.tsv")
        self.assertIn("4 populations, 6 pairs", self.text(groups, "subtitle"))
        # The populations in input order, across and down.
        for axis in ("xtick_", "ytick_"):
            ticks = [t.text for g in groups["pairs-matrix"].iter(SVG + "g")
                     if (g.get("id") or "").startswith(axis) for t in g.iter(SVG + "text") if t.text]
            self.assertEqual(ticks, NAMES, axis)

    def test_p_above_on_request(self):
        groups = self.plot(SMALL, "--above", "p", "--title", "Lakes")
        # 0.001 is the floor of the table's p-values (each a multiple of 1/1000: 999 shuffles).
        self.assertEqual(self.text(groups, "pair-p-1-2-text"), "≤ 0.001")
        self.assertNotIn("pair-q-1-2", groups)
        self.assertIn("pairs-p-colour-bar", groups)
        self.assertEqual(self.text(groups, "title"), "Lakes")

    def test_a_table_without_the_test_draws_theta_alone(self):
        with open(SMALL, encoding="utf-8") as stream:
            rows = [line.rstrip("\n").split("\t")[:7] for line in stream]
        groups = self.plot(self.table("".join("\t".join(row) + "\n" for row in rows)))
        self.assertEqual(len(self.cells(groups, "pair-theta-")), 6)
        self.assertEqual(self.cells(groups, "pair-q-"), [])
        self.assertNotIn("pairs-q-colour-bar", groups)
        self.assertIn("no q column", self.text(groups, "subtitle"))

    def test_many_populations_leave_the_cells_without_text(self):
        names = [f"P{k}" for k in range(1, 16)]
        lines = ["population_1\tpopulation_2\ttheta"]
        lines += [f"{a}\t{b}\t0.01" for k, a in enumerate(names) for b in names[k + 1:]]
        groups = self.plot(self.table("\n".join(lines) + "\n"))
        self.assertEqual(len(self.cells(groups, "pair-theta-")), 105)
        self.assertFalse(any(g.endswith("-text") for g in groups))

    def test_a_malformed_pairs_table_is_refused(self):
        cases = {
            "no theta": "population_1\tpopulation_2\nA\tB\n",
            "a pair twice": "population_1\tpopulation_2\ttheta\nA\tB\t0.1\nB\tA\t0.2\n",
            "a population with itself": "population_1\tpopulation_2\ttheta\nA\tA\t0.1\n",
            "not a number": "population_1\tpopulation_2\ttheta\nA\tB\tlarge\n",
            "a short row": "population_1\tpopulation_2\ttheta\nA\tB\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                figure = os.path.join(self.directory, "refused.svg")
                result = subprocess.run([sys.executable, SCRIPT, self.table(text), "-o", figure],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("zelvora-plot: "), result.stderr)
                self.assertFalse(os.path.exists(figure))


if __name__ == "__main__":
    unittest.main()
