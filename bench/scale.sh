#!/usr/bin/env bash
# Measures the whole run at the old capacity and at genome-scan sizes, by hand (never a test).
#
#   bench/scale.sh [--runs N] [--moonshot] [--shuffles N] [--windows SIZE[:STEP]] [--binary ZELVORA] [--work DIR]
#
# In one sitting, on structured inputs written by tools/make_structured_input.py (Balding-Nichols,
# F = 0.05 with 1% of sites at 0.3, 2% missing genotypes; kept in the work folder, default
# build/scale-bench, and made again only when missing):
#   - the old capacity: 9 populations (5-byte names), 94 sites, 1,649 individuals;
#   - 46,000 sites, 400 individuals, 10 populations named after Norwegian places, two contigs;
#   - with --moonshot also 10^6 sites, 1,000 individuals, 20 populations (a 1 GB input), with
#     all threads only;
# each `zelvora run IN REPORT --permutation --sites-table T --alleles-table A` with --threads 1
# and --threads $(nproc) (the binary is asked whether it takes --threads; if not, it runs
# without, once per size), N times each (default 3), interleaved. It prints the wall time and
# the CPU time (user and system, medians), the peak memory (largest) and a Markdown table for
# bench/README.md. A run that fails (an input the binary refuses) gets its status and message
# instead of figures.
#
# The binary is build/release/zelvora, built here first (cmake --workflow --preset release),
# unless --binary names another. Needs /usr/bin/time (Debian package time, installed here when
# missing) and numpy for the generator (python3-numpy). --shuffles N (a binary that takes it)
# runs N shuffles instead of the default 10,000, to see how the cost grows with them.
# --windows SIZE[:STEP] runs every case a second time with --windows SIZE[:STEP] --windows-table,
# interleaved with the first, to see what the windows add.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
runs=3
moonshot=0
shuffles=""
zelvora=""
windows=""
work="$here/build/scale-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --moonshot) moonshot=1; shift ;;
    --shuffles) shuffles="$2"; shift 2 ;;
    --windows) windows="$2"; shift 2 ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "usage: bench/scale.sh [--runs N] [--moonshot] [--shuffles N] [--windows SIZE[:STEP]] [--binary ZELVORA] [--work DIR]" >&2; exit 2 ;;
  esac
done

need /usr/bin/time time
if [ -z "$zelvora" ]; then
  echo "== Building (Release)" >&2
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
mkdir -p "$work"
generator="$here/tools/make_structured_input.py"

# name|label|generator arguments|thread counts ("all" = nproc)
sizes=(
  "classic|9 populations × 94 sites × 1,649 individuals (old capacity)|--pops 9 --sites 94 --individuals 1649 --names Alta,Tana,Rana,Hamar,Bodo,Moss,Lom,Voss,Mo|1 all"
  "scan|10 populations × 46,000 sites × 400 individuals|--pops 10 --sites 46000 --individuals 400 --contigs 2|1 all"
)
if [ "$moonshot" = 1 ]; then
  sizes+=("moonshot|20 populations × 10^6 sites × 1,000 individuals|--pops 20 --sites 1000000 --individuals 1000 --contigs 4|all")
fi

for size in "${sizes[@]}"; do
  IFS='|' read -r name label arguments threads <<<"$size"
  if [ ! -s "$work/$name.txt" ]; then
    echo "== Writing $work/$name.txt: $label" >&2
    # shellcheck disable=SC2086
    python3 "$generator" $arguments --seed 1 --text "$work/$name.txt.part"
    mv "$work/$name.txt.part" "$work/$name.txt"
  fi
done

takes_threads=0
"$zelvora" run --help 2>/dev/null | grep -q -- '--threads' && takes_threads=1
[ "$takes_threads" = 1 ] || echo "bench: $zelvora takes no --threads: each size runs once per repeat, without it" >&2
shuffle_flags=()
if [ -n "$shuffles" ]; then
  "$zelvora" run --help 2>/dev/null | grep -q -- '--shuffles' ||
    { echo "bench: $zelvora takes no --shuffles: it runs 10,000" >&2; exit 2; }
  shuffle_flags=(--shuffles "$shuffles")
fi

# The cases, interleaved run for run so that all see the same machine.
cases=()
for size in "${sizes[@]}"; do
  IFS='|' read -r name label arguments threads <<<"$size"
  if [ "$takes_threads" = 1 ]; then
    for t in $threads; do
      cases+=("$name|$([ "$t" = all ] && nproc || echo "$t")|-")
      [ -n "$windows" ] && cases+=("$name|$([ "$t" = all ] && nproc || echo "$t")|$windows")
    done
  else
    cases+=("$name|-|-")
  fi
done

declare -A walls=() cpus=() peaks=() statuses=() messages=()
for ((r = 1; r <= runs; ++r)); do
  for case in "${cases[@]}"; do
    IFS='|' read -r name t w <<<"$case"
    echo "== Run $r of $runs: $name, threads $t, windows $w" >&2
    dir="$(mktemp -d "$work/run.XXXXXX")"
    flags=("${shuffle_flags[@]}")
    [ "$t" != - ] && flags+=(--threads "$t")
    [ "$w" != - ] && flags+=(--windows "$w" --windows-table "$dir/windows.tsv")
    read -r status wall cpu kb < <(timed_run "$dir" "$zelvora" run "$work/$name.txt" "$dir/report.txt" --permutation \
                                     --sites-table "$dir/sites.tsv" --alleles-table "$dir/alleles.tsv" "${flags[@]}")
    statuses[$case]="$status"
    if [ "$status" = 0 ]; then
      walls[$case]+="$wall "
      cpus[$case]+="$cpu "
      peaks[$case]+="$kb "
    else
      messages[$case]="$(grep -m1 . "$dir/stderr" | cut -c1-160)"
    fi
    rm -rf "$dir"
  done
done

echo
machine_line "$here"
echo "Binary: ${zelvora#"$here/"}; ${shuffles:-10,000} shuffles; report, sites and alleles tables; wall and CPU: median of $runs runs."
echo
echo "| Input | Threads | Windows | Wall | CPU (user + sys) | Peak memory |"
echo "|---|---|---|---|---|---|"
for case in "${cases[@]}"; do
  IFS='|' read -r name t w <<<"$case"
  label=""
  for size in "${sizes[@]}"; do
    IFS='|' read -r n l _ _ <<<"$size"
    [ "$n" = "$name" ] && label="$l"
  done
  shown="$t"
  [ "$t" = - ] && shown="(no --threads)"
  if [ -n "${walls[$case]:-}" ] && [ "${statuses[$case]}" = 0 ]; then
    wall="$(tr ' ' '\n' <<<"${walls[$case]}" | grep . | median)"
    cpu="$(tr ' ' '\n' <<<"${cpus[$case]}" | grep . | median)"
    kb="$(tr ' ' '\n' <<<"${peaks[$case]}" | grep . | largest)"
    echo "| $label | $shown | ${w/-/none} | $(seconds_text "$wall") | $(seconds_text "$cpu") | $(memory "$kb") |"
  else
    echo "| $label | $shown | ${w/-/none} | failed (status ${statuses[$case]}): ${messages[$case]//|/\\|} | | |"
  fi
done
