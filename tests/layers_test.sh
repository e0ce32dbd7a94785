#!/usr/bin/env bash
# The rule of the layers: a file includes only its own folder and the folders below it, so the
# ground never depends on a stage and no stage on the front end; a folder's detail/ headers are
# its own, included by no other folder. Fails, naming file and line,
# for every include that breaks the rule and for every source file in a folder the rule does not
# know (a new room gets its line below first).
#   tests/layers_test.sh SRC_DIR
set -euo pipefail
src="${1:?usage: tests/layers_test.sh SRC_DIR}"

# The folders each room may include besides its own.
allowed() {
  case "$1" in
    numeric) echo "" ;;
    base) echo "numeric" ;;
    fstats) echo "base numeric" ;;
    permutation) echo "fstats base numeric" ;;
    tables) echo "permutation fstats base numeric" ;;
    pairs) echo "tables permutation fstats base numeric" ;;
    windows) echo "tables permutation fstats base numeric" ;;
    outliers) echo "tables permutation fstats base numeric" ;;
    vcf) echo "base" ;;
    plink) echo "vcf base" ;;
    scatter) echo "windows pairs tables permutation fstats base numeric" ;;
    ibd) echo "pairs tables permutation fstats base numeric" ;;
    run) echo "scatter plink ibd outliers windows pairs tables permutation fstats vcf base numeric" ;;
    cli) echo "*" ;;
    plot) echo "" ;; # the Python plotting companion: no C++ is expected here
    *) return 1 ;;
  esac
}

status=0
cd "$src"
while IFS= read -r file; do
  room="${file%%/*}"
  if [ "$room" = "$file" ] || ! below="$(allowed "$room")"; then
    echo "$file: in no known layer (add its folder to tests/layers_test.sh)"
    status=1
    continue
  fi
  [ "$below" = "*" ] && continue
  while IFS=: read -r line target; do
    included="${target%%/*}"
    [ "$included" = "$target" ] && continue # a header beside it, with no folder
    if [ "$included" != "$room" ] && [[ "$target" == */detail/* ]]; then
      echo "$file:$line: includes $target, a header internal to $included"
      status=1
      continue
    fi
    [ "$included" = "$room" ] && continue
    case " $below " in *" $included "*) continue ;; esac
    echo "$file:$line: includes $target, from a layer above $room or beside it"
    status=1
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) | sed 's#^\./##' | sort)
exit $status
