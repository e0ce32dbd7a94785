#!/usr/bin/env bash
# What a part of a split run reads and holds when it reads only its share: for each N, the most
# records a part read against R/N, and the largest peak memory of a part against the single run's.
#
#   bench/part_share.sh ZELVORA INPUT MAP [N...] [-- RUN OPTIONS...]
#
# INPUT is an indexed VCF or BCF, or a .bed; the run's options default to --permutation
# --shuffles 1000 -q. Needs GNU time (/usr/bin/time).
set -euo pipefail
zelvora=$1 input=$2 map=$3
shift 3
parts=()
while [[ $# -gt 0 && $1 != -- ]]; do parts+=("$1"); shift; done
[[ ${1:-} == -- ]] && shift
options=("$@")
[[ ${#options[@]} -eq 0 ]] && options=(--permutation --shuffles 1000 -q)
[[ ${#parts[@]} -eq 0 ]] && parts=(4 16 64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak() { /usr/bin/time -f %M -o "$work/kb" "$@" 2>"$work/err" >/dev/null; cat "$work/kb"; }
single_kb=$(peak "$zelvora" run "$input" "$work/single.txt" --populations "$map" "${options[@]}")
sites=$(grep -o 'read [^:]*: [0-9]* sites' "$work/err" | grep -o '[0-9]* sites' | cut -d' ' -f1)
echo "input $input: $sites sites; single run peak $((single_kb / 1024)) MB"
printf '%6s %10s %12s %10s %14s %16s\n' N R/N "most read" ratio "largest peak" "peak x N/single"
for n in "${parts[@]}"; do
    most=0 records=0 largest=0
    for ((k = 1; k <= n; ++k)); do
        kb=$(peak "$zelvora" run "$input" --populations "$map" "${options[@]}" --part "$k/$n" --partial "$work/p$k")
        read=$(grep -o 'share of [^:]*: [0-9]* record' "$work/err" | grep -o '[0-9]* record' | cut -d' ' -f1)
        records=$((records + read))
        ((read > most)) && most=$read
        ((kb > largest)) && largest=$kb
    done
    "$zelvora" gather "$work"/p* "$work/gathered.txt" >/dev/null 2>&1
    same=$(cmp -s <(sed 's/completed in .*//' "$work/single.txt") <(sed 's/completed in .*//' "$work/gathered.txt") && echo same || echo DIFFERENT)
    awk -v n="$n" -v r="$records" -v m="$most" -v l="$largest" -v s="$single_kb" -v same="$same" 'BEGIN {
        printf "%6d %10.1f %12d %10.3f %11d MB %16.2f   gathered report %s\n", n, r / n, m, m / (r / n), l / 1024, l * n / s, same }'
    rm -f "$work"/p*
done
