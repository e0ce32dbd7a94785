#!/usr/bin/env bash
# Times zelvora import-vcf against bcftools view on the same region of the same large VCF, in
# one sitting: once through the index, once on the same file without one (streamed).
#
#   bench/vcf_import.sh [--runs N] [--records N] [--work DIR]
#
# The VCF (1,649 samples, 100,000 records by default, about 55 MB bgzipped) is written by
# bench/make_big_vcf.py into the work folder (build/vcf-bench by default) the first time and
# kept there. Needs bgzip and tabix (package tabix) and, for the comparison only, bcftools.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7
records=100000
work=build/vcf-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --records) records="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "usage: bench/vcf_import.sh [--runs N] [--records N] [--work DIR]" >&2; exit 2 ;;
  esac
done

for tool in bgzip tabix bcftools; do
  if ! command -v "$tool" >/dev/null; then
    echo "vcf_import: $tool is needed for this benchmark (not for the build or the tests):" \
         "sudo apt-get install $( [ "$tool" = bcftools ] && echo bcftools || echo tabix )" >&2
    exit 1
  fi
done

cmake --workflow --preset release >/dev/null
zelvora=build/release/zelvora
mkdir -p "$work"
vcf="$work/big-$records.vcf.gz"
bare="$work/big-$records-no-index.vcf.gz"
if [ ! -s "$vcf.tbi" ]; then
  echo "vcf_import: writing $vcf ($records records, 1649 samples)"
  python3 bench/make_big_vcf.py --records "$records" | bgzip -@ 4 > "$vcf.part"
  mv "$vcf.part" "$vcf"
  tabix -f -p vcf "$vcf"
fi
ln -f "$vcf" "$bare"  # the same bytes under a name with no index beside it
map="$work/populations.tsv"
bcftools query -l "$vcf" | awk '{ printf "%s\tP%d\n", $1, (NR - 1) % 9 + 1 }' > "$map"

# 94 records lie in these 9,400 bases; less the indels (every tenth record) 84 SNPs, within the
# 94 sites an input holds.
middle=$(( records / 2 * 100 ))
region="chr1:$(( middle + 1 ))-$(( middle + 9400 ))"

seconds() { # runs the command once, prints its wall time
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns=$(( end - start )) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
cases=(zelvora-index bcftools-index zelvora-stream bcftools-stream)
for run in $(seq "$runs"); do  # interleaved, so that both see the same machine
  times[zelvora-index]+="$(seconds "$zelvora" import-vcf "$vcf" --populations "$map" -o "$work/indexed.txt" --region "$region") "
  times[bcftools-index]+="$(seconds bcftools view -r "$region" "$vcf" -o /dev/null) "
  times[zelvora-stream]+="$(seconds "$zelvora" import-vcf "$bare" --populations "$map" -o "$work/streamed.txt" --region "$region") "
  times[bcftools-stream]+="$(seconds bcftools view -t "$region" "$bare" -o /dev/null) "
done

sites=$(sed -n 3p "$work/indexed.txt")
snps=$(bcftools view -H -v snps -r "$region" "$vcf" | wc -l)
if [ "$sites" != "$snps" ] || ! cmp -s <(tail -n +2 "$work/indexed.txt") <(tail -n +2 "$work/streamed.txt"); then
  echo "vcf_import: the imports disagree ($sites sites; bcftools finds $snps SNPs)" >&2
  exit 1
fi

echo "region $region of $vcf: $sites SNPs of 1649 samples; median of $runs runs, wall seconds"
for name in "${cases[@]}"; do
  printf '%-16s %s\n' "$name" "$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)"
done
for mode in index stream; do
  z=$(tr ' ' '\n' <<<"${times[zelvora-$mode]}" | grep . | median)
  b=$(tr ' ' '\n' <<<"${times[bcftools-$mode]}" | grep . | median)
  awk -v mode="$mode" -v z="$z" -v b="$b" 'BEGIN { printf "ratio %-6s zelvora / bcftools = %.2f\n", mode, z / b }'
done
