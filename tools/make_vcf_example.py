#!/usr/bin/env python3
"""Writes a deterministic, realistic VCF with a population map, for zelvora import-vcf.

Four lake populations of Arctic char and two outgroup fish not in the map, called on two
contigs: mostly biallelic SNPs, some multi-allelic ones, indels with the spanning-deletion
allele '*' at SNPs they overlap, an MNP and a symbolic deletion now and then, a phased stretch,
a few missing and half-missing calls. Each population has its own allele frequencies around a
shared ancestral one, so that some sites differ strongly between lakes and others hardly at all.

    tools/make_vcf_example.py examples/char-lakes

writes examples/char-lakes.vcf.gz (bgzipped), its index examples/char-lakes.vcf.gz.tbi and the
map examples/char-lakes-populations.tsv. Needs bgzip and tabix (Debian package tabix). With
--plain the VCF text goes to standard output and nothing else is written.
"""
import argparse
import subprocess
import sys

from make_example import Lcg  # the same fixed generator, beside this script

POPULATIONS = [("Loch", "LOC", 12), ("Tarn", "TRN", 10), ("Mere", "MER", 12), ("Fjell", "FJL", 8)]
OUTGROUP = ["OUT01", "OUT02"]
CONTIGS = [("chr7", 400_000, 520), ("chr12", 300_000, 380)]  # name, length, records
BASES = "ACGT"


def draw(rng, weights):
    u, acc = rng.uniform(), 0.0
    for k, w in enumerate(weights):
        acc += w
        if u < acc:
            return k
    return len(weights) - 1


def population_weights(rng, n_alleles):
    """Per population, frequencies of the record's alleles around a shared ancestral set."""
    ancestral = [0.2 + rng.uniform() for _ in range(n_alleles)]
    ancestral[0] += 1.5  # REF is usually the common allele
    spread = 0.05 + 2.0 * rng.uniform() ** 3  # most sites alike, a few strongly apart
    per_pop = []
    for _ in POPULATIONS + [("out", "", 0)]:
        w = [max(a * (1 + spread * (2 * rng.uniform() - 1)), 0.01) for a in ancestral]
        total = sum(w)
        per_pop.append([x / total for x in w])
    return per_pop


def call(rng, weights, phased, ploidy=2):
    u = rng.uniform()
    if u < 0.03:
        return "./." if rng.uniform() < 0.8 else "."
    alleles = [str(draw(rng, weights)) for _ in range(ploidy)]
    if u < 0.035:
        alleles[rng.below(ploidy)] = "."  # half-missing
    return ("|" if phased else "/").join(alleles)


def samples():
    names = []
    for _, prefix, size in POPULATIONS:
        names += [f"{prefix}{i:02d}" for i in range(1, size + 1)]
    return names + OUTGROUP


def population_of(index):
    for p, (_, _, size) in enumerate(POPULATIONS):
        if index < size:
            return p
        index -= size
    return len(POPULATIONS)  # the outgroup


def records(rng):
    names = samples()
    lines = []
    for contig, length, n_records in CONTIGS:
        pos, star_until = 0, 0
        phased_from = length // 3
        for _ in range(n_records):
            pos += 1 + rng.below(2 * length // n_records)
            ref = BASES[rng.below(4)]
            others = [b for b in BASES if b != ref]
            kind = rng.uniform()
            if kind < 0.08:  # deletion: the SNPs it overlaps get '*'
                size = 1 + rng.below(6)
                ref_seq = ref + "".join(BASES[rng.below(4)] for _ in range(size))
                alts = [ref]
                ref = ref_seq
                star_until = pos + size
            elif kind < 0.12:  # insertion
                alts = [ref + "".join(BASES[rng.below(4)] for _ in range(1 + rng.below(4)))]
            elif kind < 0.13:  # MNP
                ref = ref + BASES[rng.below(4)]
                alts = [others[0] + others[1]]
            elif kind < 0.135:  # symbolic structural variant
                alts = ["<DEL>"]
            elif kind < 0.20:  # multi-allelic SNP
                alts = others[:2]
            elif kind < 0.22:  # monomorphic in this sample set: ALT '.'
                alts = ["."]
            else:
                alts = [others[rng.below(3)]]
            if pos <= star_until and len(ref) == 1 and alts != ["."]:
                alts = alts + ["*"]
            n_alleles = 1 + (0 if alts == ["."] else len(alts))
            weights = population_weights(rng, n_alleles)
            phased = phased_from <= pos < phased_from + length // 6
            calls, depths = [], []
            for i in range(len(names)):
                calls.append(call(rng, weights[population_of(i)], phased))
                depths.append(str(4 + rng.below(30)))
            info = f"DP={sum(int(d) for d in depths)}"
            fields = [contig, str(pos), ".", ref, ",".join(alts), str(20 + rng.below(80)), "PASS", info, "GT:DP"]
            lines.append("\t".join(fields + [f"{c}:{d}" for c, d in zip(calls, depths)]))
    return lines


def vcf_text(seed):
    rng = Lcg(seed)
    header = ["##fileformat=VCFv4.2", "##source=tools/make_vcf_example.py"]
    header += [f"##contig=<ID={name},length={length}>" for name, length, _ in CONTIGS]
    header += ['##INFO=<ID=DP,Number=1,Type=Integer,Description="Total depth">',
               '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
               '##FORMAT=<ID=DP,Number=1,Type=Integer,Description="Read depth">',
               '##ALT=<ID=DEL,Description="Deletion">',
               "\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] + samples())]
    return "\n".join(header + records(rng)) + "\n"


def map_text():
    lines = ["# sample\tpopulation (the outgroup fish are left out)"]
    index = 0
    for population, _, size in POPULATIONS:
        lines += [f"{name}\t{population}" for name in samples()[index:index + size]]
        index += size
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("prefix", nargs="?", default="examples/char-lakes")
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--plain", action="store_true", help="VCF text on standard output only")
    args = parser.parse_args()
    text = vcf_text(args.seed)
    if args.plain:
        sys.stdout.write(text)
        return
    vcf = args.prefix + ".vcf.gz"
    with open(vcf, "wb") as out:
        subprocess.run(["bgzip", "-c"], input=text.encode(), stdout=out, check=True)
    subprocess.run(["tabix", "-f", "-p", "vcf", vcf], check=True)
    with open(args.prefix + "-populations.tsv", "w") as out:
        out.write(map_text())
    print(f"make_vcf_example: wrote {vcf}, {vcf}.tbi and {args.prefix}-populations.tsv")


if __name__ == "__main__":
    main()
