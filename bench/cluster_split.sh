#!/usr/bin/env bash
# Measures a genome-scale run split into parts through the workflow on a one-node SLURM cluster
# started on this machine, by hand (never a test).
#
#   bench/cluster_split.sh --data DIR [--sites N] [--input bed|bcf] [--parts N] [--threads T]
#       [--shuffles S] [--part-mem MB] [--node-mem MB] [--single | --parts-only] [--binary ZELVORA]
#
# bench/make_genotypes.cpp writes the data set into DIR when it is missing (N SNPs, default 10^6,
# × 1,000 individuals × 20 populations on two contigs, seed 1) as calls-N.bcf with its .csi and as
# calls-N.bed/.bim/.fam, with populations.tsv. tools/local_slurm.sh starts the cluster (its node
# has RealMemory --node-mem, default 6000 MB, so that with each part's --mem, --part-mem, default
# 1500, at most that much runs at once); the workflow then runs the parts (default 16, --threads
# each, default 3) and the gather as jobs through the shipped SLURM profile, with
# `--permutation --shuffles S` (default 10,000) and the sites table (compressed and indexed: at
# 10^7 sites the plain sites table is 4 GB, the alleles table twice that). Every job runs
# under /usr/bin/time -v. Prints the workflow's wall time, each part's wall time, CPU and peak
# memory, and the gather's; --single also times the same run in one piece, with all threads.
# --parts-only runs the parts alone (the workflow's partials as its targets), for a data set whose
# gather needs more memory than the node has (the gather holds every site's allele counts).
# The cluster is stopped however the script ends; the data set is kept (delete DIR when done).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
source "$here/tools/local_slurm.sh"
data=""
sites=1000000
input_kind=bed
parts=16
threads=3
shuffles=10000
part_mem=1500
node_mem=6000
single=false
parts_only=false
zelvora=""
usage="usage: bench/cluster_split.sh --data DIR [--sites N] [--input bed|bcf] [--parts N] [--threads T] [--shuffles S] [--part-mem MB] [--node-mem MB] [--single | --parts-only] [--binary ZELVORA]"
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data="$2"; shift 2 ;;
    --sites) sites="$2"; shift 2 ;;
    --input) input_kind="$2"; shift 2 ;;
    --parts) parts="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --shuffles) shuffles="$2"; shift 2 ;;
    --part-mem) part_mem="$2"; shift 2 ;;
    --node-mem) node_mem="$2"; shift 2 ;;
    --single) single=true; shift ;;
    --parts-only) parts_only=true; shift ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ -n "$data" ] || { echo "$usage" >&2; exit 2; }
case "$input_kind" in bed | bcf) ;; *) echo "$usage" >&2; exit 2 ;; esac
need /usr/bin/time time
local_slurm_usable || { echo "bench/cluster_split.sh: $LOCAL_SLURM_WHY" >&2; exit 1; }

if [ -z "$zelvora" ]; then
  echo "== Building (Release)" >&2
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
mkdir -p "$data"
data="$(cd "$data" && pwd)"
stem="$data/calls-$sites"
if [ ! -s "$stem.bed" ] || [ ! -s "$stem.bcf.csi" ]; then
  echo "== Building the generator and writing $stem.{bcf,bed}" >&2
  (cd "$here" && cmake --preset bench >/dev/null && cmake --build --preset bench --target zelvora_make_genotypes >/dev/null)
  start=$(date +%s.%N)
  "$here/build/bench/bench/zelvora_make_genotypes" --sites "$sites" --individuals 1000 --pops 20 --contigs 2 \
    --seed 1 --threads "$(nproc)" --bcf "$stem.bcf" --bed "$stem" --map "$data/populations.tsv"
  echo "written in $(echo "$(date +%s.%N) - $start" | bc) s: $(du -sh "$data" | cut -f1)" >&2
fi
input="$stem.$input_kind"

# Each job under /usr/bin/time -v, its figures in times/: the program the workflow runs is this
# wrapper, which names the file after the part (or the gather).
run_dir="$data/run-$input_kind-$parts"
rm -rf "$run_dir"
mkdir -p "$run_dir/times"
cat >"$run_dir/timed-zelvora" <<WRAPPER
#!/usr/bin/env bash
name=gather
for ((k = 1; k < \$#; ++k)); do [ "\${!k}" = --part ] && { next=\$((k + 1)); name="part-\${!next%%/*}"; }; done
exec /usr/bin/time -v -o "$run_dir/times/\$name.txt" "$zelvora" "\$@"
WRAPPER
chmod +x "$run_dir/timed-zelvora"
cat >"$run_dir/config.yaml" <<CONFIG
zelvora: $run_dir/timed-zelvora
input: $input
map: $data/populations.tsv
options: "--permutation --shuffles $shuffles"
parts: $parts
threads: $threads
part_mem_mb: $part_mem
part_minutes: 120
gather_mem_mb: $part_mem
gather_minutes: 60
alleles_table: false
compress_tables: true
outdir: out
CONFIG

cluster="$(mktemp -d)"
chmod 755 "$cluster"
trap 'local_slurm_stop "$cluster"; rm -rf "$cluster"' EXIT
local_slurm_start "$cluster" "$node_mem" || { echo "bench/cluster_split.sh: $LOCAL_SLURM_WHY" >&2; exit 1; }
export XDG_CACHE_HOME="$run_dir/cache" USER="${USER:-root}"

machine_line "$here"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$run_dir"
targets=()
$parts_only && for ((k = 1; k <= parts; ++k)); do targets+=("out/parts/part-$k-of-$parts.partial"); done
start=$(date +%s.%N)
snakemake --snakefile "$here/workflow/Snakefile" --configfile config.yaml --profile "$here/workflow/profiles/slurm" \
  --max-status-checks-per-second 1 "${targets[@]}" >snakemake.log 2>&1 ||
  { echo "the workflow failed:" >&2; tail -n 30 snakemake.log >&2; exit 1; }
wall=$(echo "$(date +%s.%N) - $start" | bc)
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

figures() {
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
    /Maximum resident set size/ { kb = $2 }
    /(User|System) time \(seconds\)/ { cpu += $2 }
    END { printf "%.1f %.1f %d\n", s, cpu, kb }' "$1"
}
echo
echo "| $sites SNPs × 1,000 individuals × 20 populations from .$input_kind, $parts parts × $threads threads, $shuffles shuffles | wall | CPU | peak memory |"
echo "|---|---|---|---|"
if $parts_only; then
  printf '| the workflow'"'"'s parts, submitted to the last one finished | %s | | |\n' "$(seconds_text "$wall")"
else
  printf '| the workflow, submitted to the finished gather | %s | | |\n' "$(seconds_text "$wall")"
fi
largest_kb=0
for ((k = 1; k <= parts; ++k)); do
  read -r s cpu kb < <(figures "times/part-$k.txt")
  [ "$kb" -gt "$largest_kb" ] && largest_kb=$kb
  printf '| part %d | %s | %s | %s |\n' "$k" "$(seconds_text "$s")" "$(seconds_text "$cpu")" "$(memory "$kb")"
done
if ! $parts_only; then
  read -r s cpu kb < <(figures times/gather.txt)
  printf '| the gather | %s | %s | %s |\n' "$(seconds_text "$s")" "$(seconds_text "$cpu")" "$(memory "$kb")"
fi
echo "Largest part: $(memory "$largest_kb"). Part 1 said:"
grep -E "^zelvora: (read |part )" "out/logs/part-1-of-$parts.log" | sed 's/^/  /'
du -sh out/parts out/*.tsv.gz out/report.txt 2>/dev/null | sed 's/^/  /'

if $single && ! $parts_only; then
  read -r status s cpu kb < <(timed_run "$run_dir" "$zelvora" run "$input" --populations "$data/populations.tsv" \
    single.report --permutation --shuffles "$shuffles" -q --sites-table single-sites.tsv.gz)
  [ "$status" = 0 ] || { echo "the single run failed: $(cat "$run_dir/stderr")" >&2; exit 1; }
  printf '| the same run in one piece, %d threads | %s | %s | %s |\n' "$(nproc)" "$(seconds_text "$s")" \
    "$(seconds_text "$cpu")" "$(memory "$kb")"
  masked() { sed 's/^\(Permutation test completed in\) .* minute(s)\.$/\1 ... minute(s)./' "$1"; }
  diff -q <(masked single.report) <(masked out/report.txt) >/dev/null &&
    cmp -s <(gzip -dc single-sites.tsv.gz) <(gzip -dc out/sites.tsv.gz) &&
    echo "The gathered report and sites table equal the single run's." ||
    echo "THE GATHERED REPORT OR SITES TABLE DIFFER FROM THE SINGLE RUN'S"
  rm -f single-sites.tsv.gz single-sites.tsv.gz.tbi
fi
