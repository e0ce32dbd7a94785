#!/usr/bin/env bash
# Measures zelvora-plot by hand (never part of the test suite): a 94-site table and a genome scan.
#
#   bench/plot.sh [--runs N] [--scan-sites N] [--keep DIR]
#
# Builds the release preset, writes the full-capacity input (9 populations, 94 sites, 1649
# individuals) with tools/make_example.py and its sites table with
# "zelvora run --permutation --sites-table" (the table of tests/plot/fixtures). Then a genome
# scan's table: --scan-sites sites (default 46,000) on two contigs of 150 Mb and 120 Mb with the
# chrom column first and the permutation columns, values drawn at random (a few sites far above
# the thresholds), some NA. It draws each table as SVG, PNG (300 dpi) and PDF N times each
# (default 5) and prints the median and the slowest wall time and the peak memory of each: the
# whole command, Python and matplotlib start-up included.
# --keep DIR leaves the tables and the figures in DIR, to look at. Needs GNU time (/usr/bin/time).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
scan_sites=46000
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --scan-sites) scan_sites="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: bench/plot.sh [--runs N] [--scan-sites N] [--keep DIR]" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvora-plot-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== Building (Release)"
cmake --workflow --preset release >/dev/null
zelvora="$here/build/release/zelvora"
plot="$here/build/release/zelvora-plot"

table="$work/sites.tsv"
python3 "$here/tools/make_example.py" --pops 9 --sites 94 --individuals 1649 --seed 7 >"$work/full.txt"
"$zelvora" run "$work/full.txt" "$work/report.txt" --permutation --quiet --sites-table "$table"
echo "== Table: zelvora run --permutation --sites-table on the full-capacity input"
echo "   $(($(wc -l <"$table") - 1)) sites"

scan="$work/scan-sites.tsv"
python3 - "$scan_sites" >"$scan" <<'PY'
import random, sys
sites = int(sys.argv[1])
random.seed(11)
columns = ["chrom", "site", "position", "fst_w", "theta", "fst_w_share_pct",
           "fst_w_perm_95", "fst_w_perm_99", "theta_perm_95", "theta_perm_99", "fst_w_p", "theta_p",
           "fst_w_q", "theta_q", "fst_w_p_experimentwise", "theta_p_experimentwise",
           "fst_w_experimentwise_95", "fst_w_experimentwise_99", "theta_experimentwise_95",
           "theta_experimentwise_99", "n_scored", "missing_fraction", "maf"]
print("\t".join(columns))
contigs = [("chr1", 150_000_000), ("chr2", 120_000_000)]
first = sites * 150 // 270
site = 0
for (name, length), count in zip(contigs, (first, sites - first)):
    for position in sorted(random.sample(range(1, length), count)):
        site += 1
        if random.random() < 0.01:
            print("\t".join([name, str(site), str(position)] + ["NA"] * 2 + ["0"] + ["NA"] * 10 +
                            ["0.1", "0.12", "0.105", "0.13", "400", "0", "0"]))
            continue
        fst = random.expovariate(60) + (0.15 if random.random() < 0.001 else 0)
        theta = fst * 1.05
        p = "0.5" if fst < 0.1 else "9.999000099990002e-05"
        print("\t".join([name, str(site), str(position), f"{fst:.6g}", f"{theta:.6g}", "0.01",
                         "0.031", "0.048", "0.033", "0.05", p, p, p, p, p, p,
                         "0.1", "0.12", "0.105", "0.13", "400", "0.02", "0.21"]))
PY
echo "== Genome scan: $(($(wc -l <"$scan") - 1)) generated sites on two contigs"

# Wall seconds and peak resident kilobytes of one drawing.
draw_once() {
  /usr/bin/time -f "%e %M" "$plot" "$1" -o "$2" 2>&1 >/dev/null | tail -n 1
}

"$plot" "$table" -o "$work/warm-up.svg"  # matplotlib's font cache, built on first use
for name in table scan; do
  source_table="${!name}"
  echo "== $(basename "$source_table")"
  printf '%-6s %10s %10s %10s\n' type median slowest peak
  for type in svg png pdf; do
    times=()
    peak=0
    for _ in $(seq "$runs"); do
      read -r seconds kilobytes < <(draw_once "$source_table" "$work/$name.$type")
      times+=("$seconds")
      [ "$kilobytes" -gt "$peak" ] && peak=$kilobytes
    done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    printf '%-6s %9.2fs %9.2fs %8d MB   (%s bytes)\n' "$type" "${sorted[$((runs / 2))]}" \
      "${sorted[$((runs - 1))]}" "$((peak / 1024))" "$(stat -c %s "$work/$name.$type")"
  done
done

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$table" "$scan" "$work"/table.* "$work"/scan.* "$keep/"
  echo "== Kept in $keep"
fi
