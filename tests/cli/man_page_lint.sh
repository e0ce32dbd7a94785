#!/bin/sh
# Fails when groff warns about any of the man pages given (a warning is a page man renders wrongly).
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
exit $status
