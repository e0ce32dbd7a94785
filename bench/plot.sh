#!/usr/bin/env bash
# Measures zelvora-plot on a 94-site sites table, by hand (never part of the test suite).
#
#   bench/plot.sh [--runs N] [--keep DIR]
#
# Builds the release preset, writes the full-capacity input (9 populations, 94 sites, 1649
# individuals) with tools/make_example.py and its sites table with
# "zelvora run --permutation --sites-table" (the table of tests/plot/fixtures). Then it
# draws the table as SVG, PNG (300 dpi) and PDF N times each (default 5) and prints the median
# and the slowest wall time of each: the whole command, Python and matplotlib start-up included.
# --keep DIR leaves the table and the figures in DIR, to look at.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: bench/plot.sh [--runs N] [--keep DIR]" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvora-plot-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== Building (Release)"
cmake --workflow --preset release >/dev/null
zelvora="$here/build/release/zelvora"
plot="$here/build/release/zelvora-plot"

table="$work/sites.tsv"
python3 "$here/tools/make_example.py" --pops 9 --sites 94 --individuals 1649 --seed 7 >"$work/full.txt"
"$zelvora" run "$work/full.txt" "$work/report.txt" --permutation --quiet --sites-table "$table"
echo "== Table: zelvora run --permutation --sites-table on the full-capacity input"
echo "   $(($(wc -l <"$table") - 1)) sites"

# Wall seconds of one drawing.
draw_once() {
  local start end
  start=$(date +%s.%N)
  "$plot" "$table" -o "$1" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

"$plot" "$table" -o "$work/warm-up.svg"  # matplotlib's font cache, built on first use
printf '%-6s %10s %10s\n' type median slowest
for type in svg png pdf; do
  times=()
  for _ in $(seq "$runs"); do
    times+=("$(draw_once "$work/figure.$type")")
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  printf '%-6s %9.2fs %9.2fs   (%s bytes)\n' "$type" "${sorted[$((runs / 2))]}" "${sorted[$((runs - 1))]}" \
    "$(stat -c %s "$work/figure.$type")"
done

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$table" "$work"/figure.* "$keep/"
  echo "== Kept in $keep"
fi
