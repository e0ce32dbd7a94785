#!/usr/bin/env bash
# Checks that this checkout's program writes exactly what another version writes on a genome scan:
# a generated data set (46,000 sites, 400 individuals, 10 populations on two contigs), from its
# input file and from its VCF, with every table (sites, alleles, pairs, windows, outliers, the
# standard errors, Hudson's Fst, isolation by distance), plain and compressed, on one thread and
# on 15; split in three parts and gathered (from the input file, and from the indexed VCF, whose
# parts read their shares); and a few refused runs. Every file and the console
# are compared byte for byte, apart from the elapsed minutes and seconds.
#
#   bench/compare_scan.sh REFERENCE_BINARY [SITES]
#
# REFERENCE_BINARY is another version's zelvora (built in Release from a checkout of the commit
# before a change). Needs numpy for tools/make_structured_input.py. Prints one line per run and
# ends with status 1 if any output differs.
set -uo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: bench/compare_scan.sh REFERENCE_BINARY [SITES]" >&2
  exit 2
fi
theirs="$(realpath "$1")"
sites="${2:-46000}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zelvora-scan.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== Building this checkout in Release"
cmake --workflow --preset release >/dev/null
ours="$here/build/release/zelvora"
"$here/tools/make_structured_input.py" --pops 10 --sites "$sites" --individuals 400 --contigs 2 --seed 1 \
  --text "$work/scan.txt" --vcf "$work/scan.vcf.gz" --map "$work/scan-populations.tsv" >/dev/null
# Indexed, so that a part of a split run reads only its share of it.
tabix -p vcf "$work/scan.vcf.gz"
cat >"$work/places.txt" <<'PLACES'
population latitude longitude
Varanger 70.1 29.0
Lofoten 68.2 14.0
Vesteralen 68.7 15.0
Senja 69.3 17.5
Helgeland 66.0 12.8
Trondheimsfjorden 63.6 10.4
Romsdal 62.7 7.2
Sognefjorden 61.2 6.5
Hardanger 60.2 6.3
Jaeren 58.7 5.6
PLACES

# The seconds and minutes a run takes are the one thing a second run may change.
settle() {
  sed -i -E 's/(Permutation test completed in) +[0-9.]+ (minute)/\1 ~ \2/' "$1"/* 2>/dev/null
  sed -i -E 's/[0-9]+(\.[0-9]+)? s\b/~ s/g; s/[0-9]+:[0-9]+/~/g' "$1/console.txt"
}

# run NAME WORDS...: each program in a folder of its own; BIN in WORDS stands for the program.
status=0
run() {
  local name=$1 who bin dir
  shift
  for who in ours theirs; do
    bin=$ours
    [ $who = theirs ] && bin=$theirs
    dir="$work/$who/$name"
    mkdir -p "$dir"
    (cd "$dir" && eval "${*//BIN/$bin}" >console.txt 2>&1; echo "status $?" >>console.txt)
    for f in "$dir"/*.gz; do [ -f "$f" ] && gunzip -c "$f" >"$f.text" && rm -f "$f"; done
    settle "$dir"
  done
  if diff -r "$work/ours/$name" "$work/theirs/$name" >/dev/null; then
    printf '  same       %-22s %2d files, %10d bytes\n' "$name" "$(ls "$work/ours/$name" | wc -l)" \
      "$(cat "$work/ours/$name"/* | wc -c)"
  else
    printf '  DIFFERENT  %s\n' "$name"
    status=1
  fi
}

in="$work/scan.txt"
vcf="$work/scan.vcf.gz --populations $work/scan-populations.tsv"
tables="--sites-table sites.tsv --alleles-table alleles.tsv --pairs-table pairs.tsv --windows 2000000:1000000 \
  --windows-table windows.tsv --outliers-table outliers.tsv --jackknife-block 200 --hudson --distances $work/places.txt"
for threads in 1 15; do
  run "text-$threads" BIN run "$in" report.txt --permutation --shuffles 200 --quiet --threads $threads $tables
  run "vcf-$threads" BIN run $vcf report.txt --permutation --shuffles 200 --quiet --threads $threads $tables
  run "compressed-$threads" BIN run $vcf report.txt --shuffles 100 --quiet --threads $threads \
    --sites-table sites.tsv.gz --windows snps:500 --windows-table windows.tsv.gz
done
part="BIN run $in --permutation --shuffles 200 --quiet --threads 4 --windows 2000000 --pairs --jackknife-block 200 --hudson"
run split "for k in 1 2 3; do $part --part \$k/3 --partial p\$k; done; BIN gather p1 p2 p3 report.txt \
  --sites-table sites.tsv --alleles-table alleles.tsv --windows-table windows.tsv --pairs-table pairs.tsv \
  --distances $work/places.txt --hudson --outliers-table outliers.tsv; rm -f p1 p2 p3"
vcfPart="BIN run $vcf --permutation --shuffles 200 --quiet --threads 4 --windows 2000000 --pairs --hudson"
run split-vcf "for k in 1 2 3; do $vcfPart --part \$k/3 --partial p\$k; done; BIN gather p1 p2 p3 report.txt \
  --sites-table sites.tsv --windows-table windows.tsv --pairs-table pairs.tsv --hudson; rm -f p1 p2 p3"
run refused-window BIN run "$in" report.txt --windows 0 --windows-table windows.tsv
run refused-map BIN run $work/scan.vcf.gz report.txt --populations $work/places.txt
run no-input BIN run "$work/absent.txt" report.txt --sites-table sites.tsv
exit $status
