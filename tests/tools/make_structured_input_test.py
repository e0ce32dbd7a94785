"""Tests of tools/make_structured_input.py: the same seed writes the same bytes, the input file is
one the program reads, its populations differ as the model says, and the VCF holds the same
genotypes as the input file (zelvora import-vcf of it gives the input file back).
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.environ["ZELVORA_GENERATOR"]
BINARY = os.environ["ZELVORA_BINARY"]
SHORT_NAMES = "Alta,Tana,Rana,Hamar,Bodo,Moss,Lom,Voss,Mo"


class Generator(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="zelvora-generator-test-")
        self.addCleanup(shutil.rmtree, self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def generate(self, *arguments):
        run = subprocess.run([sys.executable, GENERATOR, *arguments], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_the_same_seed_writes_the_same_files_and_another_seed_others(self):
        common = ["--pops", "12", "--sites", "700", "--individuals", "130", "--contigs", "3", "--missing", "0.1",
                  "--gap-sites", "0.1", "--utf8-names"]
        for prefix, seed in (("a", "5"), ("b", "5"), ("c", "6")):
            self.generate(*common, "--seed", seed, "--text", self.path(prefix + ".txt"),
                          "--vcf", self.path(prefix + ".vcf"), "--map", self.path(prefix + ".tsv"))
        for suffix in (".txt", ".vcf", ".tsv"):
            self.assertEqual(self.read("a" + suffix), self.read("b" + suffix), suffix)
        self.assertNotEqual(self.read("a.txt"), self.read("c.txt"))

        # Past the old capacities: long names, one string of 700 characters a record, positions rising.
        lines = self.read("a.txt").decode().split("\n")
        self.assertEqual(lines[1:3], ["130", "700"])
        positions = [int(x) for x in lines[3].split()]
        self.assertEqual(len(positions), 700)
        self.assertEqual(positions, sorted(set(positions)))
        records = [line.split(" ") for line in lines[4:-1]]
        self.assertEqual(len(records), 130)
        names = list(dict.fromkeys(name for name, _ in records))
        self.assertEqual(names[:3], ["Varanger", "Lofoten", "Vester\u00e5len"])
        self.assertEqual(len(names), 12)
        for _, string in records:
            self.assertEqual(len(string), 700)
            self.assertLessEqual(set(string), set("ACGTRYMWSK1234-."))
        contigs = {line.split("\t")[0] for line in self.read("a.vcf").decode().split("\n") if line[:1] not in ("#", "")}
        self.assertEqual(contigs, {"chr1", "chr2", "chr3"})

    def test_the_program_reads_the_input_and_finds_the_differentiation_of_the_model(self):
        for fst in ("0.03", "0.15"):
            with self.subTest(fst=fst):
                self.generate("--pops", "9", "--sites", "94", "--individuals", "900", "--names", SHORT_NAMES,
                              "--fst", fst, "--outliers", "0", "--seed", "3", "--text", self.path("in.txt"))
                run = subprocess.run([BINARY, "run", self.path("in.txt"), self.path("report.txt"),
                                      "--sites-table", self.path("sites.tsv")], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(self.path("sites.tsv")) as f:
                    theta = [float(row["theta"]) for row in csv.DictReader(f, delimiter="\t")]
                self.assertEqual(len(theta), 94)
                # Theta estimates F; over 94 sites of 900 individuals its mean lies well within a fifth.
                self.assertAlmostEqual(sum(theta) / len(theta), float(fst), delta=0.2 * float(fst))

    def test_the_vcf_holds_the_genotypes_of_the_input_file(self):
        self.generate("--pops", "5", "--sites", "60", "--sizes", "7,30,2,15,11", "--names", SHORT_NAMES,
                      "--missing", "0.15", "--gap-sites", "0.2", "--seed", "9", "--text", self.path("in.txt"),
                      "--vcf", self.path("calls.vcf"), "--map", self.path("map.tsv"))
        run = subprocess.run([BINARY, "import-vcf", self.path("calls.vcf"), "--populations", self.path("map.tsv"),
                              "-o", self.path("imported.txt")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        generated = self.read("in.txt").split(b"\n", 1)
        imported = self.read("imported.txt").split(b"\n", 1)
        self.assertEqual(imported[1], generated[1])  # all but the title
        strings = b"".join(line.split(b" ")[1] for line in generated[1].split(b"\n")[3:-1])
        self.assertTrue(set(strings) & set(b"1234-"), "no gap allele, from the VCF's '*'")


if __name__ == "__main__":
    unittest.main()
