#!/usr/bin/env bash
# Times passgate on a huge word against `openssl dgst -sha1` over the same bytes,
# which streams, and against the design's floor (the bytes written into fresh
# memory, then hashed), from a regular file and from a pipe, and a short password
# run; prints median ratios and peak resident memory. The ratio to the floor
# means the same on any machine. A benchmark, not a test: it asserts nothing.
# Usage: bench/run.sh [MIB=256] [RUNS=5]
set -euo pipefail
mib=${1:-256}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" --preset release -B "$build" -DPASSGATE_TESTS=OFF >/dev/null
cmake --build "$build" --target programs/linux-x86_64/passgate_v1 >/dev/null
program="$build/programs/linux-x86_64/passgate_v1"
# The design's floor: the same bytes written into fresh memory and hashed once.
floor="$build/bench-floor"
c++ -O2 -o "$floor" "$root/bench/floor.cpp" -lcrypto

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
word="$work/word"
head -c $((mib * 1024 * 1024)) /dev/zero | tr '\0' 'a' >"$word"
printf '\n' >>"$word"

now() { date +%s%N; }
# run NAME COMMAND...: appends "seconds kib" to $work/NAME
run() {
  local name=$1 start end
  shift
  start=$(now)
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null
  end=$(now)
  echo "$(( (end - start) / 1000 )) $(cat "$work/mem")" >>"$work/$name"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
column() { awk -v c="$2" '{print $c}' "$work/$1" | median; }

for _ in $(seq "$runs"); do
  run file_gate sh -c "exec '$program' <'$word'"
  run file_ssl sh -c "exec openssl dgst -sha1 <'$word'"
  run pipe_gate sh -c "cat '$word' | '$program'"
  run pipe_ssl sh -c "cat '$word' | openssl dgst -sha1"
  run file_floor sh -c "exec '$floor' $((mib * 1024 * 1024 + 1)) <'$word'"
  run pipe_floor sh -c "cat '$word' | '$floor' $((mib * 1024 * 1024 + 1))"
done
for _ in $(seq 20); do
  run short_gate sh -c "printf 'pw\n' | '$program'"
done

word_kib=$((mib * 1024))
report() {  # report LABEL GATE SSL FLOOR
  local g s f m
  g=$(column "$2" 1)
  s=$(column "$3" 1)
  f=$(column "$4" 1)
  m=$(column "$2" 2)
  awk -v l="$1" -v g="$g" -v s="$s" -v f="$f" -v m="$m" -v w="$word_kib" 'BEGIN {
    printf "%-6s passgate %7.3f s  openssl %7.3f s (x%5.2f)  floor %7.3f s (x%5.2f)  peak %5.0f MiB = %4.2f x word\n",
      l, g / 1e6, s / 1e6, g / s, f / 1e6, g / f, m / 1024, m / w }'
}
echo "word: $mib MiB without whitespace; median of $runs runs"
report file file_gate file_ssl file_floor
report pipe pipe_gate pipe_ssl pipe_floor
awk '{print $1}' "$work/short_gate" | median |
  awk '{printf "short  passgate %7.3f s per run (median of 20; mostly loading libcrypto)\n", $1 / 1e6}'
