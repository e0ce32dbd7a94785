#!/bin/sh
# Fails when groff warns about any of the man pages given (a warning is a page man renders wrongly),
# or when their title lines give different dates or versions: the pages are of one release.
#   man_page_lint.sh PAGE...
status=0
for page in "$@"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page:" >&2
        echo "$warnings" >&2
        status=1
    fi
done
titles=$(for page in "$@"; do sed -n 's/^\.TH [^ ]* [0-9]* //p' "$page"; done | sort -u)
if [ "$(printf '%s\n' "$titles" | wc -l)" -gt 1 ]; then
    echo "the man pages' dates or versions differ:" >&2
    echo "$titles" >&2
    status=1
fi
exit $status
