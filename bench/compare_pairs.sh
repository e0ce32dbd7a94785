#!/usr/bin/env bash
# Checks that two builds write the same pairs' test, byte for byte: the report (but for its
# minutes line; a partial but for its seconds), the sites and pairs tables of `zelvora run --permutation --pairs-table` at
# several thread counts, and the partials of a split run and the gather's report and tables.
#
#   bench/compare_pairs.sh OURS THEIRS CALLS MAP [--shuffles N] [--threads "1 2 15"] [--parts N]
#
# OURS and THEIRS are two zelvora binaries (say this checkout's and a build of the commit before a
# change, bench/run.sh shows how to build one); CALLS a VCF or input file and MAP its populations
# (tools/make_structured_input.py writes both). Prints one line per comparison and ends with
# status 1 if any output differs.
set -euo pipefail

[ $# -ge 4 ] || { sed -n '2,12p' "$0"; exit 2; }
ours="$1" theirs="$2" calls="$3" map="$4"
shift 4
shuffles=10000
threads="1 2 15"
parts=3
while [ $# -gt 0 ]; do
  case "$1" in
    --shuffles) shuffles="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --parts) parts="$2"; shift 2 ;;
    *) echo "compare_pairs: unknown option $1" >&2; exit 64 ;;
  esac
done
work="$(mktemp -d "${TMPDIR:-/tmp}/zelvora-pairs.XXXXXX")"
trap 'rm -rf "$work"' EXIT
status=0

same() { # NAME FILE...: each file of ours against theirs
  local name="$1" file verdict=same
  shift
  for file in "$@"; do
    # The elapsed time (the report's minutes, a partial's seconds) is what a second run may change.
    sed -i -E 's/(completed in) +[0-9.]+ (minute)/\1 ~ \2/; s/^seconds [0-9.]+$/seconds ~/' "$work/ours/$file" "$work/theirs/$file"
    cmp -s "$work/ours/$file" "$work/theirs/$file" || verdict=DIFFERENT
  done
  printf '  %-9s  %s\n' "$verdict" "$name"
  [ "$verdict" = same ] || status=1
}

for side in ours theirs; do mkdir -p "$work/$side"; done
for t in $threads; do
  for side in ours theirs; do
    program="$ours"
    [ "$side" = theirs ] && program="$theirs"
    "$program" run "$calls" "$work/$side/report-$t.txt" --populations "$map" --permutation --shuffles "$shuffles" \
      --threads "$t" --sites-table "$work/$side/sites-$t.tsv" --pairs-table "$work/$side/pairs-$t.tsv" -q
  done
  same "run with --pairs-table, $t threads" "report-$t.txt" "sites-$t.tsv" "pairs-$t.tsv"
done
for side in ours theirs; do
  program="$ours"
  [ "$side" = theirs ] && program="$theirs"
  for k in $(seq "$parts"); do
    "$program" run "$calls" --populations "$map" --permutation --shuffles "$shuffles" --pairs \
      --part "$k/$parts" --partial "$work/$side/part-$k.partial" -q 2>>"$work/$side/parts.log" ||
      { cat "$work/$side/parts.log" >&2; exit 1; }
  done
  "$program" gather "$work/$side"/part-*.partial "$work/$side/gathered.txt" --sites-table "$work/$side/gathered-sites.tsv" \
    --pairs-table "$work/$side/gathered-pairs.tsv"
done
partials=()
for k in $(seq "$parts"); do partials+=("part-$k.partial"); done
same "split over $parts parts: the partials" "${partials[@]}"
same "split over $parts parts: the gather's report, sites and pairs tables" gathered.txt gathered-sites.tsv gathered-pairs.tsv
exit $status
