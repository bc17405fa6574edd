#!/usr/bin/env bash
# The README's test command as on a fresh machine, stage by stage: a fresh
# clone, with empty caches (this project's and Zig's), so that only the
# Debian packages are already there. Prints the time of setup.sh (Zig
# fetched), the configure, each platform's cross build set up (its libcrypto
# built from Debian's source, and for macOS Zig's libc++), the rest of the
# build, the tests as a whole and each group's summed test time (the tests
# run three at a time); for each stage also the processor time the whole
# machine spent, and the share of the cores it kept busy. A benchmark, not a
# test: it asserts nothing.
# CORES=N runs it on the machine's first N cores alone (taskset), as on a
# machine of N cores.
# Usage: [CORES=N] bench/fresh.sh
set -euo pipefail
if [ -n "${CORES:-}" ] && [ -z "${PASSGATE_FRESH_PINNED:-}" ]; then
  PASSGATE_FRESH_PINNED=1 exec taskset -c "0-$((CORES - 1))" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PASSGATE_CACHE="$work/cache" ZIG_GLOBAL_CACHE_DIR="$work/zig-cache"
git clone -q "$root" "$work/clone"
cd "$work/clone"

now() { date +%s; }
# The machine's busy and idle time so far, in clock ticks, from /proc/stat:
# how much of every core a stage kept busy, whoever ran.
ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $5 + $6; exit }' /proc/stat; }
total=0
stage() {  # stage NAME COMMAND...: runs it and prints its seconds and the cores' use
  local name=$1 start took busy idle busy2 idle2
  shift
  start=$(now)
  read -r busy idle < <(ticks)
  if ! "$@" >"$work/stage.log" 2>&1; then
    tail -20 "$work/stage.log"
    echo "$name failed" >&2
    exit 1
  fi
  took=$(($(now) - start))
  read -r busy2 idle2 < <(ticks)
  total=$((total + took))
  # On CORES cores alone the share is of those: the others' idle time is not the run's.
  local share=$((100 * (busy2 - busy) / (busy2 - busy + idle2 - idle + 1)))
  if [ -n "${CORES:-}" ]; then
    share=$((100 * (busy2 - busy) / ($(getconf CLK_TCK) * CORES * (took > 0 ? took : 1))))
  fi
  printf '%-58s %5d s, %5d s of processor time, %3d%% of the cores busy\n' "$name" "$took" \
    $(((busy2 - busy) / $(getconf CLK_TCK))) "$share"
}
echo "fresh: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)," \
  "Debian $(cat /etc/debian_version), commit $(git rev-parse --short HEAD)"
stage "setup.sh --handouts (packages there; Zig fetched)" ./setup.sh --handouts
stage "configure (cmake --preset test)" cmake --preset test
stage "build (cmake --build --preset test)" cmake --build --preset test
# Each platform's cross build set up within the build, from Ninja's log
# (start and end in milliseconds, then the output).
awk -F'\t' '$4 ~ /^platforms\/[^\/]*\/build.ninja$/ {
    split($4, p, "/"); printf "  of which the %s cross build set up%*s %5d s\n", p[2], 32 - length(p[2]), "", ($2 - $1) / 1000 }' \
  build/test/.ninja_log
stage "tests (ctest --preset test)" ctest --preset test
# Each group's tests, their times summed: the host's, each platform's, the hand-outs.
grep -o 'Test *#[0-9]*: [^ ]* .*sec$' "$work/stage.log" |
  awk '{ name = $3; split(name, part, "."); group = part[1] ~ /^(linux|windows|macos)-/ ? part[1] : (name ~ /^Handout/ ? "the hand-out test" : "the host (tools, dialogue)")
         seconds[group] += $(NF - 1) }
       END { for (g in seconds) printf "  %-56s %5d s\n", g " (summed)", seconds[g] }' | sort
printf '%-58s %5d s\n' "in all" "$total"
