#!/usr/bin/env bash
# Measures a run read from a PLINK 1 binary set against the same calls from bgzipped VCF, and the
# .bed's read against plink1.9 --freq on the same files, by hand (never a test).
#
#   bench/bed_read.sh [--runs N] [--sites N] [--binary ZELVORA] [--work DIR]
#
# tools/make_structured_input.py writes one data set (20 populations, 1,000 individuals, N SNPs
# on two contigs, default 100,000) as calls.vcf.gz with its map; plink2 writes the same calls as
# calls.bed/.bim/.fam (chromosome names kept). Interleaved, N times each (default 5), one thread:
#   - bed-read / vcf-read: zelvora run FILE R --populations MAP, timed to the first line of its
#     summary on stderr, which the run prints as soon as the calls are read (the read alone);
#     the .bed's read also on every thread (--threads $(nproc));
#   - bed-run / vcf-run:   the same runs to their end (the read, the F-statistics and the report);
#   - plink1.9:            plink1.9 --bfile calls --freq (allele frequencies of every variant).
# The reports of the two runs must agree but for their title line. Needs plink2, plink1.9 and
# python3 with numpy.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
sites=100000
zelvora="$here/build/release/zelvora"
work="$here/build/bed-read-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --sites) sites="$2"; shift 2 ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "usage: bench/bed_read.sh [--runs N] [--sites N] [--binary ZELVORA] [--work DIR]" >&2; exit 2 ;;
  esac
done
for tool in plink2 plink1.9; do
  command -v "$tool" >/dev/null || { echo "bench/bed_read.sh: $tool is needed (Debian: plink2, plink1.9)" >&2; exit 2; }
done
mkdir -p "$work"
cd "$work"
if [ ! -f "calls-$sites.bed" ]; then
  "$here/tools/make_structured_input.py" --pops 20 --sites "$sites" --individuals 1000 --contigs 2 --seed 7 \
    --vcf "calls-$sites.vcf.gz" --map populations.tsv >/dev/null
  plink2 --vcf "calls-$sites.vcf.gz" --make-bed --out "calls-$sites" --allow-extra-chr --output-chr chrMT >/dev/null
fi

# Seconds from the start to the first line on stderr, and to the end.
to_first_line() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
child.stderr.readline()
first = time.perf_counter() - start
child.stderr.read()
child.wait()
print(f"{first:.4f} {time.perf_counter() - start:.4f}")
PY
}

declare -A read_times run_times
for ((r = 1; r <= runs; r++)); do
  for kind in bed bed-all vcf; do
    file="calls-$sites.bed"
    threads=1
    [ "$kind" = vcf ] && file="calls-$sites.vcf.gz"
    [ "$kind" = bed-all ] && threads="$(nproc)"
    read -r first whole < <(to_first_line "$zelvora" run "$file" "$kind.report" --populations populations.tsv --threads "$threads" -q)
    read_times[$kind]+="$first "
    run_times[$kind]+="$whole "
  done
  start=$(date +%s.%N)
  plink1.9 --bfile "calls-$sites" --freq --allow-extra-chr --out plink-freq >/dev/null
  read_times[plink]+="$(echo "$(date +%s.%N) - $start" | bc) "
done
cmp <(tail -n +2 bed.report) <(tail -n +2 vcf.report) || { echo "the two reports differ" >&2; exit 1; }
cmp bed.report bed-all.report || { echo "the .bed's reports on 1 and $(nproc) threads differ" >&2; exit 1; }

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bed_read=$(echo "${read_times[bed]}" | median)
bed_all_read=$(echo "${read_times[bed-all]}" | median)
vcf_read=$(echo "${read_times[vcf]}" | median)
plink=$(echo "${read_times[plink]}" | median)
bed_run=$(echo "${run_times[bed]}" | median)
vcf_run=$(echo "${run_times[vcf]}" | median)
echo "| $sites SNPs × 1,000 samples × 20 populations, one thread | median of $runs |"
echo "|---|---|"
echo "| read from .bed (to the summary's first line) | $bed_read s |"
echo "| read from .bed on $(nproc) threads | $bed_all_read s |"
echo "| read from bgzipped VCF | $vcf_read s ($(echo "scale=1; $vcf_read / $bed_read" | bc)× the .bed's) |"
printf "| plink1.9 --freq on the same .bed | %.3f s |\n" "$plink"
echo "| whole run from .bed (read, F-statistics, report) | $bed_run s |"
echo "| whole run from bgzipped VCF | $vcf_run s |"
