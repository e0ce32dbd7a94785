#!/usr/bin/env bash
# Installs the Debian package with apt-get (its dependencies from Debian), runs the installed
# program, its quick start and zelvora-plot from the installed files only, then removes the
# package again. CI runs it on the package that `cmake --workflow --preset package` builds.
#   tools/package_test.sh build/package/zelvora_VERSION_amd64.deb
set -euo pipefail
deb="$(cd "$(dirname "${1:?usage: tools/package_test.sh PACKAGE.deb}")" && pwd)/$(basename "$1")"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
work="$(mktemp -d)"
cleanup() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zelvora >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
cd "$work"
export HOME="$work" MPLCONFIGDIR="$work/matplotlib"
examples=/usr/share/doc/zelvora/examples
fail() { echo "package test: $*" >&2; exit 1; }

[ "$(command -v zelvora)" = /usr/bin/zelvora ] || fail "zelvora is not /usr/bin/zelvora"
version="$(zelvora --version)"
echo "package test: installed $version"
zelvora run "$examples/lake-river-sea.txt" report.txt || fail "the quick start's run failed"
grep -q . report.txt || fail "the quick start's report is empty"
zelvora run "$examples/char-lakes.vcf.gz" char-lakes.report --populations "$examples/char-lakes-populations.tsv" \
  --permutation --shuffles 200 --sites-table char-lakes-sites.tsv --alleles-table char-lakes-alleles.tsv 2>run.log ||
  { cat run.log; fail "the quick start's VCF run failed"; }
# The installed launcher runs the installed package, from a PATH without any python3.
package=/usr/lib/zelvora/python/zelvora_plot
[ -f "$package/cli.py" ] && [ -f "$package/scan.py" ] || fail "no plot package in $package"
[ "$(PATH=/nonexistent /usr/bin/zelvora-plot --version)" = "zelvora-plot ${version#zelvora }" ] ||
  fail "zelvora-plot --version is not the package's"
PATH=/nonexistent /usr/bin/zelvora-plot char-lakes-sites.tsv -o char-lakes.png 2>plot.log ||
  { cat plot.log; fail "zelvora-plot failed"; }
[ "$(head -c 4 char-lakes.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "zelvora-plot wrote no PNG"
[ ! -s plot.log ] || { cat plot.log; fail "zelvora-plot said something"; }
# Nothing written into the package's folder, that removing the package would leave behind.
[ -z "$(find /usr/lib/zelvora -name __pycache__)" ] || fail "zelvora-plot wrote byte-code into $package"
for page in zelvora zelvora-plot; do
  gzip -t "/usr/share/man/man1/$page.1.gz" 2>/dev/null || fail "no gzip-compressed man page $page.1.gz"
  [ ! -e "/usr/share/man/man1/$page.1" ] || fail "$page.1 is installed uncompressed too"
  [ "$(zcat "/usr/share/man/man1/$page.1.gz" | grep -c '^\.TH ')" = 1 ] || fail "$page.1.gz is no man page"
done
grep -q "Zelvora developers" /usr/share/doc/zelvora/copyright || fail "no copyright file in /usr/share/doc/zelvora"
[ -f /usr/share/zelvora/workflow/Snakefile ] || fail "no workflow"
echo "package test: the installed program, its quick start and zelvora-plot work"
