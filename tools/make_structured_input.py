#!/usr/bin/env python3
"""Writes large, structured, deterministic data sets: an input file, a VCF and its population map.

The populations follow the Balding-Nichols model: at each site an ancestral frequency p is drawn
(--ancestral), and each population's frequency of the second allele from
Beta(p(1-F)/F, (1-p)(1-F)/F), so that F (--fst) is the expected differentiation of every
population from the ancestral one. A share of sites (--outliers) is drawn with a larger F
(--outlier-fst), as loci under divergent selection would be, so that a genome scan has
something to find. Individuals are diploid draws from their population's frequency (Hardy-Weinberg);
a genotype is missing at the rate --missing; at a share of sites (--gap-sites) the second allele
is a gap (in the VCF the spanning deletion '*').

    tools/make_structured_input.py --pops 10 --sites 46000 --individuals 400 --contigs 2 \\
        --text big.txt --vcf big.vcf.gz --map big-populations.tsv

The sites lie on --contigs contigs (chr1, chr2, ...). The input file has integer positions only,
so there each contig's positions follow the last contig's end (its length in the VCF header);
with one contig they are the VCF's POS. Both files hold the same genotypes, population by
population in the map's order, so the input file and `zelvora import-vcf` of the VCF agree.

The same arguments and seed give the same bytes (with the same numpy: numpy keeps its random
streams, not always its distributions, from one version to the next). The draws are made per
block of sites, so the text and the VCF are written block by block, in bounded memory, at
some 5 x 10^7 genotypes a second (10^6 sites of 1,000 individuals in 20 s). Needs numpy
(Debian: python3-numpy, which matplotlib brings); when the Python that runs the script has
none, it starts /usr/bin/python3 instead. A bgzipped VCF needs bgzip (Debian: tabix).
"""
import argparse
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:  # a pyenv or venv Python first on PATH: Debian's has numpy
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3" \
            and not os.environ.get("ZELVORA_GENERATOR_REEXEC"):
        os.environ["ZELVORA_GENERATOR_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("make_structured_input: needs numpy (Debian: sudo apt-get install python3-numpy)")

# Real places along the Norwegian coast and valleys, in ASCII; --utf8-names spells them as written.
PLACES = ["Varanger", "Lofoten", "Vesteralen", "Senja", "Helgeland", "Trondheimsfjorden", "Romsdal",
          "Sognefjorden", "Hardanger", "Jaeren", "Lindesnes", "Telemark", "Hallingdal",
          "Gudbrandsdalen", "Osterdalen", "Valdres", "Namdalen", "Saltfjellet", "Ofoten", "Porsanger",
          "Tanafjorden", "Altafjorden", "Karasjok", "Kautokeino", "Nordkapp", "Hammerfest",
          "Batsfjord", "Vardo", "Sulitjelma", "Ranfjorden"]
UTF8_SPELLING = {"Vesteralen": "Vester\u00e5len", "Jaeren": "J\u00e6ren", "Osterdalen": "\u00d8sterdalen",
                 "Batsfjord": "B\u00e5tsfjord", "Vardo": "Vard\u00f8"}
BASES = "ACGT"
# Genotype character of each unordered pair of alleles ('-' is the gap).
PAIR_CODE = {}
for first, second, code in [("A", "G", "R"), ("C", "T", "Y"), ("A", "C", "M"), ("A", "T", "W"), ("C", "G", "S"),
                            ("G", "T", "K"), ("A", "-", "1"), ("C", "-", "2"), ("G", "-", "3"), ("T", "-", "4")]:
    PAIR_CODE[(first, second)] = PAIR_CODE[(second, first)] = code
for allele in BASES + "-":
    PAIR_CODE[(allele, allele)] = allele
# The draws are made in blocks of this many sites (fewer when there are very many individuals).
BLOCK_SITES = 4096
# The frequency thresholds and the draws are 16-bit: 1/65536 is far below any sampling error.
SCALE = 65536


def population_names(args):
    if args.names:
        names = args.names.split(",")[:args.pops]
        if len(names) < args.pops:
            sys.exit(f"make_structured_input: --names gives {len(names)} names for {args.pops} populations")
        # A name is one word of the input file, and a name repeated next to itself would merge
        # two populations into one run of records.
        if any(not name or any(c.isspace() for c in name) for name in names) or len(set(names)) < len(names):
            sys.exit("make_structured_input: --names needs distinct names without blanks")
        return names
    places = [UTF8_SPELLING.get(p, p) if args.utf8_names else p for p in PLACES]
    # Past the list, the places come round again with a number: Varanger-2, Lofoten-2, ...
    return [places[p % len(places)] + (f"-{p // len(places) + 1}" if p >= len(places) else "")
            for p in range(args.pops)]


def population_sizes(args):
    if args.sizes:
        sizes = [int(x) for x in args.sizes.split(",")]
        if len(sizes) != args.pops or min(sizes) < 1:
            sys.exit("make_structured_input: --sizes needs one size of at least 1 per population")
        return sizes
    sizes = [args.individuals // args.pops] * args.pops
    for p in range(args.individuals - sum(sizes)):
        sizes[p] += 1
    return sizes


def ancestral_draw(rng, distribution, n):
    kind, _, rest = distribution.partition(":")
    values = [float(x) for x in rest.split(":")] if rest else []
    if kind == "uniform":
        low, high = values if values else (0.05, 0.95)
        return rng.uniform(low, high, n)
    if kind == "beta":  # e.g. beta:0.5:0.5, many rare variants, as in real SNP sets
        a, b = values
        return np.clip(rng.beta(a, b, n), 0.01, 0.99)
    if kind == "fixed":
        return np.full(n, values[0])
    sys.exit(f"make_structured_input: --ancestral {distribution}: uniform[:LO:HI], beta:A:B or fixed:P")


def contig_layout(args, position_rng):
    """Per site its contig (from 0) and its POS there; the length of each contig."""
    per_contig = [args.sites // args.contigs] * args.contigs
    for c in range(args.sites - sum(per_contig)):
        per_contig[c] += 1
    contig_of, positions, lengths = [], [], []
    for c, n in enumerate(per_contig):
        # On average one SNP every --spacing bases, never two at one position.
        gaps = 1 + position_rng.integers(0, 2 * args.spacing - 1, n)
        pos = np.cumsum(gaps)
        contig_of.append(np.full(n, c, dtype=np.int32))
        positions.append(pos)
        lengths.append(int(pos[-1]) + args.spacing if n else args.spacing)
    return np.concatenate(contig_of), np.concatenate(positions), lengths


class Model:
    """The sites' alleles and population frequencies, and the genotypes drawn block by block."""

    def __init__(self, args):
        self.args = args
        self.sizes = population_sizes(args)
        self.names = population_names(args)
        self.n = sum(self.sizes)
        self.population_of = np.repeat(np.arange(args.pops), self.sizes)
        self.block = max(64, min(BLOCK_SITES, (1 << 24) // max(self.n, 1)))
        layout_rng = np.random.default_rng([args.seed, 0])
        self.contig_of, self.positions, self.lengths = contig_layout(args, layout_rng)

    def block_draw(self, b):
        """Genotype characters (individuals x sites) and the alleles of block b's sites."""
        args = self.args
        first = b * self.block
        count = min(self.block, args.sites - first)
        rng = np.random.default_rng([args.seed, 1, b])
        ancestral = ancestral_draw(rng, args.ancestral, count)
        fst = np.where(rng.random(count) < args.outliers, args.outlier_fst, args.fst)
        scale = (1 - fst) / fst
        # Per population and site, the frequency of the second allele.
        freq = rng.beta(ancestral * scale, (1 - ancestral) * scale, (args.pops, count))
        reference = rng.integers(0, 4, count)
        alternative = (reference + rng.integers(1, 4, count)) % 4
        gap = rng.random(count) < args.gap_sites
        threshold = (freq * SCALE).astype(np.uint32)[self.population_of]  # individuals x sites
        draws = rng.integers(0, SCALE, (3, self.n, count), dtype=np.uint32)
        copies = (draws[0] < threshold).astype(np.uint8) + (draws[1] < threshold)
        missing = draws[2] < int(args.missing * SCALE)
        copies[missing] = 3
        return copies, reference, alternative, gap

    def blocks(self):
        return (self.args.sites + self.block - 1) // self.block


def site_codes(reference, alternative, gap):
    """Per site the characters of 0, 1 and 2 copies of the second allele and of a missing call."""
    table = np.empty((len(reference), 4), dtype=np.uint8)
    for s, (r, a, g) in enumerate(zip(reference, alternative, gap)):
        ref, alt = BASES[r], "-" if g else BASES[a]
        table[s] = [ord(PAIR_CODE[(ref, ref)]), ord(PAIR_CODE[(ref, alt)]), ord(PAIR_CODE[(alt, alt)]), ord(".")]
    return table


def title_of(args):
    if args.title is not None:
        return args.title
    return (f"Balding-Nichols F={args.fst:g}: {args.pops} populations, {args.sites} sites, "
            f"{args.individuals} individuals, seed {args.seed}")[:97]


def text_positions(model):
    offsets = np.concatenate([[0], np.cumsum(model.lengths)[:-1]]).astype(np.int64)
    return model.positions + offsets[model.contig_of]


def write_text(model, path):
    """The input file, through a memory map: each record's line has a known place and length."""
    args = model.args
    header = [title_of(model.args), str(model.n), str(args.sites)]
    # The positions on one line, as zelvora import-vcf writes them.
    header.append(" ".join(str(x) for x in text_positions(model)))
    head = ("\n".join(header) + "\n").encode()
    names = [name.encode() for name in model.names]
    size = len(head) + sum(size * (len(name) + 1 + args.sites + 1) for name, size in zip(names, model.sizes))
    with open(path, "wb") as out:
        out.truncate(size)
    text = np.memmap(path, dtype=np.uint8, mode="r+", shape=(size,))
    text[:len(head)] = np.frombuffer(head, dtype=np.uint8)
    # Per population its records as rows of one strided block: name, blank, string, line end.
    rows, offset, first = [], len(head), 0
    for name, count in zip(names, model.sizes):
        width = len(name) + 1 + args.sites + 1
        block = text[offset:offset + count * width].reshape(count, width)
        block[:, :len(name)] = np.frombuffer(name, dtype=np.uint8)
        block[:, len(name)] = ord(" ")
        block[:, -1] = ord("\n")
        rows.append((block[:, len(name) + 1:len(name) + 1 + args.sites], first, first + count))
        offset += count * width
        first += count
    for b in range(model.blocks()):
        copies, reference, alternative, gap = model.block_draw(b)
        codes = site_codes(reference, alternative, gap)
        chars = codes[np.arange(copies.shape[1]), copies]  # individuals x sites
        start = b * model.block
        for strings, low, high in rows:
            strings[:, start:start + copies.shape[1]] = chars[low:high]
    text.flush()
    del text


CALLS = np.frombuffer(b"0/0\t0/1\t1/1\t./.\t", dtype=np.uint8).reshape(4, 4)


def vcf_header(model):
    args = model.args
    lines = ["##fileformat=VCFv4.2", "##source=tools/make_structured_input.py"]
    lines += [f"##contig=<ID=chr{c + 1},length={length}>" for c, length in enumerate(model.lengths)]
    lines += ['##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
              "\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] + samples(model))]
    return ("\n".join(lines) + "\n").encode()


def samples(model):
    return [f"{name}_{i:04d}" for name, size in zip(model.names, model.sizes) for i in range(1, size + 1)]


def write_vcf(model, path, threads):
    """The VCF, bgzipped through bgzip when the name ends in .gz."""
    with open(path, "wb") as out:
        writer = None
        if path.endswith(".gz"):
            try:
                writer = subprocess.Popen(["bgzip", "-c", "-@", str(threads)], stdin=subprocess.PIPE, stdout=out)
            except FileNotFoundError:
                sys.exit("make_structured_input: a .gz VCF needs bgzip (Debian: sudo apt-get install tabix)")
            sink = writer.stdin
        else:
            sink = out
        sink.write(vcf_header(model))
        for b in range(model.blocks()):
            copies, reference, alternative, gap = model.block_draw(b)
            calls = CALLS[copies.T]  # sites x individuals x 4 bytes
            calls[:, -1, 3] = ord("\n")
            start = b * model.block
            lines = []
            for s in range(copies.shape[1]):
                site = start + s
                alt = "*" if gap[s] else BASES[alternative[s]]
                lines.append(f"chr{model.contig_of[site] + 1}\t{model.positions[site]}\t.\t{BASES[reference[s]]}\t"
                             f"{alt}\t.\tPASS\t.\tGT\t".encode())
                lines.append(calls[s].tobytes())
            sink.write(b"".join(lines))
        if writer:
            writer.stdin.close()
            if writer.wait() != 0:
                sys.exit("make_structured_input: bgzip failed")


def write_map(model, path):
    names = [name for name, size in zip(model.names, model.sizes) for _ in range(size)]
    with open(path, "w", encoding="utf-8") as out:
        out.write("".join(f"{sample}\t{name}\n" for sample, name in zip(samples(model), names)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pops", type=int, default=10, help="number of populations (default 10)")
    parser.add_argument("--sites", type=int, default=1000, help="number of sites (default 1000)")
    parser.add_argument("--individuals", type=int, default=400,
                        help="number of individuals, shared out evenly (default 400)")
    parser.add_argument("--sizes", help="the individuals of each population instead, e.g. 40,25,60")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--fst", type=float, default=0.05, help="F of the Balding-Nichols model (default 0.05)")
    parser.add_argument("--outliers", type=float, default=0.01,
                        help="share of sites drawn with --outlier-fst instead (default 0.01)")
    parser.add_argument("--outlier-fst", type=float, default=0.3)
    parser.add_argument("--ancestral", default="uniform:0.05:0.95",
                        help="ancestral frequency: uniform[:LO:HI], beta:A:B or fixed:P (default uniform:0.05:0.95)")
    parser.add_argument("--missing", type=float, default=0.02, help="share of missing genotypes (default 0.02)")
    parser.add_argument("--gap-sites", type=float, default=0.0, help="share of sites whose second allele is a gap")
    parser.add_argument("--contigs", type=int, default=1, help="contigs the sites are spread over (default 1)")
    parser.add_argument("--spacing", type=int, default=200, help="mean bases between sites (default 200)")
    parser.add_argument("--names", help="comma-separated population names instead of the places")
    parser.add_argument("--utf8-names", action="store_true", help="the places spelled as written (Vester\u00e5len)")
    parser.add_argument("--title", help="title line of the input file (default: the model's parameters)")
    parser.add_argument("--text", metavar="FILE", help="write the input file")
    parser.add_argument("--vcf", metavar="FILE", help="write the VCF (bgzipped when FILE ends in .gz)")
    parser.add_argument("--map", metavar="FILE", help="write the population map (sample<TAB>population)")
    parser.add_argument("--threads", type=int, default=4, help="bgzip threads (default 4)")
    args = parser.parse_args()
    if not (args.text or args.vcf or args.map):
        parser.error("nothing to write: give --text, --vcf and/or --map")
    if args.pops < 1 or args.sites < 1 or args.contigs < 1 or args.contigs > args.sites or args.spacing < 1:
        parser.error("needs at least one population, one site per contig and a spacing of at least 1")
    if not args.sizes and args.individuals < args.pops:
        parser.error("needs at least one individual per population")
    if not (0 < args.fst < 1 and 0 < args.outlier_fst < 1 and 0 <= args.missing <= 1):
        parser.error("F must lie strictly between 0 and 1, --missing between 0 and 1")
    if args.sizes:
        args.individuals = sum(int(x) for x in args.sizes.split(","))
    model = Model(args)
    if args.text:
        write_text(model, args.text)
    if args.vcf:
        write_vcf(model, args.vcf, args.threads)
    if args.map:
        write_map(model, args.map)


if __name__ == "__main__":
    main()
