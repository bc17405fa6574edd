#!/usr/bin/env bash
# Times `passgate-variant grade` on a class of the hand-outs' size: SETS sets,
# one reference program of the dist kind each, and HANDINS hand-ins of which
# each has its own digest at L; then on one 64 GiB sparse file. The references
# are made from one dist program by writing each set's block and greeting over
# its own (all sets have the same filler lengths and identifier length, so the
# layout is the dist build's own). Then the same hand-ins as Moodle's
# "Download all submissions" zip, every third inside a zip its student made,
# graded by `overview` with an answer key that knows the participants. A
# benchmark, not a test: it asserts nothing.
# Usage: bench/grade.sh [HANDINS=300] [SETS=309]
set -euo pipefail
handins=${1:-300}
sets=${2:-309}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-grade"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT; [ -n "${KEEP:-}" ] && echo "work: $work"

cmake -S "$root" --preset release -B "$build/tools" -DPASSGATE_TESTS=OFF >/dev/null
cmake --build "$build/tools" --target passgate-variant passgate-embed passgate-pack passgate-unexport \
  >/dev/null
tool="$build/tools/tools/passgate-variant"
mkdir "$work/sets" "$work/one" "$work/programs" "$work/handed"
for i in $(seq 1 "$sets"); do
  printf 'word%s\n' "$i" | "$tool" new --name "s$i" --id "$((20260000 + i))" \
    --leading 60 --trailing 80 --out "$work/sets" 2>/dev/null
done
cp "$work/sets/s1.variant" "$work/one/"
# Each run's class is a new one: its build folder is the run's own.
cmake -S "$root" --preset dist-linux -B "$work/dist" -DPASSGATE_TOOLS="$build/tools/tools" \
  -DPASSGATE_VARIANTS_DIR="$work/one" >/dev/null
cmake --build "$work/dist" --target programs-linux-x86_64 >/dev/null

python3 - "$work" "$work/dist/programs/linux-x86_64/s1" "$sets" "$handins" <<'PY'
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

python3 - "$work" "$handins" <<'PY'
import io, sys, zipfile
work, handins = sys.argv[1], int(sys.argv[2])
key = open(f"{work}/key.csv", "w")
key.write("name,identifier,password,offset,digest,full_name,email,participant,user_id\n")
with zipfile.ZipFile(f"{work}/download.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for i in range(1, handins + 1):
        key.write(f"s{i},{20260000 + i},word{i},60,{'0' * 40},Student Number{i},s{i}@example.org,{i},\n")
        folder = f"Student Number{i}_{i}_assignsubmission_file_/"
        program = open(f"{work}/handed/s{i}", "rb").read()
        if i % 3 == 0:
            inner = io.BytesIO()
            with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as own:
                own.writestr(f"s{i}/linux-x86_64/s{i}", program)
            z.writestr(folder + "handin.zip", inner.getvalue())
        else:
            z.writestr(folder + f"s{i}", program)
        z.writestr(f"Student Number{i}_{i}_assignsubmission_onlinetext_/onlinetext.html",
                   f"<p>Password: mine{i}</p><p>L = 60</p>")
PY
start=$(date +%s%N)
/usr/bin/time -f '%M' -o "$work/peak" "$tool" overview --key "$work/key.csv" \
  --sets "$work/sets" --programs "$work/programs" "$work/download.zip" >"$work/standing.csv" \
  2>"$work/standing.err" || true
end=$(date +%s%N)
printf 'overview: a Moodle download of %d MB, %d submissions (every third in a zip of its own): %d.%02d s, peak %d MiB (%s)\n' \
  $(($(stat -c %s "$work/download.zip") / 1000000)) "$handins" $(((end - start) / 1000000000)) \
  $(((end - start) / 10000000 % 100)) $(($(cat "$work/peak") / 1024)) "$(tail -1 "$work/standing.err")"

# Hostile archives: a bomb of 1 GiB of zeros in a 1 MB zip, and a zip nested 20 deep.
python3 - "$work" <<'PY'
import io, sys, zipfile
work = sys.argv[1]
zeros = bytes(64 << 20)
with zipfile.ZipFile(f"{work}/bomb.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for i in range(16):
        z.writestr(f"zeros{i}", zeros)
data = b"not a program"
for depth in range(20):
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(f"level{depth}", data)
    data = inner.getvalue()
open(f"{work}/nested.zip", "wb").write(data)
PY
for hostile in bomb nested; do
  start=$(date +%s%N)
  "$tool" grade --sets "$work/sets" --programs "$work/programs" "$work/$hostile.zip" \
    >"$work/$hostile.csv" 2>/dev/null || true
  end=$(date +%s%N)
  printf 'grade: %s.zip (%d bytes) refused in %d ms: %s\n' "$hostile" \
    "$(stat -c %s "$work/$hostile.zip")" $(((end - start) / 1000000)) \
    "$(tail -1 "$work/$hostile.csv" | grep -o 'an archive[^"]*' | head -1)"
done

# Hostile uploads under 1 MB that stay within the bounds, each one
# submission: members of 0xFF and of one 8-byte piece of filler up to the
# bytes a submission may unpack, and 999 small ELF files of a machine no
# platform is, each holding filler of another set. Processor time, user and
# system, of `grade` on each alone.
python3 - "$work" "$sets" <<'PY'
import struct, sys, zipfile
work, sets = sys.argv[1], int(sys.argv[2])
def filler(i):
    f = dict(l.split(" = ", 1) for l in open(f"{work}/sets/s{i}.variant").read().splitlines() if " = " in l)
    return f["leading"].encode(), f["trailing"].encode()
size, members = 3_800_000, 17  # 64.6 MB: just within what a submission may unpack
with zipfile.ZipFile(f"{work}/ff.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for i in range(members):
        z.writestr(f"m{i}", b"\xff" * size)
with zipfile.ZipFile(f"{work}/pieces.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for i in range(members):
        z.writestr(f"m{i}", filler(i % sets + 1)[0][:8] * (size // 8))
header = bytearray(64)
header[0:7] = b"\x7fELF\x02\x01\x01"
struct.pack_into("<HHI", header, 16, 2, 0x1234, 1)
with zipfile.ZipFile(f"{work}/machines.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(999):
        leading, trailing = filler(i % sets + 1)
        z.writestr(f"e{i}", bytes(header) + (leading[:16] + trailing[:16]) * 3)
PY
for hostile in ff pieces machines; do
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$tool" grade --sets "$work/sets" \
    --programs "$work/programs" "$work/$hostile.zip" >/dev/null 2>&1 || true
  read -r user system < <(tail -1 "$work/cpu")
  printf 'grade: %s.zip (%d bytes) within the bounds: %s s of processor time (%s user, %s system)\n' \
    "$hostile" "$(stat -c %s "$work/$hostile.zip")" \
    "$(python3 -c "print(f'{$user + $system:.2f}')")" "$user" "$system"
done

truncate -s 64G "$work/sparse"
start=$(date +%s%N)
"$tool" grade --sets "$work/sets" --programs "$work/programs" "$work/sparse" >/dev/null || true
end=$(date +%s%N)
printf 'grade: one 64 GiB sparse file: %d ms\n' $(((end - start) / 1000000))
