# A one-node SLURM cluster on this machine, for the workflow's test and benchmarks: munged, slurmctld
# and slurmd on 127.0.0.1, with a slurm.conf and a munge key made in a folder of the caller's own.
# Sourced, not run:
#
#   . tools/local_slurm.sh
#   local_slurm_usable || { echo "$LOCAL_SLURM_WHY"; exit 77; }
#   local_slurm_start DIR [MEMORY_MB] || { echo "$LOCAL_SLURM_WHY"; exit 77; }
#   trap 'local_slurm_stop DIR' EXIT
#
# DIR must exist and be empty, and it and the folders above it searchable by everyone (munged
# runs as the munge user and keeps its socket there); MEMORY_MB is the node's RealMemory (default 80% of the machine's),
# which with each job's --mem bounds how much the jobs take at once. SLURM_CONF is exported for
# every client (sbatch, squeue, ...), and PATH gets /usr/sbin. No accounting, no cgroups.

# True when the daemons can be started here; else false with LOCAL_SLURM_WHY said.
local_slurm_usable() {
  local command
  for command in slurmctld slurmd munged sbatch sinfo snakemake; do
    PATH="$PATH:/usr/sbin" command -v "$command" >/dev/null 2>&1 || {
      LOCAL_SLURM_WHY="$command is not installed (tools/setup.sh installs slurm-wlm, munge and snakemake)"
      return 1
    }
  done
  [ "$(id -u)" -eq 0 ] || { LOCAL_SLURM_WHY="starting slurmctld, slurmd and munged needs root"; return 1; }
  id munge >/dev/null 2>&1 || { LOCAL_SLURM_WHY="there is no munge user (Debian's munge package makes it)"; return 1; }
  return 0
}

# Starts the cluster in DIR; false with LOCAL_SLURM_WHY said when it does not come up (what did
# start is stopped by local_slurm_stop all the same).
local_slurm_start() {
  local work="$1"
  local memory_mb="${2:-$(awk '/^MemTotal:/ { print int($2 / 1024 * 0.8) }' /proc/meminfo)}"
  export PATH="$PATH:/usr/sbin"
  chmod 755 "$work"
  # munge: a key of the cluster's own, the daemon run as the munge user, its socket in DIR (the
  # folder must be searchable by everyone, the key readable by munge alone).
  mkdir -p "$work/munge" "$work/spool" "$work/state" "$work/log"
  chown munge:munge "$work/munge"
  chmod 711 "$work/munge"
  head -c 1024 /dev/urandom >"$work/munge/munge.key"
  chown munge:munge "$work/munge/munge.key"
  chmod 400 "$work/munge/munge.key"
  runuser -u munge -- test -x "$work/munge" || {
    LOCAL_SLURM_WHY="the munge user cannot reach $work (a folder above it is not searchable by everyone)"
    return 1
  }
  runuser -u munge -- munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
    --seed-file="$work/munge/munged.seed" || {
    LOCAL_SLURM_WHY="munged would not start: $(tail -n 1 "$work/munge/munged.log" 2>/dev/null)"
    return 1
  }

  # Two random ports, the machine's CPUs, the node reached by address so that no name is looked
  # up. EnforcePartLimits, so that a job asking for more than the node has is refused instead of
  # waiting for ever.
  local host port
  host="$(hostname -s)"
  port=$((20000 + RANDOM % 20000))
  export SLURM_CONF="$work/slurm.conf"
  cat >"$SLURM_CONF" <<CONF
ClusterName=zelvora-local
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
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$memory_mb State=UNKNOWN
PartitionName=zelvora Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  slurmctld -D -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
  echo $! >>"$work/daemons.pids"
  slurmd -D -f "$SLURM_CONF" -N "$host" >"$work/log/slurmd.out" 2>&1 &
  echo $! >>"$work/daemons.pids"
  local _
  for _ in $(seq 1 50); do
    sinfo --noheader --states=idle 2>/dev/null | grep -q idle && return 0
    sleep 0.2
  done
  LOCAL_SLURM_WHY="the one-node cluster did not come up: $(tail -n 3 "$work"/log/*.log 2>/dev/null | tr '\n' ' ')"
  return 1
}

# Stops the daemons started in DIR (by their process IDs) and waits for them.
local_slurm_stop() {
  local work="$1" pid
  local pids=()
  [ -f "$work/daemons.pids" ] && mapfile -t pids <"$work/daemons.pids"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -f "$work/munge/munged.pid" ] && kill "$(cat "$work/munge/munged.pid")" 2>/dev/null || true
  local _
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
}
