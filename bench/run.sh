#!/usr/bin/env bash
# Measures the permutation test, by hand (never part of the test suite).
#
#   bench/run.sh [--runs N] [--against CHECKOUT]
#
# Builds the program and the phase benchmarks in Release (preset "bench"), writes deterministic
# inputs with tools/make_example.py at full capacity (9 populations, 94 sites, 1649 individuals)
# and at a middle size (6, 50, 600), runs the whole dialogue with the permutation test on each
# N times (default 3) and prints wall time and peak memory (/usr/bin/time -v), then runs the
# phase benchmarks on the full-capacity input.
#
# --against CHECKOUT measures another version of the program too (for example the commit before
# a change, checked out with "git worktree add /tmp/zelvora-before <commit>"): it is built with
# the same flags and the same benchmark code (bench/CMakeLists.txt on its own), and the runs of
# the two alternate, so that both sets of figures come from the same machine in one sitting.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=3
against=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --against) against="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "usage: bench/run.sh [--runs N] [--against CHECKOUT]" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvora-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== Building (Release)"
cmake --workflow --preset bench >/dev/null
programs=("$here/build/bench/zelvora")
benches=("$here/build/bench/bench/zelvora_bench")
labels=("this checkout")
if [ -n "$against" ]; then
  cmake -S "$here/bench" -B "$work/against-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZELVORA_SOURCE="$against" >/dev/null
  cmake --build "$work/against-build" --target zelvora zelvora_bench >/dev/null
  programs+=("$work/against-build/zelvora")
  benches+=("$work/against-build/zelvora_bench")
  labels+=("$against")
fi

python3 "$here/tools/make_example.py" --pops 9 --sites 94 --individuals 1649 --seed 7 >"$work/full.txt"
python3 "$here/tools/make_example.py" --pops 6 --sites 50 --individuals 600 --seed 5 >"$work/middle.txt"

# One run with the permutation test: prints "wall-seconds peak-kilobytes cpu-seconds" (user and
# system time together, which a busy machine disturbs less than the wall time). The mode is the whole
# dialogue (the default), `run` with standard error on a file (its one final line), `run` on a
# pseudo-terminal (the progress bar), or `run` that writes both tables too.
run_once() {
  local program="$1" input="$2" mode="${3:-dialogue}" dir
  dir="$(mktemp -d "$work/run.XXXXXX")"
  cp "$input" "$dir/in.txt"
  case "$mode" in
    dialogue) (cd "$dir" && printf 'in.txt\nout.txt\n1\n' | /usr/bin/time -v "$program" >/dev/null 2>"$dir/time") ;;
    run) (cd "$dir" && /usr/bin/time -v -o "$dir/time" "$program" run in.txt out.txt --permutation 2>/dev/null) ;;
    run-terminal) (cd "$dir" && /usr/bin/time -v -o "$dir/time" \
                     script -qec "'$program' run in.txt out.txt --permutation" /dev/null >/dev/null) ;;
    run-tables) (cd "$dir" && /usr/bin/time -v -o "$dir/time" "$program" run in.txt out.txt --permutation \
                   --sites-table sites.tsv --alleles-table alleles.tsv 2>/dev/null) ;;
  esac
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
              /Maximum resident set size/ { kb = $2 }
              /(User|System) time \(seconds\)/ { cpu += $2 }
              END { printf "%.2f %d %.2f\n", s, kb, cpu }' "$dir/time"
  rm -rf "$dir"
}

for size in full middle; do
  case "$size" in
    full) echo "== Full capacity: 9 populations, 94 sites, 1649 individuals, permutation test" ;;
    middle) echo "== Middle size: 6 populations, 50 sites, 600 individuals, permutation test" ;;
  esac
  declare -A walls=() peaks=()
  for ((r = 1; r <= runs; ++r)); do
    for i in "${!programs[@]}"; do
      read -r wall kb cpu < <(run_once "${programs[$i]}" "$work/$size.txt")
      walls[$i]="${walls[$i]:-} $wall"
      peaks[$i]="$kb"
    done
  done
  for i in "${!programs[@]}"; do
    median="$(echo ${walls[$i]} | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
    printf '  %-40s wall %s s (median %s s), peak memory %.1f MB\n' "${labels[$i]}" "$(echo ${walls[$i]} | sed 's/ / s, /g')" \
      "$median" "$(echo "${peaks[$i]}" | awk '{ print $1 / 1024 }')"
  done
  unset walls peaks
done

# The command line's quiet loop and its progress bar against the dialogue's 10000 progress lines.
if "${programs[0]}" --version >/dev/null 2>&1; then
  echo "== Full capacity, this checkout: the dialogue, run (one final line), run on a terminal (bar)"
  declare -A walls=()
  for ((r = 1; r <= runs; ++r)); do
    for mode in dialogue run run-terminal; do
      read -r wall kb cpu < <(run_once "${programs[0]}" "$work/full.txt" "$mode")
      walls[$mode]="${walls[$mode]:-} $wall"
    done
  done
  for mode in dialogue run run-terminal; do
    median="$(echo ${walls[$mode]} | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
    printf '  %-40s wall %s s (median %s s)\n' "$mode" "$(echo ${walls[$mode]} | sed 's/ / s, /g')" "$median"
  done
  unset walls
fi

# The tables cost what writing them costs, at the end: the same run with and without them.
if "${programs[0]}" run --help 2>/dev/null | grep -q -- --sites-table; then
  echo "== Full capacity, this checkout: run --permutation without and with both tables"
  declare -A walls=() peaks=() cpus=()
  for ((r = 1; r <= runs; ++r)); do
    for mode in run run-tables; do
      read -r wall kb cpu < <(run_once "${programs[0]}" "$work/full.txt" "$mode")
      walls[$mode]="${walls[$mode]:-} $wall"
      peaks[$mode]="${peaks[$mode]:-} $kb"
      cpus[$mode]="${cpus[$mode]:-} $cpu"
    done
  done
  # Median and fastest of each: on a shared machine the fastest run is the least disturbed.
  for mode in run run-tables; do
    stats() { echo $1 | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { printf "median %s s, fastest %s s", v[int((NR + 1) / 2)], v[1] }'; }
    peak="$(echo ${peaks[$mode]} | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[NR] / 1024 }')"
    printf '  %-12s wall %s; cpu %s; peak memory %.1f MB (largest)\n' "$mode" "$(stats "${walls[$mode]}")" \
      "$(stats "${cpus[$mode]}")" "$peak"
  done
  unset walls peaks cpus
fi

for i in "${!benches[@]}"; do
  echo "== Phase benchmarks, full capacity: ${labels[$i]}"
  "${benches[$i]}" "$work/full.txt" 2>&1 >/dev/null | grep -E '^(BM_|-|Benchmark)'
done
