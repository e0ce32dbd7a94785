#!/usr/bin/env bash
# The Snakemake workflow end to end with the local executor: a small input split into parts, run
# and gathered by `snakemake --cores 2`, gives the report and tables of the single run byte for
# byte (the minutes of the test masked, the one thing two runs may differ in). Skipped (status 77)
# only where snakemake is not installed (tools/setup.sh installs it).
#   tests/scatter/workflow_test.sh ZELVORA SNAKEFILE INPUT PARTS
set -euo pipefail
zelvora="$1"
snakefile="$2"
input="$3"
parts="$4"
if ! command -v snakemake >/dev/null 2>&1; then
  echo "SKIPPED: snakemake is not installed (tools/setup.sh installs Debian's snakemake)"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$input" "$work/input.txt"
cat > "$work/config.yaml" <<CONFIG
zelvora: $zelvora
input: input.txt
options: "--permutation --shuffles 100"
parts: $parts
outdir: out
CONFIG
cd "$work"
export XDG_CACHE_HOME="$work/cache" HOME="$work"
snakemake --snakefile "$snakefile" --configfile config.yaml --cores 2 --quiet >snakemake.log 2>&1 ||
  { cat snakemake.log; exit 1; }
"$zelvora" run input.txt single.report --permutation --shuffles 100 -q --sites-table single-sites.tsv \
  --alleles-table single-alleles.tsv
masked() { sed 's/^\(Permutation test completed in\) .* minute(s)\.$/\1 ... minute(s)./' "$1"; }
status=0
diff <(masked single.report) <(masked out/report.txt) || { echo "the gathered report differs"; status=1; }
cmp single-sites.tsv out/sites.tsv || status=1
cmp single-alleles.tsv out/alleles.tsv || status=1
[ "$(ls out/parts | wc -l)" -eq "$parts" ] || { echo "not $parts partials"; status=1; }
# The SLURM profile is read and plans one job per part and the gather (a dry run submits nothing).
rm -rf out
snakemake --snakefile "$snakefile" --configfile config.yaml --profile "$(dirname "$snakefile")/profiles/slurm" \
  --dry-run --quiet >dry-run.log 2>&1 || { cat dry-run.log; status=1; }
grep -Eq "^part +$parts( |$)" dry-run.log || { echo "the SLURM profile's dry run plans no $parts parts"; cat dry-run.log; status=1; }
exit $status
