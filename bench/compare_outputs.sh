#!/usr/bin/env bash
# Checks that this checkout's program writes exactly what another version writes: the whole
# report and the whole console output of a run with the permutation test, byte for byte, apart
# from the elapsed minutes.
#
#   bench/compare_outputs.sh REFERENCE_CHECKOUT
#
# REFERENCE_CHECKOUT is another checkout of the program, for example the commit before a
# performance change: git worktree add /tmp/zelvora-before <commit>. Both are built in Release
# with their own build files. The inputs: the bundled examples and test inputs, inputs made by
# tools/make_example.py at several sizes up to full capacity, and copies of some of them with
# unknown characters (each prints "Unknow character" in every one of the 10000 shuffles).
# Prints one line per input and ends with status 1 if any output differs.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -ne 1 ]; then
  echo "usage: bench/compare_outputs.sh REFERENCE_CHECKOUT" >&2
  exit 2
fi
reference="$(cd "$1" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvora-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== Building both in Release"
cmake --workflow --preset release >/dev/null
cmake -S "$reference" -B "$work/reference-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVORA_TESTS=OFF >/dev/null
cmake --build "$work/reference-build" --target zelvora >/dev/null
ours="$here/build/release/zelvora"
theirs="$work/reference-build/zelvora"

mkdir -p "$work/inputs"
cp "$here"/examples/*.txt "$here"/tests/fixtures/*.txt "$work/inputs/"
# Populations, sites, individuals, seed: from tiny to full capacity.
for shape in "2 3 40 1" "1 20 100 2" "4 1 30 4" "3 94 200 9" "6 50 600 5" "7 60 900 1" "8 80 1200 13" \
             "9 10 1649 13" "9 94 1000 1" "9 94 1649 7" "9 94 1649 1"; do
  read -r pops sites individuals seed <<<"$shape"
  python3 "$here/tools/make_example.py" --pops "$pops" --sites "$sites" --individuals "$individuals" \
    --seed "$seed" >"$work/inputs/made-$pops-$sites-$individuals-$seed.txt"
done
python3 "$here/tools/make_example.py" --pops 4 --sites 30 --individuals 300 --seed 5 --missing 0.4 \
  >"$work/inputs/made-mostly-missing.txt"
# Unknown characters: a lower-case letter, an N and a digit outside the codes, in a few records.
unknown() {
  awk -v lines="$2" -v chars="$3" 'BEGIN { n = split(lines, l, ","); split(chars, c, ",") }
       { for (i = 1; i <= n; ++i) if (NR == l[i] + 0) { split($0, w, " "); $0 = w[1] " " c[i] substr(w[2], 2) } print }' \
    "$work/inputs/$1" >"$work/inputs/unknown-$1"
}
unknown made-6-50-600-5.txt 20,200,480 a,N,7
unknown made-9-94-1649-7.txt 300 t

run() {
  local program="$1" input="$2" dir="$3" status=0
  mkdir -p "$dir"
  cp "$input" "$dir/in.txt"
  (cd "$dir" && printf 'in.txt\nout.txt\n1\n' | "$program" >console.txt 2>&1) || status=$?
  echo "exit status $status" >>"$dir/console.txt"
  touch "$dir/out.txt" # an input refused before the report is opened leaves none
  # The elapsed minutes are the one thing a second run may change.
  sed -i -E 's/(Permutation test completed in) +[0-9.]+ (minute)/\1 ~ \2/' "$dir/console.txt" "$dir/out.txt"
}

status=0
for input in "$work"/inputs/*.txt; do
  name="$(basename "$input")"
  run "$ours" "$input" "$work/ours/$name"
  run "$theirs" "$input" "$work/theirs/$name"
  if cmp -s "$work/ours/$name/out.txt" "$work/theirs/$name/out.txt" &&
     cmp -s "$work/ours/$name/console.txt" "$work/theirs/$name/console.txt"; then
    printf '  same       %-34s report %8d bytes, console %9d bytes\n' "$name" \
      "$(wc -c <"$work/ours/$name/out.txt")" "$(wc -c <"$work/ours/$name/console.txt")"
  else
    printf '  DIFFERENT  %s\n' "$name"
    status=1
  fi
done
exit $status
