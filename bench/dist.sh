#!/usr/bin/env bash
# Times the dist build of a class of COUNT sets for every platform: from
# scratch with each platform's linker and, in the same run, with GNU ld (the
# ratio of the two means the same on any machine), a build with nothing to do,
# the packing alone (archives removed and made again), adding one student to
# the built class (three times), and the instructor's class.zip, made when asked. A
# benchmark, not a test: it asserts nothing. GNU=0 leaves the GNU ld build out.
# The dist builds take the tools of a release build made first, as the README
# says; BEFORE=REV also times the class from scratch as commit REV builds it,
# in a clone of REV, in the same run.
# Usage: [GNU=0] [BEFORE=REV] bench/dist.sh [COUNT=300] [PRESET=dist]
set -euo pipefail
count=${1:-300}
preset=${2:-dist}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$work/build"

seconds() { echo $(($(date +%s%N) / 1000000)); }
show() { printf '%s: %d.%02d s\n' "$1" $(($2 / 1000)) $(($2 % 1000 / 10)); }

start=$(seconds)
cmake -S "$root" --preset release -B "$work/tools" -DPASSGATE_TESTS=OFF >/dev/null
cmake --build "$work/tools" --target passgate-embed passgate-pack passgate-unexport \
  passgate-variant >/dev/null
show "the tools, compiled once in the release build" $(($(seconds) - start))
tool="$work/tools/tools/passgate-variant"
mkdir "$work/sets"
{
  echo "name,identifier"
  for i in $(seq 1 "$count"); do echo "s$i,$((20260000 + i))"; done
} >"$work/roster.csv"
"$tool" roster "$work/roster.csv" --out "$work/sets" --key "$work/key.csv" 2>/dev/null

# from_scratch FOLDER [CMAKE_ARGS...]: the whole dist build; prints milliseconds.
from_scratch() {
  local folder=$1 start
  shift
  start=$(seconds)
  cmake -S "$root" --preset "$preset" -B "$folder" -DPASSGATE_VARIANTS_DIR="$work/sets" \
    -DPASSGATE_TOOLS_BUILD="$work/tools" "$@" >/dev/null
  cmake --build "$folder" >"$work/build.log"
  echo $(($(seconds) - start))
}
if [ -n "${BEFORE:-}" ]; then
  git clone -q "$root" "$work/before"
  git -C "$work/before" checkout -q "$BEFORE"
  start=$(seconds)
  cmake -S "$work/before" --preset "$preset" -B "$work/before/build/dist" \
    -DPASSGATE_VARIANTS_DIR="$work/sets" >/dev/null
  cmake --build "$work/before/build/dist" >"$work/before.log"
  before=$(($(seconds) - start))
  rm -rf "$work/before"
fi
if [ "${GNU:-1}" != 0 ]; then
  gnu=$(from_scratch "$work/gnu" -DPASSGATE_LINKER=bfd)
  rm -rf "$work/gnu"
fi
rows=$(from_scratch "$build")
show "$preset build of $count sets from scratch, each platform's linker" "$rows"
if [ -n "${BEFORE:-}" ]; then
  show "the same at $BEFORE, its own tools compiled" "$before"
  printf 'ratio to %s: %d.%02d\n' "$BEFORE" $((rows / before)) $((rows * 100 / before % 100))
fi
if [ "${GNU:-1}" != 0 ]; then
  show "$preset build of $count sets from scratch, GNU ld (Zig's linker for macOS)" "$gnu"
  printf 'ratio to GNU ld: %d.%02d\n' $((rows / gnu)) $((rows * 100 / gnu % 100))
fi

start=$(seconds)
cmake --build "$build" >>"$work/build.log"
show "a build with nothing to do (every set is checked again)" $(($(seconds) - start))

rm -rf "$build/handouts" "$build/instructor"
start=$(seconds)
cmake --build "$build" >>"$work/build.log"
show "packing alone ($count zips, and the checks above)" $(($(seconds) - start))

# Three late students, one build each: what varies between them is the machine.
for late in 1 2 3; do
  echo "s$((count + late)),$((20260000 + count + late))" >>"$work/roster.csv"
  "$tool" roster "$work/roster.csv" --out "$work/sets" --key "$work/key.csv" 2>/dev/null
  start=$(seconds)
  cmake --build "$build" >>"$work/build.log" 2>&1
  show "one student added to the built class ($late of 3)" $(($(seconds) - start))
done
start=$(seconds)
cmake --build "$build" --target class-zip >>"$work/build.log" 2>&1
show "the instructor's class.zip, when asked" $(($(seconds) - start))
du -sh "$build/handouts" "$build/instructor/class.zip" | sed 's/^/size: /'
ls -l "$build/programs"/*/s1 "$build/programs"/*/s1.exe | awk '{print "program: " $5 " " $9}'
