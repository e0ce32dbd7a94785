#!/usr/bin/env bash
# Measures a genome scan read straight from bgzipped VCF against the same data as an input file,
# and the VCF read against bcftools, by hand (never a test).
#
#   bench/vcf_scale.sh [--runs N] [--threads N] [--binary ZELVORA] [--work DIR]
#
# --threads N gives the test runs N threads (default: every CPU); on a machine others are
# using, fewer threads than cores keep the two whole runs' comparison out of their way.
#
# tools/make_structured_input.py writes one data set three ways (kept in the work folder,
# default build/vcf-scale-bench): 10 populations named after Norwegian places, 400 individuals,
# 46,000 SNPs on two contigs, as calls.vcf.gz (bgzipped), its map populations.tsv and the input
# file calls.txt with the same genotypes. Interleaved, N times each (default 3):
#   - text:      zelvora run calls.txt R --permutation --sites-table T --alleles-table A
#   - vcf:       zelvora run calls.vcf.gz R --populations populations.tsv (and the same options)
#   - text-read: zelvora run calls.txt R           (the read and the F-statistics, no test)
#   - vcf-read:  zelvora run calls.vcf.gz R --populations populations.tsv
#   - vcf-parse: the same run, timed to the first line of its summary on stderr, which the run
#                prints as soon as the VCF is read: the read itself, without the tally, the
#                F-statistics and the report that follow it (the text route's share as well)
#   - bcftools:  bcftools view calls.vcf.gz > /dev/null
# and prints a Markdown table with the ratios aimed at: vcf / text (at most 1.2) and the VCF
# read against bcftools (at most 1.5), of the read itself and of the whole read run. A binary that cannot read VCF in `run` (no --populations
# in its help) or refuses the input gets a clear line instead of figures; bcftools is timed
# anyway. Needs bgzip (tabix), bcftools and /usr/bin/time (time), installed here when missing.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/measure.sh"
runs=3
thread_count=""
zelvora=""
work="$here/build/vcf-scale-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --binary) zelvora="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --threads) thread_count="$2"; shift 2 ;;
    *) echo "usage: bench/vcf_scale.sh [--runs N] [--threads N] [--binary ZELVORA] [--work DIR]" >&2; exit 2 ;;
  esac
done

need /usr/bin/time time
need bgzip tabix
need bcftools bcftools
if [ -z "$zelvora" ]; then
  echo "== Building (Release)" >&2
  (cd "$here" && cmake --workflow --preset release >/dev/null)
  zelvora="$here/build/release/zelvora"
fi
mkdir -p "$work"
vcf="$work/calls.vcf.gz" map="$work/populations.tsv" text="$work/calls.txt"
if [ ! -s "$vcf" ] || [ ! -s "$text" ] || [ ! -s "$map" ]; then
  echo "== Writing $vcf, $map and $text" >&2
  python3 "$here/tools/make_structured_input.py" --pops 10 --sites 46000 --individuals 400 --contigs 2 --seed 1 \
    --vcf "$work/calls.part.vcf.gz" --map "$map" --text "$text.part"
  mv "$work/calls.part.vcf.gz" "$vcf"
  mv "$text.part" "$text"
fi

vcf_route=0
"$zelvora" run --help 2>/dev/null | grep -q -- '--populations' && vcf_route=1
threads=()
"$zelvora" run --help 2>/dev/null | grep -q -- '--threads' && threads=(--threads "${thread_count:-$(nproc)}")
cases=(text text-read bcftools)
if [ "$vcf_route" = 1 ]; then
  cases=(text vcf text-read vcf-read vcf-parse bcftools)
else
  echo "bench: $zelvora cannot read VCF in 'zelvora run' yet (no --populations in its help):" \
       "the VCF runs are skipped, the text runs and bcftools are timed" >&2
fi

# Like timed_run, but the wall time is to the first line on standard error (CPU and peak memory
# are not taken: "-").
until_summary() {
  local dir="$1"
  shift
  python3 - "$dir" "$@" <<'PY'
import subprocess, sys, time
start = time.monotonic()
run = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
first = run.stderr.readline()
read = time.monotonic() - start
rest = run.stderr.read()
status = run.wait()
with open(sys.argv[1] + "/stderr", "wb") as f:
    f.write(first + rest)
print(status, f"{read:.2f}", "-", "-")
PY
}

declare -A walls=() cpus=() peaks=() statuses=() messages=()
for ((r = 1; r <= runs; ++r)); do
  for case in "${cases[@]}"; do
    echo "== Run $r of $runs: $case" >&2
    dir="$(mktemp -d "$work/run.XXXXXX")"
    test_flags=(--permutation --sites-table "$dir/sites.tsv" --alleles-table "$dir/alleles.tsv" "${threads[@]}")
    case "$case" in
      text) command=("$zelvora" run "$text" "$dir/report.txt" "${test_flags[@]}") ;;
      vcf) command=("$zelvora" run "$vcf" "$dir/report.txt" --populations "$map" "${test_flags[@]}") ;;
      text-read) command=("$zelvora" run "$text" "$dir/report.txt") ;;
      vcf-read) command=("$zelvora" run "$vcf" "$dir/report.txt" --populations "$map") ;;
      vcf-parse) command=("$zelvora" run "$vcf" "$dir/report.txt" --populations "$map") ;;
      bcftools) command=(bcftools view "$vcf" -o /dev/null) ;;
    esac
    if [ "$case" = vcf-parse ]; then
      read -r status wall cpu kb < <(until_summary "$dir" "${command[@]}")
    else
      read -r status wall cpu kb < <(timed_run "$dir" "${command[@]}")
    fi
    statuses[$case]="$status"
    if [ "$status" = 0 ]; then
      walls[$case]+="$wall "
      cpus[$case]+="$cpu "
      peaks[$case]+="$kb "
    else
      messages[$case]="$(grep -m1 . "$dir/stderr" | cut -c1-160)"
    fi
    rm -rf "$dir"
  done
done

declare -A label=(
  [text]="input file, test and both tables" [vcf]="bgzipped VCF, test and both tables"
  [text-read]="input file read (F-statistics, no test)" [vcf-read]="bgzipped VCF read (F-statistics, no test)"
  [vcf-parse]="bgzipped VCF read itself (to the summary's first line)"
  [bcftools]="\`bcftools view\` of the VCF to /dev/null")
declare -A wall_of=()
echo
machine_line "$here"
echo "Binary: ${zelvora#"$here/"}${threads:+ ${threads[*]}}; 46,000 SNPs on two contigs, 400 individuals, 10 populations;" \
     "VCF $(du -h "$vcf" | cut -f1), input file $(du -h "$text" | cut -f1); wall and CPU: median of $runs runs."
echo
echo "| Run | Wall | CPU (user + sys) | Peak memory |"
echo "|---|---|---|---|"
for case in "${cases[@]}"; do
  if [ -n "${walls[$case]:-}" ] && [ "${statuses[$case]}" = 0 ]; then
    wall_of[$case]="$(tr ' ' '\n' <<<"${walls[$case]}" | grep . | median)"
    if [ "$case" = vcf-parse ]; then
      echo "| ${label[$case]} | $(seconds_text "${wall_of[$case]}") | | |"
      continue
    fi
    cpu="$(tr ' ' '\n' <<<"${cpus[$case]}" | grep . | median)"
    kb="$(tr ' ' '\n' <<<"${peaks[$case]}" | grep . | largest)"
    echo "| ${label[$case]} | $(seconds_text "${wall_of[$case]}") | $(seconds_text "$cpu") | $(memory "$kb") |"
  else
    echo "| ${label[$case]} | failed (status ${statuses[$case]}): ${messages[$case]//|/\\|} | | |"
  fi
done
if [ "$vcf_route" = 0 ]; then
  echo "| bgzipped VCF runs | skipped: this binary cannot read VCF in \`zelvora run\` | | |"
fi
echo
ratio() { # NAME NUMERATOR DENOMINATOR GOAL
  if [ -n "${wall_of[$2]:-}" ] && [ -n "${wall_of[$3]:-}" ]; then
    awk -v n="${wall_of[$2]}" -v d="${wall_of[$3]}" -v what="$1" -v goal="$4" \
      'BEGIN { r = n / d; printf "- %s: %.2f (aimed at: at most %s; %s)\n", what, r, goal, r <= goal ? "met" : "not met" }'
  else
    echo "- $1: not measured"
  fi
}
ratio "VCF against input file, whole run" vcf text 1.2
ratio "VCF read itself against bcftools view" vcf-parse bcftools 1.5
ratio "VCF read run (read, tally, F-statistics, report) against bcftools view" vcf-read bcftools 1.5
