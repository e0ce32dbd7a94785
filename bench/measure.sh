# Shared by bench/scale.sh and bench/vcf_scale.sh (sourced, not run): the machine, the timed
# run, medians and the tools a benchmark may install for itself (never the build or the tests).

# Installs Debian packages a benchmark needs when their command is missing: "need COMMAND PACKAGE".
need() {
  local command="$1" package="$2" sudo_cmd=()
  command -v "$command" >/dev/null && return 0
  echo "bench: installing $package for $command (for this benchmark only)" >&2
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$package" >&2 ||
    { echo "bench: could not install $package: sudo apt-get install $package" >&2; exit 1; }
}

# The machine, one line of Markdown.
machine_line() {
  local model commit
  model="$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)"
  commit="$(git -C "$1" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  git -C "$1" diff --quiet HEAD 2>/dev/null || commit="$commit (with uncommitted changes)"
  printf 'Measured %s UTC, commit %s, on %s cores (nproc) of %s, %s of memory.\n' \
    "$(date -u '+%Y-%m-%d %H:%M')" "$commit" "$(nproc)" "${model:-an unknown CPU}" \
    "$(free -g 2>/dev/null | awk '/^Mem:/ { print $2 " GB" }')"
}

# Runs a command once under /usr/bin/time -v with its standard output and error on files in
# DIR; prints "STATUS WALL CPU PEAK_KB" (CPU = user + system seconds).
timed_run() {
  local dir="$1"
  shift
  local status=0
  /usr/bin/time -v -o "$dir/time" "$@" >"$dir/stdout" 2>"$dir/stderr" || status=$?
  awk -v status="$status" -F': ' '
    /Exit status/ { status = $2 }
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
    /Maximum resident set size/ { kb = $2 }
    /(User|System) time \(seconds\)/ { cpu += $2 }
    END { printf "%d %.2f %.2f %d\n", status, s, cpu, kb }' "$dir/time"
}

# Median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -1; }

# Peak memory in kilobytes as MB or GB.
memory() { awk -v kb="$1" 'BEGIN { if (kb >= 1048576) printf "%.2f GB", kb / 1048576; else printf "%.1f MB", kb / 1024 }'; }

# Seconds as "0.84 s", "1 min 12 s".
seconds_text() { awk -v s="$1" 'BEGIN { if (s >= 120) printf "%d min %02d s", s / 60, s % 60; else printf "%.2f s", s }'; }
