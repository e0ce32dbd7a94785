#!/usr/bin/env bash
# Compares the pairs' Hudson's Fst, the block-jackknife standard errors and the per-site Hudson
# numerators and denominators with plink2 --fst on a generated VCF, by hand (never a test: plink2
# is a peer used as a reference here, not a dependency of the program).
#
#   bench/plink2_uncertainty.sh [--binary ZELVORA] [--work DIR] [--block K] [GENERATOR OPTIONS...]
#
# tools/make_structured_input.py writes the data set (by default 6 populations, 300 individuals,
# 20,000 SNPs on two contigs); plink2 reads the same VCF with the map as a categorical phenotype.
# Per pair: hudson_fst against method=hudson, hudson_fst_se against its blocksize=K SE, theta
# against method=wc and theta_se against its blocksize=K SE, each to 6 significant figures; then,
# on the first two populations alone, every site's hudson_num and hudson_den (zelvora run
# --hudson) against report-variants' fstfrac columns FST_NUMER and FST_DENOM. Pairs whose count
# of informative sites is a multiple of K are shown apart: there the peer counts an empty last
# block and its SE differs from the formula's. Exits 1 on any other disagreement.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
zelvora="$here/build/release/zelvora"
work="$here/build/plink2-uncertainty"
block=100
size=(--pops 6 --sites 20000 --individuals 300 --contigs 2)
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) zelvora="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --block) block="$2"; shift 2 ;;
    *) extra+=("$1"); shift ;;
  esac
done
command -v plink2 > /dev/null || { echo "plink2 is not installed (Debian: plink2)"; exit 2; }
mkdir -p "$work"
cd "$work"
"$here/tools/make_structured_input.py" "${size[@]}" "${extra[@]}" --seed 11 --vcf scan.vcf --map map.tsv > /dev/null
{ printf '#IID\tPOP\n'; cat map.tsv; } > pheno.tsv
"$zelvora" run scan.vcf scan.report --populations map.tsv --pairs-table pairs.tsv --jackknife-block "$block" -q 2> zelvora.log || { cat zelvora.log; exit 1; }
plink2 --vcf scan.vcf --pheno pheno.tsv --fst POP method=hudson blocksize="$block" --out hudson --allow-extra-chr > /dev/null
plink2 --vcf scan.vcf --pheno pheno.tsv --fst POP method=wc blocksize="$block" --out wc --allow-extra-chr > /dev/null
# The first two populations alone, site by site.
first_two="$(cut -f2 map.tsv | awk '!seen[$0]++' | head -2 | paste -sd'|')"
grep -E $'\t'"($first_two)\$" map.tsv > map2.tsv
{ printf '#IID\tPOP\n'; cat map2.tsv; } > pheno2.tsv
cut -f1 map2.tsv > keep2.txt
"$zelvora" run scan.vcf two.report --populations map2.tsv --hudson --sites-table sites2.tsv -q 2> zelvora.log || { cat zelvora.log; exit 1; }
plink2 --vcf scan.vcf --keep keep2.txt --pheno pheno2.tsv --fst POP method=hudson report-variants \
  vcols=chrom,pos,fstfrac --out two --allow-extra-chr > /dev/null
python3 - "$block" <<'PY'
import csv, glob, math, sys
block = int(sys.argv[1])

def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))

def same(a, b):
    return a == b or (a != 0 and abs(a - b) <= 5e-6 * abs(a)) or float(f"{a:.6g}") == float(f"{b:.6g}")

def peer(path, column):
    return {frozenset((r["#POP1"], r["POP2"])): (float(r[column]), float(r["SE"])) for r in rows(path)}

hudson, wc = peer("hudson.fst.summary", "HUDSON_FST"), peer("wc.fst.summary", "WC_FST")
bad = 0
print(f"{'pair':<24} {'n_sites':>7} {'hudson':>10} {'plink2':>10} {'se':>10} {'plink2':>10} "
      f"{'theta':>10} {'plink2':>10} {'se':>10} {'plink2':>10}")
for r in rows("pairs.tsv"):
    key = frozenset((r["population_1"], r["population_2"]))
    h, hse, t, tse = (float(r[c]) for c in ("hudson_fst", "hudson_fst_se", "theta", "theta_se"))
    (ph, phse), (pt, ptse) = hudson[key], wc[key]
    multiple = int(r["n_sites"]) % block == 0
    ok = same(h, ph) and same(t, pt) and (multiple or (same(hse, phse) and same(tse, ptse)))
    bad += not ok
    note = "" if ok else "  DIFFERS"
    note += "  (sites a multiple of K)" if multiple else ""
    name = r["population_1"] + "-" + r["population_2"]
    print(f"{name:<24} {r['n_sites']:>7} {h:>10.6g} {ph:>10.6g} {hse:>10.6g} {phse:>10.6g} "
          f"{t:>10.6g} {pt:>10.6g} {tse:>10.6g} {ptse:>10.6g}{note}")
sites = {(r["chrom"], r["position"]): r for r in rows("sites2.tsv")}
var_path = glob.glob("two.*.fst.var")[0]
compared = worst = 0
for r in rows(var_path):
    chrom = r["#CHROM"] if r["#CHROM"].startswith("chr") else "chr" + r["#CHROM"]
    site = sites.get((chrom, r["POS"]))
    if site is None or site["hudson_den"] in ("NA", "0"):
        continue
    for ours, theirs in ((site["hudson_num"], r["FST_NUMER"]), (site["hudson_den"], r["FST_DENOM"])):
        a, b = float(ours), float(theirs)
        compared += 1
        if not same(a, b) and abs(a - b) > 5e-7:
            bad += 1
            worst = max(worst, abs(a - b))
print(f"per site: {compared} numerators and denominators compared with fstfrac, "
      f"{'all agree' if worst == 0 else f'largest difference {worst:.3g}'}")
# Nothing compared is no agreement.
sys.exit(1 if bad or compared == 0 or not hudson else 0)
PY
