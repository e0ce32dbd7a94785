#!/usr/bin/env bash
# The README's command to build and run every test is the one the continuous integration runs:
# the lines of its block are lines of .ci/run, in that order.
#   tests/ci_command_test.sh README.md .ci/run
set -euo pipefail
readme=$1
ci=$2
block=$(awk '/^Build and run every test/ { found = 1 } found && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit } inside' "$readme")
if [ -z "$block" ]; then
  echo "no test command found in $readme" >&2
  exit 1
fi
run=$(cat "$ci")
if [[ "$run" != *"$block"* ]]; then
  printf 'the README runs:\n%s\n.ci/run runs:\n%s\n' "$block" "$run" >&2
  exit 1
fi
