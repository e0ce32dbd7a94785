#!/usr/bin/env bash
# Installs what building, testing and plotting need on a Debian 12 machine, and nothing that is
# already there: safe to run again. Needs root or sudo only when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkgconf libgtest-dev  # compiler, build and tests
  libcli11-dev                                # command-line parser (header only)
  libhts-dev                                  # VCF/BCF reading for import-vcf
  tabix                                       # bgzip, to make the bundled VCF example
  python3 python3-matplotlib                  # zelvora-plot
  python3-numpy                               # tools/make_structured_input.py and its test
  groff-base                                  # man page rendering, checked by a test
  snakemake                                   # the scatter/gather workflow and its end-to-end test
  libbenchmark-dev                            # the phase benchmarks (bench/, the bench preset)
  clang libclang-rt-14-dev                    # the fuzz targets: clang's libFuzzer (the fuzz preset)
  dpkg-dev                                    # dpkg-shlibdeps, which names the Debian package's library dependencies
  slurm-wlm munge                             # a one-node SLURM cluster for the workflow's scheduler test
  plink2                                      # a reference in one test (Hudson's Fst, standard errors); never called by the program
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
