#!/usr/bin/env bash
# The exit statuses are listed once, in the source; every place a user reads them (the help of
# each command, the man page, the README) must give exactly that list, none missing and none
# extra. zelvora-plot's own statuses are checked the same way against its script's constants.
#   exit_status_test.sh HEADER BINARY MAN_PAGE README PLOT_SOURCES PLOT_MAN_PAGE
set -euo pipefail
header=$1 binary=$2 man_page=$3 readme=$4 plot_sources=$5 plot_man_page=$6
status=0

# "inline constexpr int EXIT_USAGE = 64;" -> 64, one status a line, sorted.
listed_in_header() { sed -n 's/^ *inline constexpr int EXIT_[A-Z_]* *= *\([0-9][0-9]*\);.*/\1/p' "$1" | sort -nu; }
# A man page's EXIT STATUS section: each ".TP" entry starts with ".B N" (or ".B N, M").
listed_in_man_page() {
    awk '/^\.SH EXIT STATUS/ { inside = 1; next } /^\.SH/ { inside = 0 }
         inside && previous ~ /^\.TP( |$)/ && /^\.B [0-9]/ { sub(/^\.B /, ""); print } { previous = $0 }' "$1" |
        tr -c '0-9\n' '\n' | grep . | sort -nu
}
# The README's table under "## Exit statuses": rows "| N | ...".
listed_in_readme() {
    awk '/^## Exit statuses/ { inside = 1; next } /^## / { inside = 0 }
         inside && /^\| *[0-9]+ *\|/ { print }' "$1" | sed 's/^| *\([0-9]*\).*/\1/' | sort -nu
}
# A help's footer "Exit status: 0 completed, 1 a file ..., 64 the command line ...".
listed_in_help() {
    "$binary" "$@" --help | awk '/^Exit status:/ { inside = 1 } inside { printf "%s ", $0 }' |
        grep -oE '(: |, )[0-9]+ [a-z]' | grep -oE '[0-9]+' | sort -nu
}
compare() { # WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        printf '%s lists the exit statuses\n  %s\nwhere the source has\n  %s\n' "$1" "$(echo $3)" "$(echo $2)" >&2
        status=1
    fi
}

expected=$(listed_in_header "$header")
[ -n "$expected" ] || { echo "no exit status found in $header" >&2; exit 1; }
compare "$man_page" "$expected" "$(listed_in_man_page "$man_page")"
compare "$readme" "$expected" "$(listed_in_readme "$readme")"
compare "zelvora --help" "$expected" "$(listed_in_help)"
compare "zelvora run --help" "$expected" "$(listed_in_help run)"
compare "zelvora gather --help" "$expected" "$(listed_in_help gather)"
# An import runs no permutation test, so it cannot end with that status; it may give every other.
compare "zelvora import-vcf --help" "$(grep -vx 4 <<<"$expected")" "$(listed_in_help import-vcf)"

# zelvora-plot: EXIT_NAME = N in its Python sources, 128 + the signal's number when interrupted.
plot_expected=$(grep -rhoE '^EXIT_[A-Z_]+ = [0-9]+$' "$plot_sources" | grep -v SIGNALLED_BASE |
    grep -oE '[0-9]+$' | sort -nu)
plot_expected=$(printf '%s\n0\n130\n143\n' "$plot_expected" | sort -nu)
compare "$plot_man_page" "$plot_expected" "$(listed_in_man_page "$plot_man_page")"
exit $status
