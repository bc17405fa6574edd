#!/usr/bin/env bash
# What `strings` alone tells a student of L, over COUNT sets drawn as a class's
# are (passgate-variant roster): in a program the block stands between two
# zero bytes, so `strings -n 8` shows what it shows of those bytes. Prints the
# share of sets for which one line of its output is exactly the leading
# filler (L is then that line's length, no code read), and the share for which
# the digest's first byte is no filler character (a student who knows the
# alphabet cuts the run there). A benchmark, not a test: it asserts nothing.
# Usage: bench/giveaway.sh [COUNT=2000] [TOOL=build/release/tools/passgate-variant]
set -euo pipefail
count=${1:-2000}
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${2:-$root/build/release/tools/passgate-variant}
[ -x "$tool" ] || { echo "giveaway.sh: no $tool: build the release preset first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo name,identifier,password
  for ((i = 0; i < count; i++)); do printf 's%05d,%08d,pw-%d\n' "$i" $((10000000 + i)) "$i"; done
} >"$work/roster.csv"
mkdir "$work/sets"
"$tool" roster "$work/roster.csv" --out "$work/sets" --key "$work/key.csv" 2>/dev/null
# The filler alphabet, as hex bytes each after a blank.
alphabet=$(printf '%s' 'ABCDEFGHIJKLMNOPQRSTUVWXZabcdefghijklmnopqrstuvxyz0123456789!#$%&()*+-=@^_' |
  od -An -v -tx1 | tr -s ' \n' ' ')
read_off=0
cut=0
for set in "$work/sets"/*.variant; do
  leading=$(sed -n 's/^leading = //p' "$set")
  trailing=$(sed -n 's/^trailing = //p' "$set")
  digest=$(sed -n 's/^digest = //p' "$set")
  printf '\0%s' "$leading" >"$work/block"
  # shellcheck disable=SC2059
  printf "$(sed 's/../\\x&/g' <<<"$digest")" >>"$work/block"
  printf '%s\0' "$trailing" >>"$work/block"
  if strings -n 8 "$work/block" | grep -qxF -- "$leading"; then read_off=$((read_off + 1)); fi
  if [[ $alphabet != *" ${digest:0:2}"* ]]; then cut=$((cut + 1)); fi
done
echo "giveaway: $count sets, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo "L is one line of strings -n 8: $read_off of $count ($((read_off * 1000 / count / 10)).$((read_off * 1000 / count % 10)) %)"
echo "the digest's first byte is no filler character: $cut of $count ($((cut * 1000 / count / 10)).$((cut * 1000 / count % 10)) %)"
