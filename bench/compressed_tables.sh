#!/usr/bin/env bash
# Times a run that writes its sites, alleles and windows tables compressed (names ending in .gz:
# BGZF on every core, with their tabix indexes) against the same run writing them plain, the two
# interleaved by farm-bench --vs (the ratio taken pair by pair). Never a test.
#
#   bench/compressed_tables.sh [--binary ZELVORA] [--work DIR] [--runs N] [GENERATOR OPTIONS...]
#
# The data set is tools/make_structured_input.py's 46,000-SNP scan (10 populations, 400
# individuals, two contigs) as a bgzipped VCF; any further options go to the generator. The run
# is `zelvora run VCF REPORT --populations MAP --windows 50000:25000` with the three tables.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
zelvora=""
work="$here/build/compressed-tables"
runs=5
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) extra+=("$1"); shift ;;
  esac
done
if [ -z "$zelvora" ]; then
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
mkdir -p "$work"
python3 "$here/tools/make_structured_input.py" --pops 10 --sites 46000 --individuals 400 --contigs 2 --seed 1 \
  "${extra[@]}" --vcf "$work/calls.vcf.gz" --map "$work/populations.tsv"

run() {
  local suffix="$1"
  echo "$zelvora run $work/calls.vcf.gz $work/report.txt --populations $work/populations.tsv -q" \
    "--windows 50000:25000 --sites-table $work/sites.tsv$suffix --alleles-table $work/alleles.tsv$suffix" \
    "--windows-table $work/windows.tsv$suffix"
}
farm-bench -n "$runs" --timeout 600 --vs "$(run '')" -- $(run .gz)
ls -l "$work"/*.tsv "$work"/*.tsv.gz "$work"/*.tbi
