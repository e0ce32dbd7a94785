#!/usr/bin/env bash
# The Snakemake workflow end to end with the local executor: a small text input and a VCF with
# its population map, each split into parts with windows (a rule, or a BED file's regions with a
# minimum of sites) and pairs, run and gathered by
# `snakemake --cores 2`, give the report and tables of the single run byte for byte (the minutes
# of the test masked, the one thing two runs may differ in); the SLURM profile plans the same jobs
# (a dry run). Skipped (status 77)
# only where snakemake is not installed (tools/setup.sh installs it).
#   tests/scatter/workflow_test.sh ZELVORA SNAKEFILE INPUT VCF MAP PARTS
set -euo pipefail
zelvora="$1"
snakefile="$2"
input="$3"
vcf="$4"
map="$5"
parts="$6"
if ! command -v snakemake >/dev/null 2>&1; then
  echo "SKIPPED: snakemake is not installed (tools/setup.sh installs Debian's snakemake)"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache" HOME="$work"
masked() { sed 's/^\(Permutation test completed in\) .* minute(s)\.$/\1 ... minute(s)./' "$1"; }
status=0

# One split run through the workflow, in its own folder: DIR INPUT_NAME WINDOWS_CONFIG
# WINDOWS_WORDS [MAP_NAME], the windows as the configuration's lines and as the run's options.
check() {
  local dir="$work/$1" input_name="$2" window_config="$3" map_name="${5:-}"
  local map_words=() window_words
  read -r -a window_words <<<"$4"
  [ -n "$map_name" ] && map_words=(--populations "$map_name")
  cd "$dir"
  cat > config.yaml <<CONFIG
zelvora: $zelvora
input: $input_name
map: "$map_name"
options: "--permutation --shuffles 100"
$window_config
pairs: true
parts: $parts
outdir: out
CONFIG
  snakemake --snakefile "$snakefile" --configfile config.yaml --cores 2 --quiet >snakemake.log 2>&1 ||
    { echo "$1: snakemake failed"; cat snakemake.log; status=1; return; }
  "$zelvora" run "$input_name" "${map_words[@]}" single.report --permutation --shuffles 100 -q \
    --sites-table single-sites.tsv --alleles-table single-alleles.tsv "${window_words[@]}" \
    --windows-table single-windows.tsv --pairs-table single-pairs.tsv 2>/dev/null
  diff <(masked single.report) <(masked out/report.txt) || { echo "$1: the gathered report differs"; status=1; }
  cmp single-sites.tsv out/sites.tsv || status=1
  cmp single-alleles.tsv out/alleles.tsv || status=1
  cmp single-windows.tsv out/windows.tsv || status=1
  cmp single-pairs.tsv out/pairs.tsv || status=1
  [ "$(ls out/parts | wc -l)" -eq "$parts" ] || { echo "$1: not $parts partials"; status=1; }
  # The SLURM profile is read and plans one job per part and the gather (a dry run submits nothing).
  rm -rf out
  snakemake --snakefile "$snakefile" --configfile config.yaml --profile "$(dirname "$snakefile")/profiles/slurm" \
    --dry-run --quiet >dry-run.log 2>&1 || { echo "$1: the dry run failed"; cat dry-run.log; status=1; }
  grep -Eq "^part +$parts( |$)" dry-run.log ||
    { echo "$1: the SLURM profile's dry run plans no $parts parts"; cat dry-run.log; status=1; }
}

mkdir "$work/text" "$work/vcf" "$work/regions"
cp "$input" "$work/text/input.txt"
for dir in vcf regions; do
  cp "$vcf" "$work/$dir/calls.vcf.gz"
  cp "$map" "$work/$dir/map.tsv"
done
# Unsorted and overlapping intervals, one from 0, one nesting another, one of a contig the data lack.
printf 'chr12\t0\t60000\tc\nchr7\t50000\t160000\tb\nchr7\t0\t300000\ta\nchr7\t100000\t120000\tin-a\nchr3\t0\t10\tnone\n' \
  >"$work/regions/genes.bed"
check text input.txt 'windows: "5:2"' "--windows 5:2"
check vcf calls.vcf.gz 'windows: "20000:5000"' "--windows 20000:5000" map.tsv
mkdir "$work/snps"
cp "$vcf" "$work/snps/calls.vcf.gz"
cp "$map" "$work/snps/map.tsv"
check snps calls.vcf.gz 'windows: "snps:40:15"' "--windows snps:40:15" map.tsv
check regions calls.vcf.gz $'regions: genes.bed\nmin_sites: 40' "--regions genes.bed --min-sites 40" map.tsv
# The count may be written as a text, as config.yaml's "" invites.
mkdir "$work/quoted"
cp "$vcf" "$work/quoted/calls.vcf.gz"
cp "$map" "$work/quoted/map.tsv"
check quoted calls.vcf.gz $'windows: "20000"\nmin_sites: "40"' "--windows 20000 --min-sites 40" map.tsv
grep -q $'\tNA\t' "$work/regions/single-windows.tsv" ||
  { echo "regions: no interval below the minimum of sites (the test shows nothing of it)"; status=1; }

# A configuration that cannot be meant is refused before any job starts, the key named.
mkdir "$work/refused"
cd "$work/refused"
cp "$input" input.txt
while IFS='|' read -r line key; do
  printf 'zelvora: %s\ninput: input.txt\nparts: 2\noutdir: out\n%b\n' "$zelvora" "$line" > config.yaml
  if snakemake --snakefile "$snakefile" --configfile config.yaml --cores 1 --quiet >refused.log 2>&1; then
    echo "refused: '$line' was taken"; status=1
  elif ! grep -q "the configuration's $key: " refused.log; then
    echo "refused: '$line' does not name $key"; cat refused.log; status=1
  fi
  [ ! -e out ] || { echo "refused: '$line' started jobs"; status=1; rm -rf out; }
done <<'CASES'
pairs: "false"|pairs
windows: 0|windows
parts: 0|parts
parts: 100001|parts
threads: two|threads
input: ""|input
part: 3|part
regions: 7|regions
windows: "5:2"\nregions: genes.bed|regions
windows: "snps:0"|windows
windows: "50kb"|windows
windows: "5:2:1"|windows
min_sites: 0|min_sites
min_sites: "3"|min_sites
min_sites: 3|min_sites
windows: "5"\nmin_sites: "3x"|min_sites
windows: "5"\nmin_sites: "0"|min_sites
compress_tables: "yes"|compress_tables
alleles_table: 0|alleles_table
CASES

# Edited options rerun the parts and the gather: the report is the new options'.
mkdir "$work/rerun"
cd "$work/rerun"
cp "$input" input.txt
for shuffles in 50 60; do
  printf 'zelvora: %s\ninput: input.txt\noptions: "--permutation --shuffles %s"\nparts: 2\noutdir: out\n' \
    "$zelvora" "$shuffles" > config.yaml
  snakemake --snakefile "$snakefile" --configfile config.yaml --cores 1 --quiet >rerun.log 2>&1 ||
    { echo "rerun: snakemake failed"; cat rerun.log; status=1; }
  "$zelvora" run input.txt single.report --permutation --shuffles "$shuffles" -q
  diff <(masked single.report) <(masked out/report.txt) >/dev/null ||
    { echo "rerun: the report is not that of --shuffles $shuffles"; status=1; }
done

# At genome scale: the tables compressed with their index, the alleles table left out.
mkdir "$work/compressed"
cd "$work/compressed"
cp "$vcf" calls.vcf.gz
cp "$map" map.tsv
printf 'zelvora: %s\ninput: calls.vcf.gz\nmap: map.tsv\noptions: "--permutation --shuffles 50"\nparts: 3\n%s\n' \
  "$zelvora" $'outdir: out\nalleles_table: false\ncompress_tables: true' > config.yaml
if snakemake --snakefile "$snakefile" --configfile config.yaml --cores 1 --quiet >compressed.log 2>&1; then
  "$zelvora" run calls.vcf.gz --populations map.tsv single.report --permutation --shuffles 50 -q \
    --sites-table single-sites.tsv.gz 2>/dev/null
  cmp <(gzip -dc single-sites.tsv.gz) <(gzip -dc out/sites.tsv.gz) || { echo "compressed: the sites table differs"; status=1; }
  [ -s out/sites.tsv.gz.tbi ] || { echo "compressed: the sites table has no index"; status=1; }
  [ ! -e out/alleles.tsv ] && [ ! -e out/alleles.tsv.gz ] || { echo "compressed: an alleles table was written"; status=1; }
else
  echo "compressed: snakemake failed"; cat compressed.log; status=1
fi
exit $status
