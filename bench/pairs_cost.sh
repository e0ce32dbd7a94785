#!/usr/bin/env bash
# What the pairwise test costs beside the main permutation test, and how that grows with the
# number of populations, by hand (never a test).
#
#   bench/pairs_cost.sh [--binary ZELVORA] [--against OTHER] [--work DIR] [--pops "4 6 8 10"]
#                       [--shuffles N] [--sites N] [--per-population N] [--runs N] [--threads N]
#
# For each number of populations P, tools/make_structured_input.py writes a VCF of --sites SNPs
# (default 46,000) on two contigs with --per-population individuals in each (default 40, so the
# 10 populations have the 400 individuals of the other scale benchmarks), and the program runs
# `zelvora run CALLS --populations MAP --permutation --pairs-table FILE` --runs times (default 1):
# the main test's and the pairs' times are the two summary lines it writes off a terminal, the
# wall and CPU the whole run's; then the same run without the pairs table. Prints a Markdown
# table; the machine line and the load average first. The CPU per pair is the run's CPU less the
# run's without the pairs, over the pairs. With --against OTHER (another build, say of the commit
# before a change) OTHER runs with the pairs table too, right after, and the table gives its pairs'
# time and CPU per pair beside and whether its pairs table is the same, byte for byte.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
zelvora=""
work="$here/build/pairs-cost"
pops="4 6 8 10"
shuffles=10000
sites=46000
per=40
runs=1
threads=()
against=""
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --against) against="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --pops) pops="$2"; shift 2 ;;
    --shuffles) shuffles="$2"; shift 2 ;;
    --sites) sites="$2"; shift 2 ;;
    --per-population) per="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --threads) threads=(--threads "$2"); shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "bench: unknown option $1" >&2; exit 64 ;;
  esac
done

need bgzip tabix
if [ -z "$zelvora" ]; then
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
mkdir -p "$work"
machine_line "$here"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
header="| populations | pairs | main test | pairs | pairs per pair | whole run, wall | CPU | CPU per pair | peak memory | without the pairs: wall, CPU, peak memory |"
rule="|---|---|---|---|---|---|---|---|---|---|"
[ -z "$against" ] || { header="$header other: pairs | other: CPU per pair | same pairs table |"; rule="$rule---|---|---|"; }
echo "$header"
echo "$rule"
for p in $pops; do
  data="$work/p$p"
  mkdir -p "$data"
  [ -f "$data/calls.vcf.gz" ] ||
    python3 "$here/tools/make_structured_input.py" --pops "$p" --individuals $((p * per)) --sites "$sites" \
      --contigs 2 --seed 1 --vcf "$data/calls.vcf.gz" --map "$data/populations.tsv" >/dev/null
  for run in $(seq "$runs"); do
    read -r status wall cpu kb < <(timed_run "$data" "$zelvora" run "$data/calls.vcf.gz" "$data/report.txt" \
      --populations "$data/populations.tsv" --permutation --shuffles "$shuffles" "${threads[@]}" \
      --pairs-table "$data/pairs.tsv")
    [ "$status" -eq 0 ] || { cat "$data/stderr" >&2; exit 1; }
    main="$(sed -n 's/.*permutation test: [0-9]* shuffles in \([0-9.]*\) s.*/\1/p' "$data/stderr" | sed -n 1p)"
    pairs="$(sed -n 's/.*pairwise test: .* in \([0-9.]*\) s.*/\1/p' "$data/stderr" | tail -1)"
    mkdir -p "$data/plain"
    read -r status plainWall plainCpu plainKb < <(timed_run "$data/plain" "$zelvora" run "$data/calls.vcf.gz" "$data/plain/report.txt" \
      --populations "$data/populations.tsv" --permutation --shuffles "$shuffles" "${threads[@]}")
    [ "$status" -eq 0 ] || { cat "$data/plain/stderr" >&2; exit 1; }
    n=$((p * (p - 1) / 2))
    perPair() { awk -v t="$1" -v b="$plainCpu" -v n="$n" 'BEGIN { printf "%.3f s", (t - b) / n }'; }
    row="| $p | $n | $main s | $pairs s | $(awk -v t="$pairs" -v n="$n" 'BEGIN { printf "%.2f s", t / n }') | $wall s | $cpu s | $(perPair "$cpu") | $(memory "$kb") | $plainWall s, $plainCpu s, $(memory "$plainKb") |"
    if [ -n "$against" ]; then
      mkdir -p "$data/other"
      read -r status _ otherCpu _ < <(timed_run "$data/other" "$against" run "$data/calls.vcf.gz" "$data/other/report.txt" \
        --populations "$data/populations.tsv" --permutation --shuffles "$shuffles" "${threads[@]}" \
        --pairs-table "$data/other/pairs.tsv")
      [ "$status" -eq 0 ] || { cat "$data/other/stderr" >&2; exit 1; }
      otherPairs="$(sed -n 's/.*pairwise test: .* in \([0-9.]*\) s.*/\1/p' "$data/other/stderr" | tail -1)"
      same=no
      cmp -s "$data/pairs.tsv" "$data/other/pairs.tsv" && same=yes
      row="$row $otherPairs s | $(perPair "$otherCpu") | $same |"
    fi
    echo "$row"
  done
done
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)."
