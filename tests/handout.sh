#!/usr/bin/env bash
# A class from roster to hand-out: passgate-variant writes the sets, the dist
# preset builds them twice in two folders, and the programs must be identical,
# need no shared library but the C library, and admit exactly their passwords;
# a set spoilt later stops the build.
# Usage: handout.sh SOURCE_DIR PASSGATE_VARIANT
set -euo pipefail
source_dir=$1
tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/sets"
printf 'name,identifier,password\nalice_v,11111111,alice-pw\nbob_v,Bob4567890,\n' >"$work/roster.csv"
"$tool" roster "$work/roster.csv" --out "$work/sets" --answers "$work/key.csv"
printf 'carol-pw\n' | "$tool" new --name carol_v --id Carol123 --out "$work/sets"

for build in one two; do
  cmake -S "$source_dir" --preset dist -B "$work/$build" \
    -DPASSGATE_VARIANTS_DIR="$work/sets" >"$work/$build.log" 2>&1 ||
    { cat "$work/$build.log"; fail "configure $build"; }
  cmake --build "$work/$build" >>"$work/$build.log" 2>&1 || { cat "$work/$build.log"; fail "build $build"; }
done

check() {  # check PROGRAM WORD EXPECTED_LAST_LINE
  local out
  out=$(printf '%s\n' "$2" | "$1")
  [[ "$out" == *"$3" ]] || fail "$1 with '$2' said: $out"
}

while IFS=, read -r name identifier password; do
  [ "$name" = name ] && continue
  program="$work/one/$name"
  cmp "$program" "$work/two/$name" || fail "$name differs between two builds of the same set"
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  [ "$needed" = "ld-linux-x86-64.so.2 libc.so.6 " ] || fail "$name needs: $needed"
  if ldd "$program" | grep -E 'libcrypto|libstdc\+\+|libgcc_s'; then fail "$name links them shared"; fi
  out=$(printf '%s\n' "$password" | "$program")
  [ "$out" = "Quennick (Varnholt Assignment 4, Task 4).
Please enter password:Hi Student ID $identifier!
You successfully logged in!!!" ] || fail "$name with its password said: $out"
  check "$program" "$password-" "Access denined!"
done < <(cat "$work/key.csv"; echo "carol_v,Carol123,carol-pw")

(cd "$work/one" && cpack -G TGZ >/dev/null) || fail "cpack"
listing=$(tar tzf "$work/one/passgate-1.0.0-programs.tar.gz" | sort | tr '\n' ' ')
[ "$listing" = "bin/ bin/alice_v bin/bob_v bin/carol_v " ] || fail "package holds: $listing"
# A set spoilt after a good build stops the next build and takes its old program away.
sed -i 's/^identifier = .*/identifier = Carol-123/' "$work/sets/carol_v.variant"
if cmake --build "$work/one" >"$work/spoilt.log" 2>&1; then fail "a spoilt set still built"; fi
grep -qF "$work/sets/carol_v.variant:3: identifier 'Carol-123' must be 8 to 10 letters and digits" \
  "$work/spoilt.log" || { cat "$work/spoilt.log"; fail "no clear message for the spoilt set"; }
[ ! -e "$work/one/carol_v" ] || fail "the old carol_v is still there after its set was refused"

echo "handout: 3 programs built twice, identical, static, each admits its password"
