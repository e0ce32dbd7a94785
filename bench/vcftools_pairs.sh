#!/usr/bin/env bash
# Compares every pair's theta of `zelvora run --pairs-table` with the weighted Weir-Cockerham Fst
# of `vcftools --weir-fst-pop A --weir-fst-pop B`, one vcftools run per pair, by hand (never a
# test: vcftools is a peer used as a reference here, not a dependency of the program).
#
#   bench/vcftools_pairs.sh [--binary ZELVORA] [--work DIR] [GENERATOR OPTIONS...]
#
# tools/make_structured_input.py writes the data set (by default 10 populations named after
# Norwegian places, 400 individuals, 46,000 SNPs on two contigs, 2% of the calls missing) as a
# bgzipped VCF with its map; any further options go to the generator (--fst 0.2, --missing 0.1,
# --sites 5000, --pops 6, ...). The program reads the VCF itself, without the permutation test.
#
# Every pair both define must agree to 4 decimals (|difference| < 5e-5). Prints one line per
# pair and the largest difference; exits 1 on any disagreement.
# Needs vcftools and bgzip (tabix), installed here when missing.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
zelvora=""
work="$here/build/vcftools-pairs"
size=(--pops 10 --sites 46000 --individuals 400 --contigs 2)
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) extra+=("$1"); shift ;;
  esac
done

need vcftools vcftools
need bgzip tabix
if [ -z "$zelvora" ]; then
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
rm -rf "$work"
mkdir -p "$work/populations"
python3 "$here/tools/make_structured_input.py" "${size[@]}" --seed 1 "${extra[@]}" \
  --vcf "$work/calls.vcf.gz" --map "$work/populations.tsv"

"$zelvora" run "$work/calls.vcf.gz" "$work/report.txt" --populations "$work/populations.tsv" \
  --pairs-table "$work/pairs.tsv" 2>"$work/zelvora.log" || { cat "$work/zelvora.log" >&2; exit 1; }

# One file of sample names per population; one vcftools run per row of the pairs table.
awk -F'\t' '{ print $1 > (dir "/populations/" $2 ".txt") }' dir="$work" "$work/populations.tsv"
: >"$work/vcftools-pairs.tsv"
tail -n +2 "$work/pairs.tsv" | while IFS=$'\t' read -r first second _; do
  out="$work/vcftools-$first-$second"
  vcftools --gzvcf "$work/calls.vcf.gz" --weir-fst-pop "$work/populations/$first.txt" \
    --weir-fst-pop "$work/populations/$second.txt" --out "$out" >"$out.log" 2>&1 ||
    { cat "$out.log" >&2; exit 1; }
  weighted="$(sed -n 's/^Weir and Cockerham weighted Fst estimate: //p' "$out.log")"
  printf '%s\t%s\t%s\n' "$first" "$second" "${weighted:-NA}" >>"$work/vcftools-pairs.tsv"
done

python3 - "$work/pairs.tsv" "$work/vcftools-pairs.tsv" <<'PYEOF'
import csv
import math
import sys

def number(text):
    try:
        value = float(text)
    except ValueError:  # NA, -nan
        return None
    return None if math.isnan(value) else value

with open(sys.argv[1]) as f:
    ours = {(r["population_1"], r["population_2"]): number(r["theta"]) for r in csv.DictReader(f, delimiter="\t")}
with open(sys.argv[2]) as f:
    theirs = {(a, b): number(v) for a, b, v in csv.reader(f, delimiter="\t")}
worst = 0.0
bad = []
for pair, value in theirs.items():
    mine = ours[pair]
    difference = None if value is None or mine is None else abs(value - mine)
    shown = "NA" if difference is None else f"{difference:.2g}"
    print(f"{pair[0]}\t{pair[1]}\tvcftools {value}\tzelvora {mine}\tdifference {shown}")
    if difference is None:
        if (value is None) != (mine is None):
            bad.append(pair)
        continue
    worst = max(worst, difference)
    if difference >= 5e-5:
        bad.append(pair)
print(f"pairs: {len(theirs)}; largest difference {worst:.2g}")
if bad:
    sys.exit(f"bench: {len(bad)} pairs differ in the 4th decimal or before")
print("every pair agrees to 4 decimals (vcftools prints 5 significant digits)")
PYEOF
