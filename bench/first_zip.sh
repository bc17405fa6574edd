#!/usr/bin/env bash
# An instructor's first hand-out, timed from a fresh clone of this checkout's
# commit (packages, the platforms' libcrypto and Zig's libc++ already on the
# machine): the README's build, a roster of COUNT students, and the dist
# build, to the first student's zip and to the end; and, in the same run and
# another fresh clone, the tool alone (its configure and build). The ratio of
# the first to the second means the same on any machine. A benchmark, not a
# test: it asserts nothing.
# Usage: bench/first_zip.sh [COUNT=40]
set -euo pipefail
count=${1:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { echo $(($(date +%s%N) / 1000000)); }
show() { printf '%s: %d.%01d s\n' "$1" $(($2 / 1000)) $(($2 % 1000 / 100)); }

git clone -q "$root" "$work/alone"
start=$(now)
(cd "$work/alone" && cmake --preset release >/dev/null &&
  cmake --build --preset release --target passgate-variant >/dev/null)
alone=$(($(now) - start))

git clone -q "$root" "$work/class"
cd "$work/class"
{
  echo "name,identifier"
  for i in $(seq 1 "$count"); do echo "s$i,$((20260000 + i))"; done
} >"$work/roster.csv"
start=$(now)
cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
tool=$(($(now) - start))
mkdir "$work/sets"
build/release/tools/passgate-variant roster "$work/roster.csv" --out "$work/sets" \
  --key "$work/key.csv" 2>/dev/null
cmake -S . --preset dist -DPASSGATE_VARIANTS_DIR="$work/sets" >/dev/null
cmake --build --preset dist >"$work/dist.log" &
build=$!
# The first zip, seen as it appears (a benchmark may look at the clock).
while ! compgen -G "build/dist/handouts/*.zip" >/dev/null && kill -0 "$build" 2>/dev/null; do
  sleep 0.1
done
first=$(($(now) - start))
wait "$build"
all=$(($(now) - start))
show "the tool alone, from a fresh clone" "$alone"
show "the README's build (the tools and the nine programs)" "$tool"
show "to the first zip of $count, from a fresh clone" "$first"
show "to the last zip of $count" "$all"
printf 'first zip / the tool alone: %s\n' "$(awk -v a="$first" -v b="$alone" 'BEGIN { printf "%.2f", a / b }')"
