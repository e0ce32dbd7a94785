#!/usr/bin/env bash
# How the permutation test's CPU time grows: with populations, shuffles, sites, individuals and
# windows, one factor at a time from the 46,000 sites x 400 individuals x 10 populations scan
# (tools/make_structured_input.py, seed 1), each run with the sites table on every thread. Prints
# the CPU seconds (user + system, median of N runs) of each case and the exponent between
# neighbouring cases, log(cpu2 / cpu1) / log(x2 / x1), as a Markdown table.
#
#   bench/growth.sh [--runs N] [--binary ZELVORA] [--work DIR] [--only populations|shuffles|sites|individuals|windows]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=1
binary="$here/build/release/zelvora"
work="$here/build/growth-bench"
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "usage: bench/growth.sh [--runs N] [--binary ZELVORA] [--work DIR] [--only FACTOR]" >&2; exit 2 ;;
  esac
done
mkdir -p "$work"
[ -x "$binary" ] || cmake --workflow --preset release >/dev/null

# The data set of these generator options, written once: its path on stdout.
data() {
  local name="$work/$(echo "$*" | tr ' ' '_' | tr -d '-').txt"
  [ -f "$name" ] || "$here/tools/make_structured_input.py" --seed 1 --contigs 2 "$@" --text "$name" >/dev/null
  echo "$name"
}

# Median CPU seconds of the run of the data set $1 with the further options.
cpu() {
  local input="$1"; shift
  for ((r = 1; r <= runs; r++)); do
    /usr/bin/time -f "%U %S" -o "$work/time.txt" "$binary" run "$input" "$work/report" -q --permutation \
      --threads "$(nproc)" --sites-table "$work/sites.tsv" "$@" >/dev/null 2>&1
    awk '{ printf "%.2f\n", $1 + $2 }' "$work/time.txt"
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# One factor: its label, then "value|generator options|run options" cases in ascending order.
factor() {
  local label="$1"; shift
  [ -z "$only" ] || [ "$only" = "$label" ] || return 0
  local previous="" previousCpu=""
  for case in "$@"; do
    IFS='|' read -r value generator options <<< "$case"
    # shellcheck disable=SC2086
    local seconds; seconds=$(cpu "$(data $generator)" $options)
    local exponent=""
    if [ -n "$previous" ]; then
      exponent=$(awk -v a="$previous" -v b="$value" -v s="$previousCpu" -v t="$seconds" \
        'BEGIN { printf "%.2f", log(t / s) / log(b / a) }')
    fi
    echo "| $label | $value | $seconds s | $exponent |"
    previous="$value"; previousCpu="$seconds"
  done
}

echo "| Grows with | Value | CPU (user + system) | Exponent from the row above |"
echo "|---|---|---|---|"
scan="--sites 46000 --individuals 400"
factor populations "10|$scan --pops 10|--shuffles 2000" "20|$scan --pops 20|--shuffles 2000" \
  "64|$scan --pops 64|--shuffles 2000" "200|$scan --pops 200|--shuffles 2000"
factor multi-allelic "10|$scan --pops 10 --gap-sites 0.3|--shuffles 2000" \
  "200|$scan --pops 200 --gap-sites 0.3|--shuffles 2000"
factor shuffles "1000|$scan --pops 10|--shuffles 1000" "10000|$scan --pops 10|--shuffles 10000" \
  "100000|$scan --pops 10|--shuffles 100000"
factor sites "23000|--sites 23000 --individuals 400 --pops 10|--shuffles 2000" \
  "46000|$scan --pops 10|--shuffles 2000" "92000|--sites 92000 --individuals 400 --pops 10|--shuffles 2000"
factor individuals "200|--sites 46000 --individuals 200 --pops 10|--shuffles 2000" \
  "400|$scan --pops 10|--shuffles 2000" "800|--sites 46000 --individuals 800 --pops 10|--shuffles 2000"
# Windows over the input file's positions (9.2 million): 2,291 of 4,000 and 73,289 of 500 every 125.
factor windows "1|$scan --pops 10|--shuffles 10000" \
  "2291|$scan --pops 10|--shuffles 10000 --windows 4000 --windows-table $work/windows.tsv" \
  "73289|$scan --pops 10|--shuffles 10000 --windows 500:125 --windows-table $work/windows.tsv"
echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
