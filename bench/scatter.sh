#!/usr/bin/env bash
# Measures a run split over jobs against the same run in one piece, by hand (never a test).
#
#   bench/scatter.sh [--parts N] [--threads T] [--shuffles S] [--binary ZELVORA] [--work DIR]
#
# On bench/scale.sh's 46,000-site scan (10 populations × 400 individuals, written by
# tools/make_structured_input.py when missing): the single run `zelvora run scan.txt REPORT
# --permutation --sites-table --alleles-table`, then the N parts (default 16) one after another
# (`run --part K/N --partial`), then `zelvora gather`, each with --threads T (default 4) under
# /usr/bin/time. Prints the wall and CPU time (user + system) and peak memory of each step, the
# sum of the parts' CPU against the single run's, the gather's share of the single run, whether
# the gathered report (but for its minutes) and tables are byte for byte the single run's, and
# the per-site cost that a genome-scale estimate starts from.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
parts=16
threads=4
shuffles=""
zelvora=""
work="$here/build/scale-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --parts) parts="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --shuffles) shuffles="$2"; shift 2 ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "usage: bench/scatter.sh [--parts N] [--threads T] [--shuffles S] [--binary ZELVORA] [--work DIR]" >&2; exit 2 ;;
  esac
done

need /usr/bin/time time
if [ -z "$zelvora" ]; then
  echo "== Building (Release)" >&2
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
mkdir -p "$work"
input="$work/scan.txt"
if [ ! -s "$input" ]; then
  echo "== Writing $input" >&2
  python3 "$here/tools/make_structured_input.py" --pops 10 --sites 46000 --individuals 400 --contigs 2 --seed 1 \
    --text "$input.part"
  mv "$input.part" "$input"
fi
run_dir="$work/scatter"
rm -rf "$run_dir"
mkdir -p "$run_dir/parts"
options=(--permutation -q --threads "$threads")
[ -n "$shuffles" ] && options+=(--shuffles "$shuffles")

machine_line "$here"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$run_dir"
read -r status wall cpu kb < <(timed_run "$run_dir" "$zelvora" run "$input" single.report "${options[@]}" \
  --sites-table single-sites.tsv --alleles-table single-alleles.tsv)
[ "$status" = 0 ] || { echo "the single run failed: $(cat stderr)" >&2; exit 1; }
single_cpu="$cpu"
echo "| Step | Wall | CPU (user + sys) | Peak memory |"
echo "|---|---|---|---|"
echo "| single run | $(seconds_text "$wall") | $(seconds_text "$cpu") | $(memory "$kb") |"
parts_cpu=0
parts_wall=0
largest_kb=0
longest=0
for k in $(seq 1 "$parts"); do
  read -r status wall cpu kb < <(timed_run "$run_dir" "$zelvora" run "$input" --part "$k/$parts" \
    --partial "parts/part-$k.partial" "${options[@]}")
  [ "$status" = 0 ] || { echo "part $k failed: $(cat stderr)" >&2; exit 1; }
  parts_cpu=$(awk -v a="$parts_cpu" -v b="$cpu" 'BEGIN { print a + b }')
  parts_wall=$(awk -v a="$parts_wall" -v b="$wall" 'BEGIN { print a + b }')
  longest=$(awk -v a="$longest" -v b="$wall" 'BEGIN { print (b > a) ? b : a }')
  [ "$kb" -gt "$largest_kb" ] && largest_kb="$kb"
done
echo "| $parts parts, one after another (sum) | $(seconds_text "$parts_wall") | $(seconds_text "$parts_cpu") | $(memory "$largest_kb") (largest) |"
echo "| longest part | $(seconds_text "$longest") | | |"
read -r status wall cpu kb < <(timed_run "$run_dir" "$zelvora" gather parts/*.partial gathered.report \
  --sites-table gathered-sites.tsv --alleles-table gathered-alleles.tsv)
[ "$status" = 0 ] || { echo "the gather failed: $(cat stderr)" >&2; exit 1; }
echo "| gather | $(seconds_text "$wall") | $(seconds_text "$cpu") | $(memory "$kb") |"
echo
partial_bytes=$(cat parts/*.partial | wc -c)
echo "Partials: $(awk -v b="$partial_bytes" 'BEGIN { printf "%.1f MB", b / 1048576 }') in all."
awk -v p="$parts_cpu" -v s="$single_cpu" -v g="$cpu" 'BEGIN {
  printf "Sum of the parts'"'"' CPU: %.3f x the single run'"'"'s; the gather'"'"'s CPU: %.2f%% of the single run'"'"'s.\n", p / s, 100 * g / s }'
masked() { sed 's/^\(Permutation test completed in\) .* minute(s)\.$/\1 ... minute(s)./' "$1"; }
if cmp -s <(masked single.report) <(masked gathered.report) && cmp -s single-sites.tsv gathered-sites.tsv &&
  cmp -s single-alleles.tsv gathered-alleles.tsv; then
  echo "The gathered report (but for its minutes) and tables are byte for byte the single run's."
else
  echo "THE GATHERED REPORT OR TABLES DIFFER FROM THE SINGLE RUN'S"
  exit 1
fi
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
