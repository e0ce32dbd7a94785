#!/usr/bin/env bash
# Builds the input-reader fuzz target with clang's libFuzzer and runs it.
#   fuzz/run.sh SECONDS
# Inputs that crash are written to build/fuzz/artifacts/; keep each as a
# regression fixture under tests/fixtures/bad-input/ once it is fixed.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS}
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out/corpus" "$out/artifacts"
sources=$(ls src/numeric/*.cpp src/input/*.cpp src/fstats/*.cpp src/permutation/*.cpp)
clang++ -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc $sources fuzz/input_reader_fuzz.cpp -o "$out/input_reader_fuzz"
cp -n examples/*.txt tests/fixtures/*.txt "$out/corpus/" 2>/dev/null || true
if [ -d tests/fixtures/bad-input ]; then cp -n tests/fixtures/bad-input/* "$out/corpus/" 2>/dev/null || true; fi
"$out/input_reader_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$out/corpus"
