#!/usr/bin/env bash
# Measures the run without the permutation test (per-site statistics, the report and the sites
# table) against PLINK 1.9's per-site Fst from the same VCF, and the VCF read against bcftools, by
# hand (never a test).
#
#   bench/plink_fst.sh [--runs N] [--threads N] [--binary ZELVORA] [--work DIR]
#
# tools/make_structured_input.py writes the 46,000-SNP scan of the other benchmarks (10 populations,
# 400 individuals, two contigs; kept in the work folder, default build/plink-fst-bench) as
# calls.vcf.gz with its map, and the map as PLINK's cluster file (FID IID CLUSTER, the sample name
# as both IDs). Interleaved, N times each (default 7), wall and CPU of the whole process:
#   - plink:      plink1.9 --vcf calls.vcf.gz --double-id --fst --within clusters.txt
#   - zelvora:    zelvora run calls.vcf.gz R --populations populations.tsv --sites-table T [--threads N]
#   - zelvora-1:  the same on one thread
#   - read:       the same as zelvora, timed to the first line of its summary on stderr (printed as
#                 soon as the VCF is read): the read itself
#   - bcftools-u: bcftools view -Ou -o /dev/null calls.vcf.gz
#   - bcftools-v: bcftools view -Ov -o /dev/null calls.vcf.gz
# Prints a Markdown table of the medians, the ratios aimed at (the run at most PLINK's time, the
# read at most bcftools'), and checks that every site's theta agrees with PLINK's FST to the six
# significant digits PLINK prints. Needs plink1.9, bcftools, bgzip; installed here when missing.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
runs=7
thread_count=""
zelvora=""
work="$here/build/plink-fst-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --threads) thread_count="$2"; shift 2 ;;
    *) echo "usage: bench/plink_fst.sh [--runs N] [--threads N] [--binary ZELVORA] [--work DIR]" >&2; exit 2 ;;
  esac
done

need plink1.9 plink1.9
need bgzip tabix
need bcftools bcftools
if [ -z "$zelvora" ]; then
  echo "== Building (Release)" >&2
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
mkdir -p "$work"
vcf="$work/calls.vcf.gz" map="$work/populations.tsv" clusters="$work/clusters.txt"
if [ ! -s "$vcf" ] || [ ! -s "$map" ]; then
  echo "== Writing $vcf and $map" >&2
  python3 "$here/tools/make_structured_input.py" --pops 10 --sites 46000 --individuals 400 --contigs 2 --seed 1 \
    --vcf "$work/calls.part.vcf.gz" --map "$map"
  mv "$work/calls.part.vcf.gz" "$vcf"
fi
awk -F'\t' '{ print $1 "\t" $1 "\t" $2 }' "$map" >"$clusters"
threads=(--threads "${thread_count:-$(nproc)}")

python3 - "$runs" "$work" "$vcf" "$map" "$clusters" "$zelvora" "${threads[1]}" <<'PY'
import csv, os, resource, statistics, subprocess, sys, tempfile, time

runs, work, vcf, pmap, clusters, zelvora, threads = sys.argv[1:]
runs = int(runs)

def command(case, out):
    run = [zelvora, "run", vcf, f"{out}/report.txt", "--populations", pmap, "--sites-table", f"{out}/sites.tsv"]
    return {
        "plink": ["plink1.9", "--vcf", vcf, "--double-id", "--fst", "--within", clusters, "--out", f"{out}/plink"],
        "zelvora": run + ["--threads", threads],
        "zelvora-1": run + ["--threads", "1"],
        "read": run + ["--threads", threads],
        "bcftools-u": ["bcftools", "view", "-Ou", "-o", "/dev/null", vcf],
        "bcftools-v": ["bcftools", "view", "-Ov", "-o", "/dev/null", vcf],
    }[case]

def timed(case, out):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    child = subprocess.Popen(command(case, out), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if case == "read":
        child.stderr.readline()
        wall = time.monotonic() - start
        child.stderr.read()
        status = child.wait()
    else:
        child.stderr.read()
        status = child.wait()
        wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if status != 0:
        sys.exit(f"bench: {case} failed with status {status}")
    return wall, cpu

cases = ["plink", "zelvora", "zelvora-1", "read", "bcftools-u", "bcftools-v"]
walls = {c: [] for c in cases}
cpus = {c: [] for c in cases}
keep = tempfile.mkdtemp(dir=work)
for r in range(runs):
    for case in cases:
        print(f"== Run {r + 1} of {runs}: {case}", file=sys.stderr)
        wall, cpu = timed(case, keep)
        walls[case].append(wall)
        cpus[case].append(cpu)

# Every site's theta against PLINK's FST, which it prints to six significant digits.
plink = [line.split("\t") for line in open(f"{keep}/plink.fst").read().splitlines()[1:]]
sites = list(csv.DictReader(open(f"{keep}/sites.tsv"), delimiter="\t"))
compared = worst = 0
for theirs, ours in zip(plink, sites):
    if theirs[2] != ours["position"]:
        sys.exit(f"bench: the sites differ: {theirs[:3]} against {ours['chrom']}:{ours['position']}")
    if theirs[4] in ("nan", "NA") or ours["theta"] == "NA":
        continue
    compared += 1
    worst = max(worst, abs(float(theirs[4]) - float(ours["theta"])) / max(abs(float(ours["theta"])), 1e-300))

label = {
    "plink": "`plink1.9 --vcf --fst --within` (per-site Fst)",
    "zelvora": f"`zelvora run VCF R --populations M --sites-table T`, {threads} threads",
    "zelvora-1": "the same on one thread",
    "read": f"its VCF read itself (to the summary's first line), {threads} threads",
    "bcftools-u": "`bcftools view -Ou -o /dev/null`",
    "bcftools-v": "`bcftools view -Ov -o /dev/null`",
}
median = {c: statistics.median(walls[c]) for c in cases}
print()
print(f"46,000 SNPs on two contigs, 400 individuals, 10 populations, VCF {os.path.getsize(vcf) / 1e6:.1f} MB; "
      f"medians of {runs} interleaved runs.")
print()
print("| Run | Wall | CPU (user + sys) |")
print("|---|---|---|")
for c in cases:
    print(f"| {label[c]} | {median[c]:.3f} s | {statistics.median(cpus[c]):.3f} s |")
print()
def ratio(what, a, b, goal):
    r = median[a] / median[b]
    print(f"- {what}: {r:.2f} (aimed at: at most {goal}; {'met' if r <= goal else 'not met'})")
ratio("the run against PLINK 1.9", "zelvora", "plink", 1.0)
ratio("the run on one thread against PLINK 1.9", "zelvora-1", "plink", 1.0)
ratio("the read against bcftools view -Ou", "read", "bcftools-u", 1.0)
ratio("the read against bcftools view -Ov", "read", "bcftools-v", 1.0)
print(f"- theta against PLINK's FST: {compared} sites, largest relative difference {worst:.2g}")
if worst > 1e-5:
    sys.exit("bench: theta and PLINK's FST disagree past its six significant digits")
PY
