#!/usr/bin/env bash
# The workflow on a real SLURM scheduler: a one-node cluster started on this machine
# (tools/local_slurm.sh: munged, slurmctld and slurmd on 127.0.0.1, a slurm.conf and a munge key
# made for the test in a folder of its own), the parts and the gather submitted as jobs through
# the shipped SLURM profile, and the gathered report and tables compared with the single run's
# byte for byte (the minutes masked). The daemons are stopped however the test ends. Skipped
# (status 77) only where the daemons cannot be started: no slurm-wlm, munge or snakemake
# (tools/setup.sh installs them), or not root.
#   tests/scatter/slurm_test.sh ZELVORA SNAKEFILE VCF MAP PARTS
set -euo pipefail
zelvora="$1"
snakefile="$2"
vcf="$3"
map="$4"
parts="$5"

skip() { echo "SKIPPED: $*"; exit 77; }
. "$(cd "$(dirname "$0")/../.." && pwd)/tools/local_slurm.sh"
local_slurm_usable || skip "$LOCAL_SLURM_WHY"

work="$(mktemp -d)"
chmod 755 "$work"
stop() {
  local_slurm_stop "$work/cluster"
  rm -rf "$work"
}
trap stop EXIT
export XDG_CACHE_HOME="$work/cache" HOME="$work" USER="${USER:-root}"
mkdir "$work/cluster"
# The machine's CPUs and most of its memory.
local_slurm_start "$work/cluster" || skip "$LOCAL_SLURM_WHY"

masked() { sed 's/^\(Permutation test completed in\) .* minute(s)\.$/\1 ... minute(s)./' "$1"; }
status=0
mkdir "$work/run"
cd "$work/run"
cp "$vcf" calls.vcf.gz
cp "$map" map.tsv
cat >config.yaml <<CONFIG
zelvora: $zelvora
input: calls.vcf.gz
map: map.tsv
options: "--permutation --shuffles 200"
windows: "20000:5000"
pairs: true
parts: $parts
threads: 2
part_mem_mb: 500
part_minutes: 10
gather_mem_mb: 500
gather_minutes: 10
outdir: out
CONFIG
# The shipped profile as a user takes it; a status check a second, as a cluster without
# accounting answers no more often.
if ! timeout 600 snakemake --snakefile "$snakefile" --configfile config.yaml \
     --profile "$(dirname "$snakefile")/profiles/slurm" --max-status-checks-per-second 1 \
     >snakemake.log 2>&1; then
  echo "snakemake on the cluster failed"
  tail -n 40 snakemake.log
  tail -n 5 slurm-logs/* out/logs/* 2>/dev/null
  exit 1
fi

# Every part and the gather ran as a job of the scheduler, each once.
submitted="$(grep -c "Submitted job .* with external jobid" snakemake.log || true)"
[ "$submitted" -eq $((parts + 1)) ] ||
  { echo "expected $((parts + 1)) jobs submitted to SLURM, saw $submitted"; cat snakemake.log; status=1; }
[ "$(ls slurm-logs | wc -l)" -eq $((parts + 1)) ] || { echo "not one SLURM log per job"; ls slurm-logs; status=1; }

"$zelvora" run calls.vcf.gz --populations map.tsv single.report --permutation --shuffles 200 -q \
  --sites-table single-sites.tsv --alleles-table single-alleles.tsv --windows 20000:5000 \
  --windows-table single-windows.tsv --pairs-table single-pairs.tsv 2>/dev/null
diff <(masked single.report) <(masked out/report.txt) || { echo "the gathered report differs"; status=1; }
for table in sites alleles windows pairs; do
  cmp "single-$table.tsv" "out/$table.tsv" || { echo "the gathered $table table differs"; status=1; }
done
echo "$submitted jobs ran on SLURM; the gathered report and tables equal the single run's"
exit $status
