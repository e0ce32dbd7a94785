#!/usr/bin/env python3
"""Writes a deterministic, realistic Zelvora input file to standard output.

Each population gets its own allele frequencies, drawn around a shared
ancestral frequency so that some sites differ strongly and others hardly at
all; individuals are diploid draws from their population. A share of sites
carries a third allele or a gap, and a few genotypes are missing.

    tools/make_example.py --pops 5 --sites 40 --individuals 150 --seed 7 > examples/five-lakes.txt
"""
import argparse
import sys

NAMES = ["North", "South", "East", "West", "Delta", "Bay", "Reef", "Fjord", "Cove"]
ALLELES = "ACGT-"
# Genotype character of each unordered pair of alleles.
CODE = {}
for a, b, ch in [("A", "A", "A"), ("C", "C", "C"), ("G", "G", "G"), ("T", "T", "T"), ("A", "G", "R"),
                 ("C", "T", "Y"), ("A", "C", "M"), ("A", "T", "W"), ("C", "G", "S"), ("G", "T", "K"),
                 ("A", "-", "1"), ("C", "-", "2"), ("G", "-", "3"), ("T", "-", "4"), ("-", "-", "-")]:
    CODE[(a, b)] = CODE[(b, a)] = ch


class Lcg:
    """A small fixed generator, so the same seed gives the same file on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def uniform(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return (self.state >> 11) / float(1 << 53)

    def below(self, n):
        return min(int(self.uniform() * n), n - 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pops", type=int, default=5)
    parser.add_argument("--sites", type=int, default=40)
    parser.add_argument("--individuals", type=int, default=150)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--missing", type=float, default=0.03, help="share of missing genotypes")
    parser.add_argument("--title", default=None)
    args = parser.parse_args()
    if not 1 <= args.pops <= len(NAMES) or not 0 <= args.sites <= 94 or args.individuals < args.pops:
        sys.exit("make_example: 1-9 populations, 0-94 sites, at least one individual per population")

    rng = Lcg(args.seed)
    sizes = [args.individuals // args.pops] * args.pops
    for i in range(args.individuals - sum(sizes)):
        sizes[i] += 1

    # Per site: the alleles in play and each population's frequency of the first one.
    sites = []
    for _ in range(args.sites):
        first, second = rng.below(4), rng.below(4)
        while second == first:
            second = rng.below(4)
        alleles = [ALLELES[first], ALLELES[second]]
        if rng.uniform() < 0.15:
            third = next(k for k in range(4) if k not in (first, second))
            alleles.append("-" if rng.uniform() < 0.5 else ALLELES[third])
        ancestral = 0.1 + 0.8 * rng.uniform()
        spread = 0.02 + 0.35 * rng.uniform() ** 2
        per_pop = []
        for _ in range(args.pops):
            p = min(max(ancestral + spread * (2 * rng.uniform() - 1), 0.0), 1.0)
            rest = 1.0 - p
            weights = [p] + ([rest] if len(alleles) == 2 else [rest * 0.7, rest * 0.3])
            per_pop.append(weights)
        sites.append((alleles, per_pop))

    def draw(alleles, weights):
        u, acc = rng.uniform(), 0.0
        for allele, w in zip(alleles, weights):
            acc += w
            if u < acc:
                return allele
        return alleles[-1]

    title = args.title or f"Simulated data: {args.pops} populations, {args.sites} sites, seed {args.seed}"
    out = [title, str(args.individuals), str(args.sites)]
    positions, pos = [], 0
    for _ in range(args.sites):
        pos += 1 + rng.below(60)
        positions.append(str(pos))
    for start in range(0, len(positions), 12):
        out.append(" ".join(positions[start:start + 12]))
    for pop, size in enumerate(sizes):
        for _ in range(size):
            genotype = []
            for alleles, per_pop in sites:
                if rng.uniform() < args.missing:
                    genotype.append(".")
                else:
                    genotype.append(CODE[(draw(alleles, per_pop[pop]), draw(alleles, per_pop[pop]))])
            out.append(f"{NAMES[pop]} {''.join(genotype)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
