#!/usr/bin/env bash
# Times `passgate-variant grade` on a class of the hand-outs' size: SETS sets,
# one reference program of the dist kind each, and HANDINS hand-ins of which
# each has its own digest at L; then on one 64 GiB sparse file. The references
# are made from one dist program by writing each set's block and greeting over
# its own (all sets have the same filler lengths and identifier length, so the
# layout is the dist build's own). A benchmark, not a test: it asserts nothing.
# Usage: bench/grade.sh [HANDINS=300] [SETS=309]
set -euo pipefail
handins=${1:-300}
sets=${2:-309}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-grade"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT; [ -n "${KEEP:-}" ] && echo "work: $work"

cmake -S "$root" --preset release -B "$build/tools" -DPASSGATE_TESTS=OFF >/dev/null
cmake --build "$build/tools" --target passgate-variant >/dev/null
tool="$build/tools/tools/passgate-variant"
mkdir "$work/sets" "$work/one" "$work/programs" "$work/handed"
for i in $(seq 1 "$sets"); do
  printf 'word%s\n' "$i" | "$tool" new --name "s$i" --id "$((20260000 + i))" \
    --leading 60 --trailing 80 --out "$work/sets" 2>/dev/null
done
cp "$work/sets/s1.variant" "$work/one/"
cmake -S "$root" --preset dist-linux -B "$build/dist" -DPASSGATE_VARIANTS_DIR="$work/one" >/dev/null
cmake --build "$build/dist" --target s1 >/dev/null

python3 - "$work" "$build/dist/s1" "$sets" "$handins" <<'PY'
import hashlib, sys
work, program, sets, handins = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def read_set(i):
    fields = dict(line.split(" = ", 1) for line in open(f"{work}/sets/s{i}.variant").read().splitlines() if " = " in line)
    block = fields["leading"].encode() + bytes.fromhex(fields["digest"]) + fields["trailing"].encode()
    return block, f"Hi Student ID {fields['identifier']}!".encode(), len(fields["leading"])
base = open(program, "rb").read()
block1, greeting1, _ = read_set(1)
at_block, at_greeting = base.index(block1), base.index(greeting1)
for i in range(1, sets + 1):
    block, greeting, l = read_set(i)
    ref = bytearray(base)
    ref[at_block:at_block + len(block)] = block
    ref[at_greeting:at_greeting + len(greeting)] = greeting
    open(f"{work}/programs/s{i}", "wb").write(ref)
    if i <= handins:
        ref[at_block + l:at_block + l + 20] = hashlib.sha1(b"mine%d" % i).digest()
        open(f"{work}/handed/s{i}", "wb").write(ref)
PY

size=$(stat -c %s "$work/programs/s1")
start=$(date +%s%N)
/usr/bin/time -f '%M' -o "$work/peak" "$tool" grade --sets "$work/sets" --programs "$work/programs" \
  "$work/handed"/* >"$work/grades.csv"
end=$(date +%s%N)
verdicts=$(cut -d, -f5 "$work/grades.csv" | tail -n +2 | sort | uniq -c | tr -s ' ' | tr '\n' ';')
printf 'grade: %d hand-ins of %d bytes against %d sets: %d.%02d s, peak %d MiB (%s)\n' \
  "$handins" "$size" "$sets" $(((end - start) / 1000000000)) $(((end - start) / 10000000 % 100)) \
  $(($(cat "$work/peak") / 1024)) "$verdicts"

truncate -s 64G "$work/sparse"
start=$(date +%s%N)
"$tool" grade --sets "$work/sets" --programs "$work/programs" "$work/sparse" >/dev/null || true
end=$(date +%s%N)
printf 'grade: one 64 GiB sparse file: %d ms\n' $(((end - start) / 1000000))
