#!/usr/bin/env bash
# Times the README's test command (the test workflow) for two commits in one
# run, one after the other on the same machine, each in a fresh clone with the
# machine's caches (libcrypto, Zig) as they are, and prints the ratio. A
# benchmark, not a test: it asserts nothing.
# Usage: bench/tests.sh [BEFORE=d33d644] [AFTER=HEAD]
set -euo pipefail
before=${1:-d33d644}
after=${2:-HEAD}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { date +%s; }
declare -A took
for commit in "$before" "$after"; do
  git clone -q "$root" "$work/$commit"
  git -C "$work/$commit" checkout -q "$commit"
  start=$(seconds)
  if ! (cd "$work/$commit" && cmake --workflow --preset test) >"$work/$commit.log" 2>&1; then
    tail -20 "$work/$commit.log"
    echo "the test workflow of $commit failed" >&2
  fi
  took[$commit]=$(($(seconds) - start))
  echo "test workflow at $commit: ${took[$commit]} s"
  rm -rf "${work:?}/$commit"
done
printf 'ratio: %d.%02d\n' $((took[$after] / took[$before])) $((took[$after] * 100 / took[$before] % 100))
