#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer and the sanitizers, against the layer
# libraries) and runs one or several of them, side by side.
#   fuzz/run.sh SECONDS [TARGET...]   TARGET: input (the default), dialogue, command-line, vcf,
#                                     partial, distances, or all
# input: any byte string as the input file, through the reader, the first pass, the permutation
#   test's reread and one shuffle.
# dialogue: any byte string as the console's answers to the whole dialogue, in a folder that
#   holds the examples and test inputs (fuzz/dialogue_fuzz.cpp).
# command-line: the same for the command line's arguments, set off by NUL bytes.
# vcf: any byte string as the VCF (plain or bgzipped, so a BCF too), the population map, the
#   targets file or the region of the importer (fuzz/vcf_import_fuzz.cpp).
# distances: any byte string as the distances file of --distances, then the Mantel test of its
#   populations (fuzz/distances_fuzz.cpp).
# partial: any byte string as one partial, or two set off by a line "%%", gathered into a report
#   and tables (fuzz/partial_fuzz.cpp).
# Inputs that crash are written to build/fuzz/<target>-artifacts/; keep each as a regression
# fixture under tests/fixtures/ once it is fixed. With several targets, each one's output goes to
# build/fuzz/<target>.log and the script fails when any of them does.
set -euo pipefail
usage="usage: fuzz/run.sh SECONDS [input|dialogue|command-line|vcf|partial|distances|all ...]"
seconds=${1:?$usage}
shift
targets=("${@:-input}")
[ "${targets[*]}" = all ] && targets=(input dialogue command-line vcf partial distances)
cd "$(dirname "$0")/.."
out="$PWD/build/fuzz" # absolute: the dialogue target runs in a folder of its own
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${ZELVORA_FUZZ_BUILD_JOBS:-6}" >/dev/null

# The seeds of a target's corpus.
seed_corpus() {
  local target=$1
  mkdir -p "$out/$target-corpus" "$out/$target-artifacts"
  local n=0 seed seeds=()
  case "$target" in
  input)
    cp -n examples/*.txt tests/fixtures/*.txt "$out/input-corpus/" 2>/dev/null || true
    if [ -d tests/fixtures/bad-input ]; then cp -n tests/fixtures/bad-input/* "$out/input-corpus/" 2>/dev/null || true; fi
    ;;
  dialogue | command-line)
    ls "$PWD"/examples/*.txt "$PWD"/examples/*.vcf.gz* "$PWD"/examples/*.tsv "$PWD"/tests/fixtures/*.txt \
        >"$out/$target-inputs"
    if [ "$target" = dialogue ]; then
      seeds=('lake-river-sea.txt\nout.txt\n0\n' 'five-lakes.txt\nreport\n1\n' 'example-input.txt\nx\n0x0\n'
             'shuffle-lower-case.txt\nshuffle-lower-case.txt\n0\n' 'absent\n' 'five-lakes.txt\n.\n-1\n')
    else
      seeds=('run\0lake-river-sea.txt\0out.txt' 'run\0five-lakes.txt\0report\0--permutation\0-q' '--help'
             'run\0--quiet\0absent\0x' 'run\0example-input.txt' '--version' 'run\0--help'
             'import-vcf\0char-lakes.vcf.gz\0--populations\0char-lakes-populations.tsv\0-o\0in.txt'
             'import-vcf\0char-lakes.vcf.gz\0--populations\0char-lakes-populations.tsv\0-o\0x\0--region\0chr7')
    fi
    for seed in "${seeds[@]}"; do printf -- "$seed" >"$out/$target-corpus/seed-$((n += 1))"; done
    # A name one byte longer than a file name may be, which the mutations would take long to grow.
    head -c 4097 /dev/zero | tr '\0' a >"$out/$target-corpus/seed-long-name"
    ;;
  vcf)
    # The first byte gives the role of the rest (see the target): the bundled example and small
    # VCFs of each kind of record and call, maps, targets and regions.
    header='##fileformat=VCFv4.2\n##contig=<ID=chr1>\n##FORMAT=<ID=GT,Number=1,Type=String,Description="x">\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\n'
    seeds=("0${header}chr1\t100\t.\tA\tG\t.\tPASS\t.\tGT\t0/0\t0/1\t1/1\nchr1\t200\t.\tC\tT,*\t.\t.\t.\tGT:DP\t0|2:3\t./.:1\t1:0\n"
           "1${header}chr1\t100\t.\tA\tG,C,T\t.\tPASS\t.\tGT\t0/3\t2/1\t0/0/1\nchr1\t150\t.\tAC\tA\t.\t.\t.\tGT\t0/1\t0/1\t0/1\n"
           "2a\tlake\nb\tlake\nc\tsea\n" "2\xef\xbb\xbf# map\r\na lake\r\n\nc\tsea\r\n"
           "3chr1\t100\nchr1\t200\n" "3# targets\n\nchr1\t100\t200\nchr2\t1\t60\n" "4chr1\t150\t250\n"
           "4chr2\t50\n" "5chr1:100-200" "5chr1:1,000-2,000" "5chr2" "5chr1:150-")
    for seed in "${seeds[@]}"; do printf -- "$seed" >"$out/$target-corpus/seed-$((n += 1))"; done
    { printf 0; cat examples/char-lakes.vcf.gz; } >"$out/$target-corpus/seed-example"
    { printf 1; gzip -dc examples/char-lakes.vcf.gz | head -c 60000 || true; } >"$out/$target-corpus/seed-example-text"
    { printf 2; cat examples/char-lakes-populations.tsv; } >"$out/$target-corpus/seed-example-map"
    ;;
  partial)
    partial_seeds "$out/$target-corpus"
    ;;
  distances)
    seeds=('a\tb\tc\na\t0\t1\t2\nb\t1\t0\t3\nc\t2\t3\t0\n' 'population x y\na 0 0\nb 3 4\nc 1 1\n'
           'population latitude longitude\na 60 10\nb -33.9 151.2\nc 90 -180\n' '# c\n\na b\na 0 1\nb 1 0\n')
    for seed in "${seeds[@]}"; do printf -- "$seed" >"$out/$target-corpus/seed-$((n += 1))"; done
    ;;
  *) echo "$usage" >&2; exit 2 ;;
  esac
}

# Partials of every kind, made by the program just built: with and without the test, windows and
# pairs, from a text input and from a VCF; one and two parts of a split, and two parts as one case.
partial_seeds() {
  local corpus=$1 zelvora="$out/zelvora" work
  work=$(mktemp -d)
  local vcf=(examples/char-lakes.vcf.gz --populations examples/char-lakes-populations.tsv)
  "$zelvora" run examples/five-lakes.txt --part 1/1 --partial "$work/plain" -q >/dev/null
  "$zelvora" run examples/lake-river-sea.txt --part 1/1 --partial "$work/test" --permutation --shuffles 5 -q >/dev/null
  "$zelvora" run "${vcf[@]}" --part 1/2 --partial "$work/vcf1" --permutation --shuffles 4 --windows 2000000:1000000 \
      --pairs -q >/dev/null
  "$zelvora" run "${vcf[@]}" --part 2/2 --partial "$work/vcf2" --permutation --shuffles 4 --windows 2000000:1000000 \
      --pairs -q >/dev/null
  "$zelvora" run "${vcf[@]}" --part 1/1 --partial "$work/vcf-pairs" --pairs -q >/dev/null
  cp "$work/plain" "$work/test" "$work/vcf1" "$work/vcf-pairs" "$corpus/"
  { cat "$work/vcf1"; printf '%%%%\n'; cat "$work/vcf2"; } >"$corpus/vcf-both"
  rm -r "$work"
}

# Inputs of up to 64 KiB: past every buffer of the reader and the dialogue (a file name may
# have 4096 bytes, a title line 100, a record line about 130).
run_target() {
  local target=$1 inputs=()
  # The dialogue's targets offer the files listed by seed_corpus.
  [ "$target" = dialogue ] || [ "$target" = command-line ] && inputs=(env ZELVORA_FUZZ_INPUTS="$out/$target-inputs")
  "${inputs[@]}" "$out/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=4096 \
      -artifact_prefix="$out/$target-artifacts/" -print_final_stats=1 "$out/$target-corpus"
}

for target in "${targets[@]}"; do seed_corpus "$target"; done
if [ ${#targets[@]} -eq 1 ]; then
  run_target "${targets[0]}"
  exit
fi
pids=()
for target in "${targets[@]}"; do
  run_target "$target" >"$out/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${targets[$i]} ran $seconds s clean ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/${targets[$i]}.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: ${targets[$i]} FAILED (build/fuzz/${targets[$i]}.log)" >&2
    failed=1
  fi
done
exit $failed
