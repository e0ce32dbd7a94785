#!/usr/bin/env bash
# The workflow on a real SLURM scheduler: a one-node cluster started on this machine (munged,
# slurmctld and slurmd on 127.0.0.1, a slurm.conf and a munge key made for the test in a folder of
# its own), the parts and the gather submitted as jobs through the shipped SLURM profile, and the
# gathered report and tables compared with the single run's byte for byte (the minutes masked).
# The daemons are stopped however the test ends. Skipped (status 77) only where the daemons cannot
# be started: no slurm-wlm, munge or snakemake (tools/setup.sh installs them), or not root.
#   tests/scatter/slurm_test.sh ZELVORA SNAKEFILE VCF MAP PARTS
set -euo pipefail
zelvora="$1"
snakefile="$2"
vcf="$3"
map="$4"
parts="$5"

skip() { echo "SKIPPED: $*"; exit 77; }
for command in slurmctld slurmd munged sbatch sinfo snakemake; do
  PATH="$PATH:/usr/sbin" command -v "$command" >/dev/null 2>&1 ||
    skip "$command is not installed (tools/setup.sh installs slurm-wlm, munge and snakemake)"
done
[ "$(id -u)" -eq 0 ] || skip "starting slurmctld, slurmd and munged for the test needs root"
id munge >/dev/null 2>&1 || skip "there is no munge user (Debian's munge package makes it)"
export PATH="$PATH:/usr/sbin"

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -f "$work/munge/munged.pid" ] && kill "$(cat "$work/munge/munged.pid")" 2>/dev/null || true
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
export XDG_CACHE_HOME="$work/cache" HOME="$work" USER="${USER:-root}"

# munge: a key of the test's own, the daemon run as the munge user, its socket in the test's folder
# (the folder must be searchable by everyone, the key readable by munge alone).
mkdir -p "$work/munge" "$work/spool" "$work/state" "$work/log"
chown munge:munge "$work/munge"
chmod 711 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chown munge:munge "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
runuser -u munge -- munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" || skip "munged would not start: $(tail -n 1 "$work/munge/munged.log" 2>/dev/null)"

# Two ports no other test uses, the machine's CPUs and most of its memory, the node reached by
# address so that no name is looked up; no accounting, no cgroups. EnforcePartLimits, so that a
# job asking for more than the node has is refused instead of waiting for ever.
host="$(hostname -s)"
cpus="$(nproc)"
memory_mb="$(awk '/^MemTotal:/ { print int($2 / 1024 * 0.8) }' /proc/meminfo)"
port=$((20000 + RANDOM % 20000))
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=zelvora-test
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
MpiDefault=none
ReturnToService=2
EnforcePartLimits=ALL
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory_mb State=UNKNOWN
PartitionName=zelvora Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
  sinfo --noheader --states=idle 2>/dev/null | grep -q idle && break
  sleep 0.2
done
sinfo --noheader --states=idle 2>/dev/null | grep -q idle ||
  skip "the one-node cluster did not come up: $(tail -n 3 "$work"/log/*.log 2>/dev/null | tr '\n' ' ')"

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
