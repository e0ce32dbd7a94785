#!/bin/sh
# Installs a build into a temporary prefix as a user would, then runs the installed program on the
# installed examples and renders the installed man page.
#   install_test.sh BUILD_DIR FIXTURES_DIR
set -eu
build_dir=$1
fixtures=$2

prefix=$(mktemp -d "${TMPDIR:-/tmp}/zelvora-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() {
    echo "install test: $*" >&2
    exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

for file in bin/zelvora share/man/man1/zelvora.1 share/doc/zelvora/README.md \
    share/doc/zelvora/docs/DEVELOPING.md share/doc/zelvora/docs/partial-format.md share/zelvora/workflow/Snakefile \
    share/doc/zelvora/docs/inputs.md share/doc/zelvora/docs/statistics.md share/doc/zelvora/docs/files.md \
    share/doc/zelvora/docs/messages.md share/doc/zelvora/docs/split-runs.md \
    share/zelvora/workflow/config.yaml \
    share/zelvora/workflow/profiles/slurm/config.yaml \
    share/doc/zelvora/examples/lake-river-sea.txt share/doc/zelvora/examples/five-lakes.txt; do
    [ -f "$prefix/$file" ] || fail "$file was not installed"
done
[ -x "$prefix/bin/zelvora" ] || fail "bin/zelvora is not executable"

version=$("$prefix/bin/zelvora" --version)
[ "$version" = "zelvora 1.2" ] || fail "--version printed '$version'"

# The installed examples, from a folder of the user's own, the report name with a blank.
work="$prefix/work"
mkdir "$work"
cd "$work"
examples="$prefix/share/doc/zelvora/examples"
"$prefix/bin/zelvora" run "$examples/five-lakes.txt" "five lakes.report" >stdout 2>stderr ||
    fail "run on five-lakes.txt ended with status $?: $(cat stderr)"
cmp -s "five lakes.report" "$fixtures/five-lakes.report" || fail "the report of five-lakes.txt differs"
[ ! -s stdout ] || fail "run wrote to standard output"

# With the permutation test; the last line (the minutes taken) is the one that may differ.
"$prefix/bin/zelvora" run "$examples/lake-river-sea.txt" report.txt --permutation --quiet >stdout 2>stderr ||
    fail "run --permutation ended with status $?: $(cat stderr)"
head -n -1 report.txt >report.head
head -n -1 "$fixtures/example-permutation.report" >expected.head
cmp -s report.head expected.head || fail "the permutation report of lake-river-sea.txt differs"
[ ! -s stdout ] && [ ! -s stderr ] || fail "run --quiet printed something"

# The man page renders without a warning and says what the program does; man finds it in the prefix.
page="$prefix/share/man/man1/zelvora.1"
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the installed man page: $warnings"
groff -man -Tutf8 "$page" 2>/dev/null | grep -q "zelvora run" || fail "the rendered man page lacks zelvora run"
if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man -M "$prefix/share/man" zelvora 2>/dev/null | grep -q "EXIT STATUS" ||
        fail "man -M PREFIX/share/man zelvora does not show the page"
fi
echo "install test: installed, ran and rendered from $prefix"
