#!/usr/bin/env bash
# Compares every site's theta with vcftools --weir-fst-pop on a generated VCF, by hand (never a
# test: vcftools is a peer used as a reference here, not a dependency of the program).
#
#   bench/vcftools_theta.sh [--classic] [--binary ZELVORA] [--work DIR] [GENERATOR OPTIONS...]
#
# tools/make_structured_input.py writes the data set (by default 10 populations named after
# Norwegian places, 400 individuals, 46,000 SNPs on two contigs) as a bgzipped VCF with its map
# and as an input file with the same genotypes; any further options go to the generator
# (--fst 0.2, --missing 0.1, --sites 5000, ...). vcftools gets one file of sample names per
# population. The program reads the VCF itself (zelvora run CALLS.vcf.gz --populations MAP) when
# it can; until then it reads the input file of the same data, which is said on the first line.
# --classic makes a data set within the old capacities (9 populations with 5-byte names, 94
# sites, 1,649 individuals, one contig) so that the comparison runs with any version.
#
# The sites are matched by contig and position (by their order where the table has no contig
# column); every site where both define theta must agree to 4 decimals (|difference| < 5e-5).
# Prints the counts and the largest difference; exits 1 on any disagreement.
# Needs vcftools and bgzip (tabix), installed here when missing.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
zelvora=""
work="$here/build/vcftools-theta"
size=(--pops 10 --sites 46000 --individuals 400 --contigs 2)
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --classic) size=(--pops 9 --sites 94 --individuals 1649 --contigs 1 --names Alta,Tana,Rana,Hamar,Bodo,Moss,Lom,Voss,Mo)
               work="$here/build/vcftools-theta-classic"; shift ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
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
python3 "$here/tools/make_structured_input.py" "${size[@]}" --seed 1 "${extra[@]}" \
  --vcf "$work/calls.vcf.gz" --map "$work/populations.tsv" --text "$work/calls.txt"

# One file of sample names per population, in the map's order.
mkdir -p "$work/populations"
awk -F'\t' '{ if (!($2 in file)) { file[$2] = sprintf("%s/populations/%03d.txt", dir, ++n) } print $1 > file[$2] }' \
  dir="$work" "$work/populations.tsv"
weir=()
for file in "$work"/populations/*.txt; do weir+=(--weir-fst-pop "$file"); done
vcftools --gzvcf "$work/calls.vcf.gz" "${weir[@]}" --out "$work/vcftools" >"$work/vcftools.log" 2>&1 ||
  { cat "$work/vcftools.log" >&2; exit 1; }

if "$zelvora" run --help 2>/dev/null | grep -q -- '--populations'; then
  echo "zelvora reads the VCF: zelvora run calls.vcf.gz --populations populations.tsv"
  "$zelvora" run "$work/calls.vcf.gz" "$work/report.txt" --populations "$work/populations.tsv" \
    --sites-table "$work/sites.tsv" 2>"$work/zelvora.log" || { cat "$work/zelvora.log" >&2; exit 1; }
else
  echo "zelvora cannot read VCF in 'zelvora run' yet: it reads the input file of the same genotypes"
  if ! "$zelvora" run "$work/calls.txt" "$work/report.txt" --sites-table "$work/sites.tsv" 2>"$work/zelvora.log"; then
    echo "bench: skipped, zelvora refuses this input: $(grep -m1 . "$work/zelvora.log")" >&2
    echo "bench: --classic makes one within the old capacities" >&2
    exit 0
  fi
fi

python3 - "$work/vcftools.weir.fst" "$work/sites.tsv" <<'EOF'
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
    theirs = [(row["CHROM"], int(row["POS"]), number(row["WEIR_AND_COCKERHAM_FST"]))
              for row in csv.DictReader(f, delimiter="\t")]
with open(sys.argv[2]) as f:
    rows = list(csv.DictReader(f, delimiter="\t"))
if rows and "chrom" in rows[0]:
    ours = {(row["chrom"], int(row["position"])): number(row["theta"]) for row in rows}
    pairs = [(key[0], key[1], value, ours.get((key[0], key[1]), "absent")) for *key, value in theirs]
else:  # the input file: the same sites in the same order, positions running on past each contig
    if len(rows) != len(theirs):
        sys.exit(f"bench: {len(rows)} sites in the table, {len(theirs)} in vcftools' output")
    pairs = [(chrom, pos, value, number(row["theta"])) for (chrom, pos, value), row in zip(theirs, rows)]

both = [(c, p, a, b) for c, p, a, b in pairs if a is not None and b is not None and b != "absent"]
only_vcftools = sum(1 for _, _, a, b in pairs if a is not None and (b is None or b == "absent"))
only_zelvora = sum(1 for _, _, a, b in pairs if a is None and b is not None and b != "absent")
absent = sum(1 for *_, b in pairs if b == "absent")
worst = max(both, key=lambda x: abs(x[2] - x[3]), default=None)
bad = [x for x in both if abs(x[2] - x[3]) >= 5e-5]
print(f"sites: {len(pairs)}; theta defined by both: {len(both)}; by vcftools only: {only_vcftools}; "
      f"by zelvora only: {only_zelvora}; not in zelvora's table: {absent}")
if worst:
    print(f"largest difference: {abs(worst[2] - worst[3]):.3g} at {worst[0]}:{worst[1]} "
          f"(vcftools {worst[2]:.6f}, zelvora {worst[3]:.6f})")
for c, p, a, b in bad[:10]:
    print(f"differs: {c}:{p} vcftools {a:.6f} zelvora {b:.6f}")
if bad:
    sys.exit(f"bench: {len(bad)} sites differ in the 4th decimal or before")
print("every site both define agrees to 4 decimals")
EOF
