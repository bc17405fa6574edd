#!/usr/bin/env bash
# A class from roster to hand-out, on every platform: passgate-variant writes the
# sets, the dist preset builds them (with the tools of the build that runs
# the test), and after a term of changes a build from scratch in another
# folder must make the same programs, archives and instructor's files; the
# Linux programs (x86-64 and aarch64) need no shared library at all, open no
# file, and admit exactly their passwords; the
# Windows ones use only Windows' own DLLs; the macOS ones, which nothing here
# runs, are what a macOS loader asks for by the tests' own reader (loading
# libSystem alone, signed where Apple silicon needs it); each student's zip holds exactly that
# student's programs and a note; the instructor's folder holds the class archive,
# the offsets and what the programs were built from; grading reads every kind;
# a Moodle grading worksheet of the class adds its participant numbers, the
# students' submissions in Moodle's layout are graded by who submitted them,
# and the worksheet comes back with the marks and nothing else changed; the
# mail-merge list and Moodle's feedback upload hand each student their zip;
# a late student leaves every other program as it was; later changes to the sets
# are followed by the next build, the instructor's files included, which end up
# as a build from scratch writes them; what reveals a set is its owner's alone.
# Usage: handout.sh SOURCE_DIR PASSGATE_VARIANT PASSGATE_MACHO ROW...
# Each ROW is a platform a dist build makes, NAME|SUFFIX|RUNNER|STATIC as its row
# in cmake/platforms.cmake says (RUNNER empty for this machine's own, none
# where nothing here runs its programs).
set -euo pipefail
# As on a shared machine: files are readable by all unless the build says otherwise.
umask 022
source_dir=$1
tool=$2
macho_tool=$3
shift 3
# The dist builds use the tools of the build that runs the test, as they are.
tools=$(dirname "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
platforms=()
declare -A suffix runner static
for row in "$@"; do
  IFS='|' read -r name row_suffix row_runner row_static <<<"$row"
  platforms+=("$name")
  suffix[$name]=$row_suffix
  runner[$name]=$row_runner
  static[$name]=$row_static
done
# The grading cases below hand in programs of these three kinds.
for platform in linux-x86_64 windows-x86_64 linux-aarch64; do
  [ -n "${suffix[$platform]+set}" ] || fail "the dist build makes no $platform programs"
done
qemu=${runner[linux-aarch64]}
# files NAME: the set's program of each platform, as PLATFORM/FILE.
files() { for platform in "${platforms[@]}"; do echo "$platform/$1${suffix[$platform]}"; done; }
# elf PROGRAM, macho PROGRAM: whether it is an ELF or a Mach-O program (the others are PE).
elf() { [ "$(od -An -tx1 -N4 "$1" | tr -d ' ')" = 7f454c46 ]; }
macho() { [ "$(od -An -tx1 -N4 "$1" | tr -d ' ')" = cffaedfe ]; }
# What macOS's libSystem exports, as the stub the programs were linked against lists it.
libsystem=
if [ -n "${suffix[macos-arm64]+set}${suffix[macos-x86_64]+set}" ]; then
  libsystem=$("$source_dir/cmake/zig/zig-tool" env | sed -n 's/.*"lib_dir": "\(.*\)".*/\1/p')/libc/darwin/libSystem.11.tbd
fi

mkdir "$work/sets"
# "install" is a name the build itself uses for a target: it must not matter.
printf 'name,identifier,password\nalice_v,11111111,alice-pw\nbob_v,Bob4567890,\ninstall,33333333,inst-pw\n' \
  >"$work/roster.csv"
"$tool" roster "$work/roster.csv" --out "$work/sets" --key "$work/key.csv"
printf 'carol-pw\n' | "$tool" new --name carol_v --id Carol123 --out "$work/sets" \
  --key "$work/key.csv" 2>/dev/null

# dist BUILD: a dist build of the class from scratch in $work/BUILD.
dist() {  # dist FOLDER [CHECKOUT]
  cmake -S "${2:-$source_dir}" --preset dist -B "$work/$1" -DPASSGATE_TOOLS="$tools" \
    -DPASSGATE_VARIANTS_DIR="$work/sets" >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; fail "configure $1"; }
  cmake --build "$work/$1" --target all class-zip >>"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; fail "build $1"; }
}
# The class is built once; what it made is kept as it was, for what later
# changes must leave alone. At the end a build from scratch of the class as
# it then is must make the same bytes as this one after all its changes.
start=$(date +%s)
dist one
echo "handout: dist build of 4 sets, ${#platforms[@]} platforms: $(($(date +%s) - start)) s"
# The build says at its end what it made, and where.
grep -qx "passgate: 4 zips in $work/one/handouts, 4 of them made by this build" "$work/one.log" ||
  fail "the dist build does not end saying what it made: $(tail -3 "$work/one.log")"
# Each student's zip is packed once that student's programs are linked, and
# from those: the order is a dependency, whatever order the scheduler picks.
for name in alice_v bob_v carol_v install; do
  packed=$(grep -n "Packing $name\.zip" "$work/one.log" | cut -d: -f1)
  linked=$(grep -n "Linking the [a-z0-9_-]* program $name\$" "$work/one.log" | tail -1 | cut -d: -f1)
  [ -n "$packed" ] && [ -n "$linked" ] && [ "$linked" -lt "$packed" ] ||
    fail "$name.zip was packed before its programs were linked, or not at all"
done
mkdir "$work/first"
cp -a "$work/one/programs" "$work/one/handouts" "$work/first/"
one=$work/one/programs

check() {  # check PROGRAM WORD EXPECTED_LAST_LINE [RUNNER]
  local out
  out=$(printf '%s\n' "$2" | ${4:-} "$1")
  [[ "$out" == *"$3" ]] || fail "$1 with '$2' said: $out"
}
# wholly_static PROGRAM STATIC: no loader, no shared library, and with -static-pie
# loaded at a random address; a PE program imports only Windows' own DLLs.
wholly_static() {
  if macho "$1"; then return; fi  # libSystem is a Mac's one way to its kernel: checked below
  if ! elf "$1"; then
    local dlls
    dlls=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/.*DLL Name: //p' | sort | tr '\n' ' ')
    [ "$dlls" = "ADVAPI32.dll KERNEL32.dll USER32.dll msvcrt.dll " ] || fail "$1 imports: $dlls"
    return
  fi
  if readelf -lW "$1" | grep -q INTERP; then fail "$1 asks for a program loader"; fi
  if readelf -d "$1" | grep -q NEEDED; then fail "$1 needs a shared library"; fi
  if [ "$2" = -static-pie ]; then
    readelf -hW "$1" | grep -q 'DYN (Position-Independent' || fail "$1 is not position-independent"
  fi
}

[ "$(ls "$work/one/handouts")" = "$(printf 'alice_v.zip\nbob_v.zip\ncarol_v.zip\ninstall.zip')" ] ||
  fail "handouts/ holds: $(ls "$work/one/handouts")"
# What reveals a set is the owner's alone; what students get stays readable.
mode() { stat -c %a "$1"; }
for folder in variants platforms instructor; do
  [ "$(mode "$work/one/$folder")" = 700 ] || fail "$folder/ is $(mode "$work/one/$folder"), not 700"
done
for platform in "${platforms[@]}"; do
  [ ! -d "$work/one/platforms/$platform" ] || [ "$(mode "$work/one/platforms/$platform/variants")" = 700 ] ||
    fail "$platform's cross build's variants/ is not 700"
done
for file in class.zip offsets.csv build-info.txt note.txt; do
  [ "$(mode "$work/one/instructor/$file")" = 600 ] || fail "instructor/$file is $(mode "$work/one/instructor/$file")"
done
[ "$(mode "$work/one/handouts")" = 755 ] || fail "handouts/ is $(mode "$work/one/handouts")"
for zip in "$work/one/handouts"/*.zip; do
  [ "$(mode "$zip")" = 644 ] || fail "$zip is $(mode "$zip"), not readable by its students"
done
while IFS=, read -r name identifier password offset digest rest; do
  [ "$name" = name ] && continue
  set_file="$work/sets/$name.variant"
  leading=$(sed -n 's/^leading = //p' "$set_file")
  [ "$offset,$digest" = "${#leading},$(sed -n 's/^digest = //p' "$set_file")" ] ||
    fail "the key's offset and digest for $name are $offset,$digest"
  zip="$work/one/handouts/$name.zip"
  listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
  [ "$listing" = "$({ echo "$name/README.txt"; files "$name" | sed "s|^|$name/|"; } | sort | tr '\n' ' ')" ] ||
    fail "$name.zip holds: $listing"
  mkdir "$work/unzipped-$name"
  unzip -q "$zip" -d "$work/unzipped-$name"
  for file in $(files "$name"); do
    if [[ $file != *.exe ]]; then
      [ -x "$work/unzipped-$name/$name/$file" ] || fail "unzip did not restore the exec bit of $file"
    fi
    cmp "$work/unzipped-$name/$name/$file" "$one/$file" || fail "$name.zip holds another $file"
  done
  note="$work/unzipped-$name/$name/README.txt"
  # The note's commands for this machine, typed as they stand in the folder
  # of README.txt, start the program (made runnable by them, not by unzip).
  for platform in "${platforms[@]}"; do
    [ -z "${runner[$platform]}" ] || continue
    commands=$(tr -d '\r' <"$note" | awk -v want="prints ${platform#linux-}):" '
      $0 == "Linux" { linux = 1; next }
      linux && $0 == "" { exit }
      linux && taking && /^      / { print substr($0, 7); next }
      { taking = linux && substr($0, length($0) - length(want) + 1) == want }')
    [ "$(printf '%s\n' "$commands" | head -1)" = "chmod +x $platform/$name" ] ||
      fail "$name's note gives no commands for $platform: $commands"
    chmod -x "$work/unzipped-$name/$name/$platform/$name"
    out=$(cd "$work/unzipped-$name/$name" && printf '%s\n' "$password" | bash -e -c "$commands")
    [[ "$out" == *"You successfully logged in!!!" ]] || fail "$name's note's commands gave: $out"
  done
  if LC_ALL=C grep -q $'[^\t\r -~]' "$note"; then fail "$name's note is not plain ASCII"; fi
  [ "$(grep -c $'\r$' "$note")" = "$(wc -l <"$note")" ] || fail "$name's note has lines without CR LF"
  grep -q "Your program for the assignment: $name" "$note" || fail "$name's note does not name its set"
  for secret in "$password" "$digest"; do
    if grep -qF -- "$secret" "$note"; then fail "$name's note holds a secret"; fi
  done

  readelf -hW "$one/linux-aarch64/$name" | grep -q AArch64 || fail "$name for aarch64 is not"
  welcome="Quennick (Varnholt Assignment 4, Task 4).
Please enter password:Hi Student ID $identifier!
You successfully logged in!!!"
  # The Linux programs here; the Windows ones, whose text mode wine needs a
  # console for, in the platform tests.
  for platform in "${platforms[@]}"; do
    program=$one/$platform/$name${suffix[$platform]}
    wholly_static "$program" "${static[$platform]}"
    elf "$program" || continue
    out=$(printf '%s\n' "$password" | ${runner[$platform]} "$program")
    [ "$out" = "$welcome" ] || fail "$program with its password said: $out"
    check "$program" "$password-" "Access denined!" "${runner[$platform]}"
  done
done <"$work/key.csv"

# Alone in an empty root, it runs; it opens no file and takes no configuration
# from the environment, so a FIPS-only OPENSSL_CONF changes nothing: under
# strace here, and by the guest's own system calls as qemu reports them.
mkdir "$work/root"
for platform in "${platforms[@]}"; do
  if [ -z "${runner[$platform]}" ]; then cp "$one/$platform/alice_v" "$work/root/alice_v"; fi
done
# chroot by its place: a user's PATH on Debian has no /usr/sbin.
out=$(printf 'alice-pw\n' | unshare -r /usr/sbin/chroot "$work/root" /alice_v) ||
  fail "alice_v in an empty root"
[[ "$out" == *"You successfully logged in!!!" ]] || fail "alice_v in an empty root said: $out"
printf 'openssl_conf = init\n[init]\nalg_section = algorithms\n[algorithms]\ndefault_properties = "fips=yes"\n' \
  >"$work/fips.cnf"
for platform in "${platforms[@]}"; do
  program=$one/$platform/alice_v${suffix[$platform]}
  elf "$program" || continue
  if [ -z "${runner[$platform]}" ]; then
    out=$(printf 'alice-pw\n' | OPENSSL_CONF="$work/fips.cnf" strace -f -o "$work/trace" \
      -e trace=open,openat,openat2,creat,execve "$program")
    opened=$(grep -E 'open|creat' "$work/trace" || true)
  else
    out=$(printf 'alice-pw\n' | OPENSSL_CONF="$work/fips.cnf" "${runner[$platform]}" -strace "$program" 2>"$work/trace")
    opened=$(grep -E ' (open|openat|openat2|creat)\(' "$work/trace" || true)
  fi
  [[ "$out" == *"You successfully logged in!!!" ]] || fail "$program under a FIPS-only OPENSSL_CONF said: $out"
  [ -z "$opened" ] || fail "$program opened files: $opened"
done

# The instructor's folder: every program in one zip, where each holds its
# digest, and what the programs were built from.
instructor=$work/one/instructor
for platform in "${platforms[@]}"; do
  grep -q "^$platform: .* libcrypto from Debian's openssl .* source" "$instructor/build-info.txt" ||
    fail "build-info.txt says nothing of $platform: $(cat "$instructor/build-info.txt")"
done
# The commit to check out for a rebuild, and whether the source differed from it.
if commit=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null); then
  head -1 "$instructor/build-info.txt" | grep -q "^source: passgate [0-9.]*, commit $commit" ||
    fail "build-info.txt does not name the commit $commit: $(head -1 "$instructor/build-info.txt")"
fi
# address FILE OFFSET: what the binutils say the byte at OFFSET is loaded at
# (ELF: its section's address; PE: the section's VMA, image base included).
address() {
  local idx name type size vma lma addr off rest
  if [[ $1 == *.exe ]]; then
    while read -r idx name size vma lma off rest; do
      [[ $idx =~ ^[0-9]+$ ]] || continue
      if (($2 >= 16#$off && $2 < 16#$off + 16#$size)); then
        printf '0x%X\n' $((16#$vma + $2 - 16#$off))
        return
      fi
    done < <(x86_64-w64-mingw32-objdump -h "$1")
  else
    while read -r name type addr off size rest; do
      [[ $addr =~ ^[0-9a-f]{16}$ && $type != NOBITS ]] || continue
      if ((16#$addr != 0 && $2 >= 16#$off && $2 < 16#$off + 16#$size)); then
        printf '0x%X\n' $((16#$addr + $2 - 16#$off))
        return
      fi
    done < <(readelf -SW "$1" | sed 's/^ *\[ *[0-9]*\] //')
  fi
}
# filler_at FILE OFFSET: whether the byte there is a filler character.
filler_at() {
  local byte
  byte=$(od -An -tx1 -j "$2" -N 1 "$1" | tr -d ' \n')
  [ -n "$byte" ] && [ "$byte" != 00 ] && [ "$byte" != 0a ] || return 1
  [[ 'ABCDEFGHIJKLMNOPQRSTUVWXZabcdefghijklmnopqrstuvxyz0123456789!#$%&()*+-=@^_' == *"$(printf "\\x$byte")"* ]]
}
rows=0
while IFS=, read -r name program kind offset block_at digest_at digest_at_hex digest digest_address; do
  [ "$name" = name ] && continue
  actual=$(od -An -tx1 -v -j "$digest_at" -N 20 "$one/$program" | tr -d ' \n')
  [ "$actual" = "$digest" ] || fail "offsets.csv: $program holds $actual at $digest_at, not $digest"
  [ "$digest_at_hex" = "$(printf '0x%X' "$digest_at")" ] || fail "offsets.csv: $digest_at_hex"
  [ $((block_at + offset)) = "$digest_at" ] || fail "offsets.csv: $block_at + $offset"
  # Counted from the digest outward, the filler ends where the block does.
  trailing=$(sed -n 's/^trailing = //p' "$work/sets/$name.variant")
  for edge in $((block_at - 1)) $((digest_at + 20 + ${#trailing})); do
    if filler_at "$one/$program" "$edge"; then fail "$program: the byte at $edge beside its block is filler"; fi
  done
  if macho "$one/$program"; then
    # The tests' own reader: each fault of the program, or the digest's address.
    cpu=${kind#Mach-O }
    found=$("$macho_tool" check "$one/$program" "${cpu/x86-64/x86_64}" "$libsystem" "$digest_at" \
      "$digest") || fail "$program: $found"
    [ "$digest_address" = "$found" ] ||
      fail "offsets.csv: $program's digest is at $digest_address, its load commands say $found"
  else
    [ "$digest_address" = "$(address "$one/$program" "$digest_at")" ] ||
      fail "offsets.csv: $program's digest is at $digest_address, the binutils say $(address "$one/$program" "$digest_at")"
  fi
  rows=$((rows + 1))
done <"$instructor/offsets.csv"
[ $rows = $((4 * ${#platforms[@]})) ] || fail "offsets.csv has $rows rows, not 4 sets x ${#platforms[@]} platforms"
unzip -q "$instructor/class.zip" -d "$work/class"
listing=$(unzip -Z1 "$instructor/class.zip" | sort | tr '\n' ' ')
[ "$listing" = "$({ cd "$one" && ls -d */* && printf 'build-info.txt\nnote.txt\noffsets.csv\n'; } | sort | tr '\n' ' ')" ] ||
  fail "class.zip holds: $listing"
for file in $(cd "$one" && ls -d */*); do
  cmp "$work/class/$file" "$one/$file" || fail "class.zip holds another $file"
  [ -x "$work/class/$file" ] || fail "unzip did not restore the exec bit of $file from class.zip"
done
cmp "$work/class/offsets.csv" "$instructor/offsets.csv" || fail "class.zip holds another offsets.csv"

# Grading hand-ins made here, by reading them only, against the unpacked class
# archive: one row of the table per case.
sha1_bytes() { printf '%s' "$1" | sha1sum | cut -c1-40 | sed 's/../\\x&/g'; }
# put FILE OFFSET TEXT: writes TEXT (printf escapes allowed) over FILE at OFFSET.
put() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
at() { grep -F -boa -- "$2" "$1" | head -1 | cut -d: -f1; }  # at FILE TEXT: its offset
lead() { sed -n 's/^leading = //p' "$work/sets/$1.variant"; }
hand="$work/handed"
mkdir "$hand" "$hand/arm"
cp "$one/linux-x86_64/alice_v" "$hand/alice_v"
cp "$one/linux-x86_64/bob_v" "$hand/bob_v"
l=$(lead bob_v)
put "$hand/bob_v" $(($(at "$hand/bob_v" "$l") + ${#l})) "$(sha1_bytes my-word)"
cp "$one/windows-x86_64/bob_v.exe" "$hand/bob_v.exe"
put "$hand/bob_v.exe" $(($(at "$hand/bob_v.exe" "$l") + ${#l})) "$(sha1_bytes my-word)"
cp "$one/linux-aarch64/carol_v" "$hand/arm/carol_v"
l=$(lead carol_v)
put "$hand/arm/carol_v" $(($(at "$hand/arm/carol_v" "$l") + ${#l})) "$(sha1_bytes arm-word)"
cp "$one/linux-aarch64/install" "$hand/arm/install"
cp "$one/linux-x86_64/carol_v" "$hand/carol_v"
text=$(readelf -SW "$hand/carol_v" | awk '$2 == ".text" {print $5}')
put "$hand/carol_v" $((16#$text + 64)) '\xcc\xcc'
cp "$one/windows-x86_64/alice_v.exe" "$hand/alice_v.exe"
put "$hand/alice_v.exe" $(($(at "$hand/alice_v.exe" "Hi Student ID 11111111!") + 14)) Carol123
# A Windows program whose header a student changed to say aarch64 (PE Machine 0xAA64).
cp "$one/windows-x86_64/install.exe" "$hand/install.exe"
pe=$(od -An -tu4 -j 60 -N 4 "$hand/install.exe" | tr -d ' ')
put "$hand/install.exe" $((pe + 4)) '\x64\xaa'
head -c 100000 "$one/linux-x86_64/bob_v" >"$hand/truncated"
printf 'not a program\n' >"$hand/notes.txt"
printf 'file,word\nbob_v,my-word\nbob_v.exe,other-word\nalice_v,alice-pw\ncarol_v,arm-word\n' >"$work/words.csv"
# macOS programs: on Apple silicon changed at L, then signed anew as a student
# must to run it; on Intel changed at L, unsigned as it came.
macs=()
mac_rows=()
if [ -n "${suffix[macos-arm64]+set}" ]; then
  mkdir "$hand/mac"
  cp "$one/macos-arm64/bob_v" "$hand/mac/changed"
  l=$(lead bob_v)
  put "$hand/mac/changed" $(($(at "$hand/mac/changed" "$l") + ${#l})) "$(sha1_bytes my-word)"
  "$macho_tool" sign "$hand/mac/changed" "$hand/mac/bob_v" bob_v
  cmp -s "$hand/mac/changed" "$hand/mac/bob_v" && fail "signing the changed arm64 program changed nothing"
  macs+=("$hand/mac/bob_v")
  mac_rows+=("bob_v,bob_v,Bob4567890,digest,opens,only the expected digest")
fi
if [ -n "${suffix[macos-x86_64]+set}" ]; then
  mkdir -p "$hand/intel"
  cp "$one/macos-x86_64/carol_v" "$hand/intel/carol_v"
  l=$(lead carol_v)
  put "$hand/intel/carol_v" $(($(at "$hand/intel/carol_v" "$l") + ${#l})) "$(sha1_bytes arm-word)"
  macs+=("$hand/intel/carol_v")
  mac_rows+=("carol_v,carol_v,Carol123,digest,opens,only the expected digest")
fi
grades=$("$tool" grade --sets "$work/sets" --programs "$work/class" --words "$work/words.csv" \
  "$hand"/alice_v "$hand"/bob_v "$hand"/bob_v.exe "$hand"/arm/carol_v "$hand"/arm/install \
  "$hand"/carol_v "$hand"/alice_v.exe "$hand"/install.exe "$hand"/truncated "$hand"/notes.txt \
  "${macs[@]}" 2>"$work/grade.err") ||
  { cat "$work/grade.err"; fail "grade: $grades"; }
expect=(  # handed_in_as,name,identifier,verdict,word and the start of the detail
  "alice_v,alice_v,11111111,unchanged,opens,identical"
  "bob_v,bob_v,Bob4567890,digest,opens,only the expected digest"
  "bob_v,bob_v,Bob4567890,digest,fails,only the expected digest"
  "carol_v,carol_v,Carol123,digest,opens,only the expected digest"
  "install,install,33333333,unchanged,,identical"
  "carol_v,carol_v,Carol123,patched,unknown,2 bytes differ, in .text; the greeting still names"
  "alice_v,alice_v,11111111,patched,unknown,7 bytes differ, in .rdata; the greeting no longer names"
  "install,install,33333333,patched,,1 byte differs, in headers; the greeting still names 33333333; its header says PE aarch64, which no program is built as: it was changed from PE x86-64"
  "truncated,,,unknown,,it holds no run of any set's filler"
  "notes.txt,,,unknown,,neither an ELF, a PE nor a Mach-O program"
  "${mac_rows[@]}"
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

# From the course system and back. Moodle's grading worksheet of the same
# students (by their ID numbers) adds their participant numbers to the key and
# changes no set; their submissions, as Moodle's download unpacks, are graded
# by who submitted them; the worksheet comes back with Grade and Feedback
# comments filled and every other field as it was.
worksheet=$work/worksheet.csv
{
  printf '\xef\xbb\xbfIdentifier,Full name,ID number,Email address,Status,Grade,Maximum Grade,'
  printf 'Grade can be changed,Last modified (submission),Last modified (grade),Feedback comments\r\n'
  printf 'Participant 7,Alice \xc3\x85ngstr\xc3\xb6m,11111111,alice@example.org,Submitted for grading,,100.00,Yes,-,-,\r\n'
  printf "Participant 8,Bob O'Brien,Bob4567890,bob@example.org,Submitted for grading,,100.00,Yes,-,-,\r\n"
  printf 'Participant 9,Carol Ca\xc3\xb1as,Carol123,carol@example.org,Submitted for grading,,100.00,Yes,-,-,\r\n'
  printf 'Participant 10,Ian Stall,33333333,ian@example.org,No submission,,100.00,Yes,-,-,\r\n'
} >"$worksheet"
sets_before=$(cat "$work/sets"/*.variant | sha1sum)
"$tool" roster "$worksheet" --out "$work/sets" --key "$work/key.csv" 2>"$work/ws.err" ||
  { cat "$work/ws.err"; fail "roster from the worksheet"; }
[ "$(cat "$work/sets"/*.variant | sha1sum)" = "$sets_before" ] || fail "the worksheet changed a set"
grep -q '^alice_v,11111111,alice-pw,[0-9]*,[0-9a-f]*,Alice .*,alice@example.org,7,,$' "$work/key.csv" ||
  fail "the key does not keep alice's participant number: $(cat "$work/key.csv")"
download=$work/download
for who in "Alice \xc3\x85ngstr\xc3\xb6m_7" "Bob O'Brien_8" "Carol Ca\xc3\xb1as_9"; do
  mkdir -p "$download/$(printf "$who")_assignsubmission_file_" \
    "$download/$(printf "$who")_assignsubmission_onlinetext_"
done
alice_dir="$download/$(printf 'Alice \xc3\x85ngstr\xc3\xb6m_7')"
l=$(lead alice_v)
cp "$one/linux-x86_64/alice_v" "$alice_dir"_assignsubmission_file_/solution
alice_l=$(($(at "$alice_dir"_assignsubmission_file_/solution "$l") + ${#l}))
put "$alice_dir"_assignsubmission_file_/solution "$alice_l" "$(sha1_bytes alice-word)"
printf '<p>Password: alice-word</p><p>L = %s</p>' "$alice_l" \
  >"$alice_dir"_assignsubmission_onlinetext_/onlinetext.html
# Bob hands in Alice's program as it was handed out, under his own name.
cp "$one/linux-x86_64/alice_v" "$download/Bob O'Brien_8_assignsubmission_file_/bob_v"
printf '<p>Password: alice-word</p>' >"$download/Bob O'Brien_8_assignsubmission_onlinetext_/onlinetext.html"
carol_dir="$download/$(printf 'Carol Ca\xc3\xb1as_9')"
cp "$one/windows-x86_64/carol_v.exe" "$carol_dir"_assignsubmission_file_/
printf 'word: carol-pw\nL: %s\n' "$(lead carol_v | tr -d '\n' | wc -c)" \
  >"$carol_dir"_assignsubmission_onlinetext_/onlinetext.html
# Status 1: the copier and the copied are named for the instructor to look at.
status=0
"$tool" overview --key "$work/key.csv" --sets "$work/sets" --programs "$work/class" \
  --marks-from "$worksheet" --marks "$work/marks.csv" "$download" >"$work/standing.csv" \
  2>"$work/standing.err" || status=$?
[ $status = 1 ] || { cat "$work/standing.err"; fail "overview of the download ended with $status, not 1"; }
# Each row ends with its evidence: the word judged and the L read, with their files.
for row in '^alice_v,11111111,[^,]*,digest,opens,right,their program was handed in by bob_v,,yes,,"word ""alice-word"" from [^"]*onlinetext.html; L [0-9]+ from ' \
  '^bob_v,Bob4567890,[^,]*,unchanged,,missing,"the program of alice_v, another student.s, handed in by bob_v",,no,,$' \
  '^carol_v,Carol123,[^,]*,unchanged,opens,right,,,no,1,"word ""carol-pw"" from ' \
  '^install,33333333,,missing,,missing,,,no,,$'; do
  grep -qE "$row" "$work/standing.csv" || fail "the overview has no row $row: $(cat "$work/standing.csv")"
done
# Every field but Grade and Feedback comments as the worksheet had it.
[ "$(cut -d, -f1-5,7-10 "$work/marks.csv")" = "$(cut -d, -f1-5,7-10 "$worksheet")" ] ||
  fail "the marks file changed other columns: $(cat "$work/marks.csv")"
[ "$(cut -d, -f1,6 "$work/marks.csv" | tr -d '\r' | tail -n +2 | tr '\n' ' ')" = \
  "Participant 7, Participant 8, Participant 9,50 Participant 10, " ] ||
  fail "the marks are $(cut -d, -f1,6 "$work/marks.csv")"

# Handing out: a list for mail merge, and Moodle's feedback upload that gives
# each participant their own zip.
mail="$work/one/instructor"
"$tool" mail --key "$work/key.csv" --handouts "$work/one/handouts" --out "$mail" \
  2>"$work/mail.err" || { cat "$work/mail.err"; fail "mail"; }
rows=0
while IFS=, read -r name full email identifier zip sha256; do
  [ "$name" = name ] && continue
  [ "$zip" = "$work/one/handouts/$name.zip" ] || fail "mail-merge.csv: $name's zip is $zip"
  [ "$sha256" = "$(sha256sum "$zip" | cut -c1-64)" ] || fail "mail-merge.csv: $name's SHA-256"
  grep -q "^$name,$identifier,.*,$email,[0-9]*,,\$" "$work/key.csv" || fail "mail-merge.csv: $name, $email"
  rows=$((rows + 1))
done <"$mail/mail-merge.csv"
[ $rows = 4 ] || fail "mail-merge.csv has $rows rows: $(cat "$mail/mail-merge.csv")"
mkdir "$work/feedback"
unzip -q "$mail/moodle-feedback.zip" -d "$work/feedback"
cmp "$work/feedback/Bob OBrien_8_assignsubmission_file_/bob_v.zip" "$work/one/handouts/bob_v.zip" ||
  fail "moodle-feedback.zip does not give bob his zip: $(ls "$work/feedback")"
[ "$(ls "$work/feedback" | wc -l)" = 4 ] || fail "moodle-feedback.zip holds $(ls "$work/feedback")"

# A late student: only their programs and archive are new; every other program
# and archive stays byte for byte what the first build made.
# No cross build is configured again for it: they never see a set.
printf 'dave_v,44444444,dave-pw\n' >>"$work/roster.csv"
"$tool" roster "$work/roster.csv" --out "$work/sets" --key "$work/key.csv" 2>/dev/null
touch "$work/before-late"
start=$(date +%s)
cmake --build "$work/one" --target all class-zip >"$work/late.log" 2>&1 ||
  { cat "$work/late.log"; fail "build with a late student"; }
echo "handout: a late student added to the built class: $(($(date +%s) - start)) s"
grep -qx "passgate: 5 zips in $work/one/handouts, 1 of them made by this build" "$work/late.log" ||
  fail "the build with a late student does not say it made one zip: $(tail -3 "$work/late.log")"
configured=$(find "$work/one/platforms" -mindepth 2 -maxdepth 2 -name CMakeCache.txt -newer "$work/before-late")
[ -z "$configured" ] || fail "a late student configured cross builds again: $configured"
for name in alice_v bob_v carol_v install; do
  for file in $(files "$name" | sed 's|^|programs/|') handouts/$name.zip; do
    cmp "$work/one/$file" "$work/first/$file" || fail "$file changed when a student was added"
  done
done
check "$one/linux-aarch64/dave_v" dave-pw "You successfully logged in!!!" "$qemu"
[ -f "$work/one/handouts/dave_v.zip" ] || fail "no archive for the late student"
# The mail files were written again as the last mail run was told: the late
# student is listed with their zip, and the others' entries stand.
grep -q "^dave_v,.*,$work/one/handouts/dave_v.zip,$(sha256sum "$work/one/handouts/dave_v.zip" | cut -c1-64)\$" \
  "$mail/mail-merge.csv" || fail "mail-merge.csv was not written again: $(cat "$mail/mail-merge.csv")"
unzip -p "$mail/moodle-feedback.zip" "Bob OBrien_8_assignsubmission_file_/bob_v.zip" |
  cmp -s - "$work/one/handouts/bob_v.zip" || fail "moodle-feedback.zip was not written again"

# A cross build's library built again links that platform's programs again,
# and no other's: the build follows what a program is linked from across the
# two builds. (Its time stamp stands in for a change; the bytes stay.)
for platform in "${platforms[@]}"; do
  library="$work/one/platforms/$platform/src/libpassgate-dialogue.a"
  [ -f "$library" ] || continue
  touch "$library"
  cmake --build "$work/one" --target all class-zip >"$work/relink.log" 2>&1 ||
    { cat "$work/relink.log"; fail "relink"; }
  sets=$(ls "$work/sets"/*.variant | wc -l)
  [ "$(grep -c "Linking the $platform program" "$work/relink.log")" = "$sets" ] ||
    fail "a new $platform library did not link its $sets programs again: $(grep Linking "$work/relink.log")"
  others=$(grep "Linking the " "$work/relink.log" | grep -v "Linking the $platform program" || true)
  [ -z "$others" ] || fail "a new $platform library linked other platforms' programs: $others"
  for name in alice_v bob_v carol_v install; do
    file=$(files "$name" | grep "^$platform/")
    cmp "$one/$file" "$work/first/programs/$file" || fail "$file differs when linked again"
  done
  break
done

# The instructor's files follow the class through every change: after each
# rebuild offsets.csv is what the offsets command says, class.zip holds exactly
# the programs and the two files, and what a killed packer left is gone.
follows() {  # follows STEP
  local listed expected
  "$tool" offsets --sets "$work/sets" --programs "$one" >"$work/offsets-now.csv" ||
    fail "$1: the offsets command"
  cmp -s "$work/offsets-now.csv" "$work/one/instructor/offsets.csv" ||
    fail "$1: instructor/offsets.csv is stale: $(diff "$work/offsets-now.csv" "$work/one/instructor/offsets.csv")"
  listed=$(unzip -Z1 "$work/one/instructor/class.zip" | sort | tr '\n' ' ')
  expected=$({ cd "$one" && ls -d */* && printf 'build-info.txt\nnote.txt\noffsets.csv\n'; } | sort | tr '\n' ' ')
  [ "$listed" = "$expected" ] || fail "$1: class.zip holds $listed, not $expected"
  unzip -p "$work/one/instructor/class.zip" offsets.csv | cmp -s - "$work/one/instructor/offsets.csv" ||
    fail "$1: class.zip holds a stale offsets.csv"
  [ -z "$(find "$work/one/handouts" "$work/one/instructor" -name '*.tmp-*')" ] ||
    fail "$1: temporary files were kept"
}
rebuild() {  # rebuild STEP
  cmake --build "$work/one" --target all class-zip >"$work/step.log" 2>&1 ||
    { cat "$work/step.log"; fail "build after $1"; }
  follows "$1"
}
follows "a late student"
# A build with nothing to do leaves them alone.
touch "$work/marker"
rebuild "nothing"
[ -z "$(find "$work/one/instructor" -newer "$work/marker")" ] ||
  fail "a build with nothing to do rewrote $(find "$work/one/instructor" -newer "$work/marker")"
"$tool" roster "$work/roster.csv" --out "$work/sets" --key "$work/key.csv" --renew alice_v 2>/dev/null
# What a packer killed outright leaves behind goes with the next build.
touch "$work/one/handouts/alice_v.zip.tmp-99999" "$work/one/instructor/class.zip.tmp-99999"
rebuild "alice_v drawn anew"
cmp -s "$one/linux-x86_64/alice_v" "$work/first/programs/linux-x86_64/alice_v" &&
  fail "alice_v was not drawn anew"
printf 'carol-pw2\n' | "$tool" new --name carol_v --id Carol123 --out "$work/sets" \
  --key "$work/key.csv" --force 2>/dev/null
rebuild "carol_v replaced with new --force"
sed 's/^name = dave_v$/name = dan_v/' "$work/sets/dave_v.variant" >"$work/sets/dan_v.variant"
rm "$work/sets/dave_v.variant"
rebuild "dave_v renamed dan_v"

# The build follows a set's content, not its time stamp: carol's set replaced by
# one for another password, with an older time stamp (cp -p, rsync -a, tar).
mkdir "$work/later"
printf 'carol-new\n' | "$tool" new --name carol_v --id Carol123 --out "$work/later" 2>/dev/null
touch -d '2001-01-01' "$work/later/carol_v.variant"
cp -p "$work/later/carol_v.variant" "$work/sets/carol_v.variant"
rebuild "carol's set replaced by an older file"
check "$one/linux-x86_64/carol_v" carol-new "You successfully logged in!!!"
check "$one/linux-aarch64/carol_v" carol-new "You successfully logged in!!!" "$qemu"
# A set that became a dangling link stops the build, naming its file.
mv "$work/sets/bob_v.variant" "$work/bob_v.variant"
ln -s "$work/gone.variant" "$work/sets/bob_v.variant"
if cmake --build "$work/one" >"$work/dangling.log" 2>&1; then fail "a dangling set still built"; fi
grep -qF "$work/sets/bob_v.variant: cannot read the file" "$work/dangling.log" ||
  { cat "$work/dangling.log"; fail "no clear message for the dangling set"; }
[ ! -e "$one/linux-x86_64/bob_v" ] || fail "bob_v outlived its unreadable set"
rm "$work/sets/bob_v.variant"
mv "$work/bob_v.variant" "$work/sets/"
rebuild "bob_v back"
[ -x "$one/linux-x86_64/bob_v" ] || fail "bob_v was not built again"
# A set that is gone takes its programs and archive with it.
rm "$work/sets/bob_v.variant"
rebuild "bob_v removed"
for file in $(files bob_v | sed 's|^|programs/|') handouts/bob_v.zip; do
  [ ! -e "$work/one/$file" ] || fail "$file outlived its set"
done
# After all that, a build from scratch in another folder, of the same commit
# checked out in another folder, makes the same bytes: every program, every
# archive and the instructor's files, build-info.txt included.
ln -s "$(cd "$source_dir" && pwd)" "$work/checkout"
dist two "$work/checkout"
[ "$(cd "$work/one" && find programs handouts -type f | sort)" = \
  "$(cd "$work/two" && find programs handouts -type f | sort)" ] ||
  fail "a build from scratch made other files: $(diff <(cd "$work/one" && find programs handouts -type f | sort) <(cd "$work/two" && find programs handouts -type f | sort))"
for file in $(cd "$work/one" && find programs handouts -type f) instructor/offsets.csv \
  instructor/build-info.txt instructor/class.zip; do
  cmp "$work/one/$file" "$work/two/$file" ||
    fail "$file differs from a build from scratch's: $(diff "$work/one/instructor/build-info.txt" "$work/two/instructor/build-info.txt")"
done

# A second class beside the first (another section): its own sets, its own
# build folder, one command per step; neither build touches the other.
mkdir "$work/sets2"
printf 'dave-pw\n' | "$tool" new --name dave_v --id 44444444 --out "$work/sets2" 2>/dev/null
cmake -S "$source_dir" --preset dist -B "$work/section2" -DPASSGATE_TOOLS="$tools" \
  -DPASSGATE_VARIANTS_DIR="$work/sets2" -DPASSGATE_PLATFORMS= >"$work/section2.log" 2>&1 &&
  cmake --build "$work/section2" >>"$work/section2.log" 2>&1 ||
  { cat "$work/section2.log"; fail "the second class"; }
[ "$(ls "$work/section2/handouts")" = dave_v.zip ] || fail "the second class's handouts: $(ls "$work/section2/handouts")"
check "$work/section2/programs/linux-x86_64/dave_v" dave-pw "You successfully logged in!!!"
cmake --build "$work/one" >"$work/beside.log" 2>&1 || { cat "$work/beside.log"; fail "the first class after the second"; }
if grep -q 'Linking the\|Packing' "$work/beside.log"; then fail "the second class made the first one's programs again"; fi
# The second class's sets given to the first class's folder by mistake: refused,
# with the command that builds it in its own, and nothing of the first removed.
before=$(cd "$work/one" && find programs handouts instructor -type f | sort | xargs sha256sum)
if cmake -S "$source_dir" --preset dist -B "$work/one" -DPASSGATE_TOOLS="$tools" \
  -DPASSGATE_VARIANTS_DIR="$work/sets2" >"$work/mixed.log" 2>&1; then
  fail "the first class's folder took the second class's sets"
fi
tr -s ' \n' ' ' <"$work/mixed.log" |
  grep -q "makes the class of $(realpath "$work/sets"), not $(realpath "$work/sets2")" &&
  grep -q -- "^ *cmake -S .* --preset dist -B $work/one-2 -DPASSGATE_VARIANTS_DIR=$(realpath "$work/sets2")\$" \
    "$work/mixed.log" ||
  { cat "$work/mixed.log"; fail "the refusal does not say what to do"; }
[ "$(cd "$work/one" && find programs handouts instructor -type f | sort | xargs sha256sum)" = "$before" ] ||
  fail "refusing the second class's sets changed the first class's files"
cmake -S "$source_dir" --preset dist -B "$work/one" -DPASSGATE_TOOLS="$tools" \
  -DPASSGATE_VARIANTS_DIR="$work/sets" >>"$work/mixed.log" 2>&1 &&
  cmake --build "$work/one" >>"$work/mixed.log" 2>&1 || { cat "$work/mixed.log"; fail "the first class again"; }

# A dist build takes the tools of a build of this source it is pointed at
# (the preset names build/release), and compiles its own beside anything else.
tools_from() {  # tools_from FOLDER TOOLS_BUILD: configures only
  cmake -S "$source_dir" --preset dist -B "$work/$1" -DPASSGATE_TOOLS_BUILD="$2" \
    -DPASSGATE_VARIANTS_DIR="$work/sets2" -DPASSGATE_PLATFORMS= >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; fail "configure $1"; }
}
tools_from taken "$(dirname "$tools")"
grep -q 'tools\.cmake' "$work/taken/build.ninja" && ! grep -q 'passgate-variant\.dir' "$work/taken/build.ninja" ||
  fail "a dist build pointed at a build of this source compiles its tools again"
tools_from own "$work/sets2"
grep -q 'passgate-variant\.dir' "$work/own/build.ninja" && ! grep -q 'tools\.cmake' "$work/own/build.ninja" ||
  fail "a dist build pointed at no build does not compile its tools"

# A set spoilt after a good build stops the next build and takes its old program away.
sed -i 's/^identifier = .*/identifier = Carol-123/' "$work/sets/carol_v.variant"
if cmake --build "$work/one" >"$work/spoilt.log" 2>&1; then fail "a spoilt set still built"; fi
grep -qF "$work/sets/carol_v.variant:3: identifier 'Carol-123' must be 8 to 10 letters and digits" \
  "$work/spoilt.log" || { cat "$work/spoilt.log"; fail "no clear message for the spoilt set"; }
[ ! -e "$one/linux-x86_64/carol_v" ] || fail "the old carol_v is still there after its set was refused"

echo "handout: 4 sets built twice for ${#platforms[@]} platforms, identical, static, each admits its password; archives, offsets, grading and later changes followed"
