#!/usr/bin/env bash
# Compares every window's theta with vcftools' windowed Weir-Cockerham Fst (WEIGHTED_FST of
# --fst-window-size/--fst-window-step) on a generated VCF, by hand (never a test: vcftools is a
# peer used as a reference here, not a dependency of the program).
#
#   bench/vcftools_windows.sh [--size BP] [--step BP] [--binary ZELVORA] [--work DIR] [GENERATOR OPTIONS...]
#
# tools/make_structured_input.py writes the data set (by default 10 populations, 400
# individuals, 46,000 SNPs on two contigs) as a bgzipped VCF with its map; any further options go
# to the generator (--fst 0.2, --missing 0.1, --sites 5000, ...). vcftools gets one file of
# sample names per population and the window size and step (default 50,000 and 25,000); the
# program reads the VCF itself with --windows SIZE:STEP.
#
# The windows are matched by contig, start and end; every window both define must agree to 4
# decimals (|difference| < 5e-5). Prints the counts and the largest difference; exits 1 on any
# disagreement. Needs vcftools and bgzip (tabix), installed here when missing.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
zelvora=""
work="$here/build/vcftools-windows"
size=50000
step=25000
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --step) step="$2"; shift 2 ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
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
mkdir -p "$work"
python3 "$here/tools/make_structured_input.py" --pops 10 --sites 46000 --individuals 400 --contigs 2 --seed 1 \
  "${extra[@]}" --vcf "$work/calls.vcf.gz" --map "$work/populations.tsv"

# One file of sample names per population, in the map's order.
mkdir -p "$work/populations"
awk -F'\t' '{ if (!($2 in file)) { file[$2] = sprintf("%s/populations/%03d.txt", dir, ++n) } print $1 > file[$2] }' \
  dir="$work" "$work/populations.tsv"
weir=()
for file in "$work"/populations/*.txt; do weir+=(--weir-fst-pop "$file"); done
vcftools --gzvcf "$work/calls.vcf.gz" "${weir[@]}" --fst-window-size "$size" --fst-window-step "$step" \
  --out "$work/vcftools" >"$work/vcftools.log" 2>&1 || { cat "$work/vcftools.log" >&2; exit 1; }

"$zelvora" run "$work/calls.vcf.gz" "$work/report.txt" --populations "$work/populations.tsv" \
  --windows "$size:$step" --windows-table "$work/windows.tsv" 2>"$work/zelvora.log" ||
  { cat "$work/zelvora.log" >&2; exit 1; }

python3 - "$work/vcftools.windowed.weir.fst" "$work/windows.tsv" <<'PY'
import csv
import math
import sys

def number(text):
    try:
        value = float(text)
    except ValueError:  # NA
        return None
    return None if math.isnan(value) else value

with open(sys.argv[1]) as f:
    theirs = {(row["CHROM"], int(row["BIN_START"]), int(row["BIN_END"])): number(row["WEIGHTED_FST"])
              for row in csv.DictReader(f, delimiter="\t")}
with open(sys.argv[2]) as f:
    ours = {(row["chrom"], int(row["start"]), int(row["end"])): number(row["theta"])
            for row in csv.DictReader(f, delimiter="\t")}

both = [(key, theirs[key], ours[key]) for key in theirs
        if key in ours and theirs[key] is not None and ours[key] is not None]
only_vcftools = sorted(key for key in theirs if theirs[key] is not None and ours.get(key) is None)
only_zelvora = sorted(key for key in ours if ours[key] is not None and theirs.get(key) is None)
worst = max(both, key=lambda x: abs(x[1] - x[2]), default=None)
bad = [x for x in both if abs(x[1] - x[2]) >= 5e-5]
print(f"windows: vcftools {len(theirs)}, zelvora {len(ours)}; theta defined by both: {len(both)}; "
      f"by vcftools only: {len(only_vcftools)}; by zelvora only: {len(only_zelvora)}")
for key in (only_vcftools + only_zelvora)[:5]:
    print(f"defined by one only: {key[0]}:{key[1]}-{key[2]}")
if worst:
    (c, s, e), a, b = worst
    print(f"largest difference: {abs(a - b):.3g} at {c}:{s}-{e} (vcftools {a:.6f}, zelvora {b:.6f})")
for (c, s, e), a, b in bad[:10]:
    print(f"differs: {c}:{s}-{e} vcftools {a:.6f} zelvora {b:.6f}")
if bad:
    sys.exit(f"bench: {len(bad)} windows differ in the 4th decimal or before")
print("every window both define agrees to 4 decimals")
PY
