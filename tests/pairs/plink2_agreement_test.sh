#!/usr/bin/env bash
# The pairs' Hudson's Fst and standard errors and the per-site Hudson sums against plink2 --fst
# on a small generated data set, through bench/plink2_uncertainty.sh; skipped (77) where plink2
# is not installed: it is a peer used as a reference, never a dependency.
#   tests/pairs/plink2_agreement_test.sh ZELVORA SOURCE_DIR
set -euo pipefail
zelvora="$1"
source_dir="$2"
command -v plink2 > /dev/null || { echo "plink2 not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# 3,001 sites: no pair's count of informative sites is likely a multiple of 37; one that is is
# shown apart by the script and not held against the SE.
"$source_dir/bench/plink2_uncertainty.sh" --binary "$zelvora" --work "$work" --block 37 \
  --pops 4 --sites 3001 --individuals 120
