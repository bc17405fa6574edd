#!/usr/bin/env bash
# Times one program's link for every default platform of a dist build: with
# the linker its row names and with the compiler's own (GNU ld for ELF and PE,
# Zig's linker for Mach-O), the same object and libraries, RUNS times each,
# in turn; prints the median of each and their ratio, which means the same on
# any machine. A benchmark, not a test: it asserts nothing.
# TOOLS names a tools/ folder to use instead of build/release's.
# Usage: [TOOLS=DIR] bench/links.sh [RUNS=11]
set -euo pipefail
runs=${1:-11}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/sets"
printf 'bench-pw\n' | "${TOOLS:-$root/build/release/tools}/passgate-variant" new --name s1 \
  --id 20260001 --out "$work/sets" 2>/dev/null
# build FOLDER [CMAKE_ARGS...]: a dist build of the one set.
build() {
  local folder=$1
  shift
  cmake -S "$root" --preset dist -B "$folder" -DPASSGATE_VARIANTS_DIR="$work/sets" \
    ${TOOLS:+"-DPASSGATE_TOOLS=$TOOLS"} "$@" >/dev/null
  cmake --build "$folder" >/dev/null
}
build "$work/rows"
build "$work/own" -DPASSGATE_LINKER=bfd

now() { date +%s%N; }
# median FILE: the middle of the milliseconds in FILE.
median() { sort -n "$1" | sed -n "$((($(wc -l <"$1") + 1) / 2))p"; }
linking_of() {  # linking_of BUILD PLATFORM
  if [ -f "$1/platforms/$2/variants/linking.cmake" ]; then
    echo "$1/platforms/$2/variants/linking.cmake"
  else
    echo "$1/variants/linking.cmake"
  fi
}
printf '%-16s %-10s %10s %10s %7s\n' platform linker "row's ms" "own ms" ratio
for folder in "$work/rows/programs"/*/; do
  platform=$(basename "$folder")
  rows=$(linking_of "$work/rows" "$platform")
  own=$(linking_of "$work/own" "$platform")
  object="$(dirname "$rows")/objects/s1$(ls "$folder" | sed -n 's/^s1//p').o"
  : >"$work/a" && : >"$work/b"
  for _ in $(seq "$runs"); do
    for pair in "a $rows" "b $own"; do
      set -- $pair
      start=$(now)
      cmake -DLINKING="$2" -DOBJECT="$object" -DOUT="$work/linked" -P "$root/bench/link_once.cmake"
      echo $((($(now) - start) / 1000000)) >>"$work/$1"
    done
  done
  case $(grep -o 'ld64\.lld\|ld\.lld\|linker\.gcc' "$rows" | head -1) in
    ld64.lld) linker=ld64.lld ;;
    ld.lld | linker.gcc) linker=lld ;;
    *) linker=own ;;
  esac
  a=$(median "$work/a")
  b=$(median "$work/b")
  printf '%-16s %-10s %10d %10d %7s\n' "$platform" "$linker" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
done
