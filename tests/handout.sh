#!/usr/bin/env bash
# A class from roster to hand-out: passgate-variant writes the sets, the dist
# preset builds them (for Linux and Windows) twice in two folders, and the
# programs and archives must be identical; the Linux programs need no shared
# library at all, open no file, and admit exactly their passwords; each student's
# archive holds only that student's programs; later changes to the sets are
# followed by the next build.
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

while IFS=, read -r name identifier password found; do
  [ "$name" = name ] && continue
  if [ -n "$found" ]; then  # the answer key's offset and digest are the set's
    set_file="$work/sets/$name.variant"
    leading=$(sed -n 's/^leading = //p' "$set_file")
    [ "$found" = "${#leading},$(sed -n 's/^digest = //p' "$set_file")" ] ||
      fail "the key's offset and digest for $name are $found"
  fi
  program="$work/one/$name"
  for file in "$name" "$name.exe" "handouts/$name.tar.gz"; do
    cmp "$work/one/$file" "$work/two/$file" || fail "$file differs between two builds of the same sets"
  done
  dlls=$(x86_64-w64-mingw32-objdump -p "$program.exe" | sed -n 's/.*DLL Name: //p' | sort | tr '\n' ' ')
  [ "$dlls" = "ADVAPI32.dll KERNEL32.dll USER32.dll msvcrt.dll " ] || fail "$name.exe imports: $dlls"
  listing=$(tar tzf "$work/one/handouts/$name.tar.gz" | tr '\n' ' ')
  [ "$listing" = "$name $name.exe " ] || fail "$name's archive holds: $listing"
  if readelf -lW "$program" | grep -q INTERP; then fail "$name asks for a program loader"; fi
  if readelf -d "$program" | grep -q NEEDED; then fail "$name needs a shared library"; fi
  readelf -hW "$program" | grep -q 'DYN (Position-Independent' || fail "$name is not position-independent"
  out=$(printf '%s\n' "$password" | "$program")
  [ "$out" = "Quennick (Varnholt Assignment 4, Task 4).
Please enter password:Hi Student ID $identifier!
You successfully logged in!!!" ] || fail "$name with its password said: $out"
  check "$program" "$password-" "Access denined!"
done < <(cat "$work/key.csv"; echo "carol_v,Carol123,carol-pw")

# Alone in an empty root, it runs; it opens no file and takes no configuration
# from the environment, so a FIPS-only OPENSSL_CONF changes nothing.
mkdir "$work/root"
cp "$work/one/alice_v" "$work/root/"
out=$(printf 'alice-pw\n' | unshare -r chroot "$work/root" /alice_v) || fail "alice_v in an empty root"
[[ "$out" == *"You successfully logged in!!!" ]] || fail "alice_v in an empty root said: $out"
printf 'openssl_conf = init\n[init]\nalg_section = algorithms\n[algorithms]\ndefault_properties = "fips=yes"\n' \
  >"$work/fips.cnf"
out=$(printf 'alice-pw\n' | OPENSSL_CONF="$work/fips.cnf" strace -f -o "$work/trace" \
  -e trace=open,openat,openat2,creat,execve "$work/one/alice_v")
[[ "$out" == *"You successfully logged in!!!" ]] || fail "alice_v under a FIPS-only OPENSSL_CONF said: $out"
opened=$(grep -E 'open|creat' "$work/trace" || true)
[ -z "$opened" ] || fail "alice_v opened files: $opened"

# Grading hand-ins made here, by reading them only: one row of the table per case.
sha1_bytes() { printf '%s' "$1" | sha1sum | cut -c1-40 | sed 's/../\\x&/g'; }
# put FILE OFFSET TEXT: writes TEXT (printf escapes allowed) over FILE at OFFSET.
put() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
at() { grep -F -boa -- "$2" "$1" | head -1 | cut -d: -f1; }  # at FILE TEXT: its offset
lead() { sed -n 's/^leading = //p' "$work/sets/$1.variant"; }
hand="$work/handed"
mkdir "$hand"
cp "$work/one/alice_v" "$hand/alice_v"
cp "$work/one/bob_v" "$hand/bob_v"
l=$(lead bob_v)
put "$hand/bob_v" $(($(at "$hand/bob_v" "$l") + ${#l})) "$(sha1_bytes my-word)"
cp "$work/one/bob_v.exe" "$hand/bob_v.exe"
l=$(lead bob_v)
put "$hand/bob_v.exe" $(($(at "$hand/bob_v.exe" "$l") + ${#l})) "$(sha1_bytes my-word)"
cp "$work/one/carol_v" "$hand/carol_v"
text=$(readelf -SW "$hand/carol_v" | awk '$2 == ".text" {print $5}')
put "$hand/carol_v" $((16#$text + 64)) '\xcc\xcc'
cp "$work/one/alice_v.exe" "$hand/alice_v.exe"
put "$hand/alice_v.exe" $(($(at "$hand/alice_v.exe" "Hi Student ID 11111111!") + 14)) Carol123
cp "$work/one/alice_v" "$hand/carol_v-2"
head -c 100000 "$work/one/bob_v" >"$hand/truncated"
printf 'not a program\n' >"$hand/notes.txt"
printf 'file,word\nbob_v,my-word\nbob_v.exe,other-word\nalice_v,alice-pw\n' >"$work/words.csv"
grades=$("$tool" grade --sets "$work/sets" --programs "$work/one" --words "$work/words.csv" \
  "$hand"/alice_v "$hand"/bob_v "$hand"/bob_v.exe "$hand"/carol_v "$hand"/alice_v.exe \
  "$hand"/carol_v-2 "$hand"/truncated "$hand"/notes.txt) || fail "grade: $grades"
expect=(  # handed_in_as,name,identifier,verdict,word and the start of the detail
  "alice_v,alice_v,11111111,unchanged,opens,identical"
  "bob_v,bob_v,Bob4567890,digest,opens,only the expected digest"
  "bob_v,bob_v,Bob4567890,digest,fails,only the expected digest"
  "carol_v,carol_v,Carol123,patched,,2 bytes differ, in .text; the greeting still names"
  "alice_v,alice_v,11111111,patched,,7 bytes differ, in .rdata; the greeting no longer names"
  "carol_v-2,alice_v,11111111,unchanged,,identical"
  "truncated,,,unknown,,it holds no run of any set's filler"
  "notes.txt,,,unknown,,neither an ELF nor a PE program"
)
i=0
while IFS=, read -r file handed name identifier verdict digest word detail; do
  [ "$file" = file ] && continue
  detail=${detail#\"}
  got="$handed,$name,$identifier,$verdict,$word,$detail"
  [[ "$got" == "${expect[$i]}"* ]] || fail "grade row $i: $got; expected ${expect[$i]}"
  i=$((i + 1))
done <<<"$grades"
[ $i = ${#expect[@]} ] || fail "grade wrote $i rows: $grades"
[ "$(sed -n 3p <<<"$grades" | cut -d, -f6)" = "$(printf %s my-word | sha1sum | cut -c1-40)" ] ||
  fail "the digest column does not hold what is now at L"

cmp "$work/one/handouts/class.tar.gz" "$work/two/handouts/class.tar.gz" || fail "class archives differ"
listing=$(tar tzf "$work/one/handouts/class.tar.gz" | tr '\n' ' ')
[ "$listing" = "alice_v alice_v.exe bob_v bob_v.exe carol_v carol_v.exe " ] ||
  fail "the class archive holds: $listing"
# The build follows a set's content, not its time stamp: carol's set replaced by
# one for another password, with an older time stamp (cp -p, rsync -a, tar).
mkdir "$work/later"
printf 'carol-new\n' | "$tool" new --name carol_v --id Carol123 --out "$work/later" 2>/dev/null
touch -d '2001-01-01' "$work/later/carol_v.variant"
cp -p "$work/later/carol_v.variant" "$work/sets/carol_v.variant"
cmake --build "$work/one" >"$work/later.log" 2>&1 || { cat "$work/later.log"; fail "rebuild"; }
check "$work/one/carol_v" carol-new "You successfully logged in!!!"
# A set that became a dangling link stops the build, naming its file.
mv "$work/sets/bob_v.variant" "$work/bob_v.variant"
ln -s "$work/gone.variant" "$work/sets/bob_v.variant"
if cmake --build "$work/one" >"$work/dangling.log" 2>&1; then fail "a dangling set still built"; fi
grep -qF "$work/sets/bob_v.variant: cannot read the file" "$work/dangling.log" ||
  { cat "$work/dangling.log"; fail "no clear message for the dangling set"; }
[ ! -e "$work/one/bob_v" ] || fail "bob_v outlived its unreadable set"
rm "$work/sets/bob_v.variant"
mv "$work/bob_v.variant" "$work/sets/"
cmake --build "$work/one" >"$work/back.log" 2>&1 || { cat "$work/back.log"; fail "build with bob back"; }
[ -x "$work/one/bob_v" ] || fail "bob_v was not built again"
# A set that is gone takes its program with it.
rm "$work/sets/bob_v.variant"
cmake --build "$work/one" >"$work/gone.log" 2>&1 || { cat "$work/gone.log"; fail "build without bob"; }
for file in bob_v bob_v.exe handouts/bob_v.tar.gz; do
  [ ! -e "$work/one/$file" ] || fail "$file outlived its set"
done

# A set spoilt after a good build stops the next build and takes its old program away.
sed -i 's/^identifier = .*/identifier = Carol-123/' "$work/sets/carol_v.variant"
if cmake --build "$work/one" >"$work/spoilt.log" 2>&1; then fail "a spoilt set still built"; fi
grep -qF "$work/sets/carol_v.variant:3: identifier 'Carol-123' must be 8 to 10 letters and digits" \
  "$work/spoilt.log" || { cat "$work/spoilt.log"; fail "no clear message for the spoilt set"; }
[ ! -e "$work/one/carol_v" ] || fail "the old carol_v is still there after its set was refused"

echo "handout: 3 programs built twice, identical, static, each admits its password; sets followed"
