#!/usr/bin/env bash
# The permutation test against its floor, the bare kernel (bench/bare_kernel.cpp), in one
# sitting: the 46,000 sites x 400 individuals x 10 populations x 10,000 shuffles job, the program
# with the sites and alleles tables, the bare kernel with every site's points, alternating run for
# run, on one thread, on every thread and on two cores (taskset -c 0,1). Also the program with one
# shuffle (its fixed part: the read, the first pass, the report and the tables).
#
#   bench/floor.sh [--runs N] [--binary ZELVORA] [--bare BARE_KERNEL] [--work DIR]
#
# Prints the median wall and CPU (user + system) seconds of each as a Markdown table; the bare
# kernel's own time is what it prints, its masks and kernel without the making of its data.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=3
binary="$here/build/release/zelvora"
bare=""
work="$here/build/floor-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    --bare) bare="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "usage: bench/floor.sh [--runs N] [--binary ZELVORA] [--bare BARE_KERNEL] [--work DIR]" >&2; exit 2 ;;
  esac
done
mkdir -p "$work"
if [ -z "$bare" ]; then
  bare="$work/bare_kernel"
  g++ -std=c++20 -O2 -march=native -ffp-contract=off -pthread "$here/bench/bare_kernel.cpp" -o "$bare"
fi
[ -x "$binary" ] || cmake --workflow --preset release >/dev/null
scan="$work/scan.txt"
[ -f "$scan" ] || "$here/tools/make_structured_input.py" --pops 10 --sites 46000 --individuals 400 --contigs 2 \
  --seed 1 --text "$scan"
all=$(nproc)

# One timed command: appends "wall cpu" to the file $1.
timed() {
  local into="$1"; shift
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt" >> "$into"
}
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }

echo "| Run | Program wall | Program CPU | Fixed part CPU | Bare kernel wall | Bare kernel CPU | Bare kernel's own time |"
echo "|---|---|---|---|---|---|---|"
for where in "1 thread:1:" "$all threads:$all:" "two cores (taskset -c 0,1):2:taskset -c 0,1"; do
  IFS=: read -r label threads prefix <<< "$where"
  rm -f "$work"/program.times "$work"/fixed.times "$work"/bare.times "$work"/kernel.times
  for ((r = 1; r <= runs; r++)); do
    timed "$work/program.times" $prefix "$binary" run "$scan" "$work/report" -q --permutation --threads "$threads" \
      --sites-table "$work/sites.tsv" --alleles-table "$work/alleles.tsv"
    timed "$work/bare.times" $prefix "$bare" --points --threads "$threads"
    # Its own figure: the masks and the kernel, without making its data.
    $prefix "$bare" --points --threads "$threads" | sed -n 's/.*masks \([0-9.]*\) s, kernel \([0-9.]*\) s.*/\1 \2/p' |
      awk '{ printf "%.3f\n", $1 + $2 }' >> "$work/kernel.times"
    timed "$work/fixed.times" $prefix "$binary" run "$scan" "$work/report" -q --permutation --shuffles 1 \
      --threads "$threads" --sites-table "$work/sites.tsv" --alleles-table "$work/alleles.tsv"
  done
  echo "| $label | $(median "$work/program.times" 1) s | $(median "$work/program.times" 2) s |" \
    "$(median "$work/fixed.times" 2) s | $(median "$work/bare.times" 1) s | $(median "$work/bare.times" 2) s |" \
    "$(median "$work/kernel.times" 1) s |"
done
echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
