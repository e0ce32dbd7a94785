#!/usr/bin/python3
"""Calibration of the outlier test (zelvora run --outliers-table), by hand, never a test.

    bench/outliers_calibration.py [--binary ZELVORA] [--work DIR] [--sites N] [--seeds K]

Writes Balding-Nichols data sets with tools/make_structured_input.py (10 populations of 40
individuals, F = 0.05, 2% missing) without outliers and with 1% of sites at F = 0.3, runs the
outlier test on each, and counts the calls: on neutral data the calls per 10,000 scored sites;
with outliers the share of the true outliers found and the share of false calls among the calls.
Which sites were drawn at the larger F is replayed from the generator's own random streams (its
block draws), so the truth needs no extra output. Prints a Markdown table for bench/README.md.
"""
import argparse
import csv
import importlib.machinery
import importlib.util
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(HERE, "tools", "make_structured_input.py")


def generator():
    loader = importlib.machinery.SourceFileLoader("make_structured_input", GENERATOR)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def true_outliers(module, sites, individuals, seed, share):
    """Per site, in site order, whether the generator drew it at --outlier-fst: the first draws of
    each block's stream, as its Model.block_draw takes them (uniform ancestral frequencies)."""
    import numpy as np
    block = max(64, min(module.BLOCK_SITES, (1 << 24) // max(individuals, 1)))
    flags = []
    for b in range((sites + block - 1) // block):
        count = min(block, sites - b * block)
        rng = np.random.default_rng([seed, 1, b])
        module.ancestral_draw(rng, "uniform:0.05:0.95", count)
        flags.extend(bool(f) for f in rng.random(count) < share)
    return flags


def run_case(binary, work, name, arguments, truth):
    text = os.path.join(work, name + ".txt")
    if not os.path.exists(text):
        subprocess.run([sys.executable, GENERATOR, *arguments, "--text", text], check=True,
                       stdout=subprocess.DEVNULL)
    table = os.path.join(work, name + "-outliers.tsv")
    result = subprocess.run([binary, "run", text, os.path.join(work, name + "-report.txt"), "--outliers-table", table],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return {"refused": result.stderr.strip().splitlines()[-1]}
    with open(table) as stream:
        rows = list(csv.DictReader(stream, delimiter="\t"))
    scored = [i for i, row in enumerate(rows) if row["outlier"] != "NA"]
    calls = [i for i in scored if rows[i]["outlier"] == "1"]
    true_scored = [i for i in scored if truth[i]]
    found = [i for i in calls if truth[i]]
    return {"scored": len(scored), "calls": len(calls), "true": len(true_scored), "found": len(found),
            "false": len(calls) - len(found),
            "summary": [line for line in result.stderr.splitlines() if "F-bar" in line][0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(HERE, "build", "release", "zelvora"))
    parser.add_argument("--work", default=os.path.join(HERE, "build", "outliers-bench"))
    parser.add_argument("--sites", type=int, default=50000)
    parser.add_argument("--seeds", type=int, default=3)
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    module = generator()
    print("| Data set | Seed | Sites scored | Calls | True outliers | Found | False calls | Per 10,000 |")
    print("|---|---|---|---|---|---|---|---|")
    for seed in range(1, options.seeds + 1):
        for name, share in (("neutral", "0"), ("outliers", "0.01")):
            arguments = ["--pops", "10", "--sites", str(options.sites), "--individuals", "400", "--fst", "0.05",
                         "--outliers", share, "--outlier-fst", "0.3", "--seed", str(seed)]
            truth = true_outliers(module, options.sites, 400, seed, float(share))
            r = run_case(options.binary, options.work, f"{name}-{seed}", arguments, truth)
            if "refused" in r:
                print(f"| {name} | {seed} | refused: {r['refused']} | | | | | |")
                continue
            per = 10000 * r["false"] / r["scored"]
            print(f"| {name} | {seed} | {r['scored']:,} | {r['calls']:,} | {r['true']:,} | {r['found']:,} "
                  f"| {r['false']:,} ({100 * r['false'] / max(r['calls'], 1):.1f}% of calls) | {per:.2f} |")
            print(f"<!-- {r['summary']} -->", file=sys.stderr)


if __name__ == "__main__":
    main()
