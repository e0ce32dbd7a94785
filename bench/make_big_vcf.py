#!/usr/bin/env python3
"""Writes a large deterministic VCF to standard output, for the import benchmark.

1,649 samples (the most the permutation test holds) and, by default, 100,000 records on one
contig, one every 100 bases: mostly biallelic SNPs, every tenth an indel, a few multi-allelic
SNPs, phased GT only (as in large reference panels). The calls are slices of a pool of random
genotypes taken at random offsets, so the text compresses as real calls do, not as repeats.

    bench/make_big_vcf.py --records 100000 | bgzip -@ 4 > big.vcf.gz
"""
import argparse
import sys


class Lcg:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return (self.state >> 33) % n


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--records", type=int, default=100_000)
    parser.add_argument("--samples", type=int, default=1649)
    parser.add_argument("--seed", type=int, default=3)
    args = parser.parse_args()
    rng = Lcg(args.seed)
    n = args.samples

    # Pools of calls, three characters and a tab each, so that a record's calls are one slice.
    def pool(alleles, weights):
        tokens = [alleles[rng.below(len(alleles))] if rng.below(100) < weights else "0" for _ in range(2 * 64 * n)]
        calls = []
        for k in range(0, len(tokens), 2):
            calls.append("./." if rng.below(200) == 0 else f"{tokens[k]}|{tokens[k + 1]}")
        return "\t".join(calls) + "\t"
    biallelic = [pool("1", w) for w in (5, 20, 45)]
    triallelic = pool("12", 30)
    width = 4 * n - 1  # n calls of three characters with the tabs between them

    out = sys.stdout
    out.write("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%d>\n" % (100 * args.records + 1000))
    out.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
    out.write("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] +
                        [f"S{i:04d}" for i in range(1, n + 1)]) + "\n")
    bases = "ACGT"
    for r in range(args.records):
        pos = 100 * (r + 1) + rng.below(50)
        ref = bases[rng.below(4)]
        alt = bases[(bases.index(ref) + 1 + rng.below(3)) % 4]
        if r % 10 == 9:
            ref, calls = ref + alt, biallelic[0]
            alt = ref[0]
        elif r % 37 == 0:
            alt += "," + bases[(bases.index(ref) + 2) % 4] if alt != bases[(bases.index(ref) + 2) % 4] else ",*"
            calls = triallelic
        else:
            calls = biallelic[rng.below(3)]
        offset = 4 * rng.below(63 * n)
        out.write(f"chr1\t{pos}\t.\t{ref}\t{alt}\t50\tPASS\t.\tGT\t{calls[offset:offset + width]}\n")


if __name__ == "__main__":
    main()
