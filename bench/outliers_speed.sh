#!/usr/bin/env bash
# The cost of the outlier test on a million sites, by hand (never a test).
#
#   bench/outliers_speed.sh [--binary ZELVORA] [--work DIR] [--runs N]
#
# Writes (once, kept in the work folder, default build/outliers-bench) a data set of 10^6 sites,
# 100 individuals in 10 populations and 4 contigs with tools/make_structured_input.py, then times
# with hyperfine, interleaved in one sitting, `zelvora run IN REPORT --threads 1` with and without
# `--outliers-table T` (the difference is the fit, the scoring and the writing of the table: the
# fit reads the report pass's values and never the sites again), and then `zelvora-plot T -o F`
# of that table as PNG. Needs hyperfine and numpy; the binary is build/release/zelvora unless
# --binary names another.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
binary="$here/build/release/zelvora"
work="$here/build/outliers-bench"
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: bench/outliers_speed.sh [--binary ZELVORA] [--work DIR] [--runs N]" >&2; exit 64 ;;
  esac
done
mkdir -p "$work"
input="$work/million.txt"
[ -f "$input" ] || "$here/tools/make_structured_input.py" --pops 10 --sites 1000000 --individuals 100 \
  --contigs 4 --seed 2 --text "$input" >/dev/null
cd "$work"
hyperfine --warmup 1 --runs "$runs" \
  "$binary run million.txt plain.txt --threads 1" \
  "$binary run million.txt fitted.txt --threads 1 --outliers-table million-outliers.tsv"
python="$(command -v /usr/bin/python3 || command -v python3)"
hyperfine --runs "$runs" "$python $here/src/plot/zelvora-plot million-outliers.tsv -o million-outliers.png"
