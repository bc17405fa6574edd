#!/usr/bin/env bash
# The README's terms, one per course system, and the guide's class steps,
# run as the files write them: each section's commands are read from the
# document itself, in order, in a copy of this source with a home of their
# own, and each must do what its comment says. The course system's files
# are the fixtures of tests/fixtures/course, put where the commands name
# them; the students' hand-ins are their own programs, changed to open with
# a word of theirs, with their answers, in the system's download layout. Two
# settings are added to every dist configure: the tools of the build that
# runs the test (the commands' passgate-variant too), and this machine's
# platform alone; the hand-out test builds every platform.
# Usage: terms.sh SOURCE_DIR TOOLS_DIR
set -euo pipefail
source_dir=$1
tools=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
fixtures=$source_dir/tests/fixtures/course
# The cache of the platforms' libcrypto stays the machine's.
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
export PATH="$tools:$PATH" LC_ALL=C.UTF-8

# joined: lines continued with a backslash joined, comments dropped.
joined() { sed -e ':a' -e '/\\$/N; s/\\\n */ /; ta' | grep -v '^#' || true; }
# section FILE HEADING: the commands of the first code block after HEADING.
section() {
  awk -v h="$2" '
    $0 == h { inside = 1; next }
    inside && /^#/ { exit }
    inside && /^    / { sub(/^ +/, ""); print; block = 1; next }
    inside && block { exit }' "$1" | joined
}
# brightspace FILE HEADING: Blackboard's section as the README's sentence
# after it changes it for Brightspace: its .csv files, and no --emails.
brightspace() {
  section "$1" "$2" | sed 's/gradebook\.xls/gradebook.csv/; s/marks\.xls/marks.csv/; s/ --emails emails\.csv//'
}
# steps FILE: the command blocks of the guide's steps of a class, in order.
steps() {
  awk '/^### A class, from roster to hand-out/ { on = 1; next } on && /^##/ { exit }
    on && /^        (passgate-variant|cmake|mkdir)/ { block = 1 }
    on && block && /^        / { sub(/^ +/, ""); print; next }
    { block = 0 }' "$1" | joined
}

cmake() {
  if [ "${1:-}" = -S ]; then
    command cmake "$@" -DPASSGATE_TOOLS="$tools" -DPASSGATE_PLATFORMS=
  else
    command cmake "$@"
  fi
}

# changed NAME WORD: NAME's own program of the dist build, its digest
# replaced by WORD's, as a student who solved the task hands it in.
changed() {
  local row at bytes
  row=$(grep "^$1,linux-x86_64/$1," build/dist/instructor/offsets.csv) ||
    fail "offsets.csv has no row of $1"
  at=$(echo "$row" | cut -d, -f6)
  cp "build/dist/programs/linux-x86_64/$1" "$download/$3"
  bytes=$(printf '%s' "$2" | sha1sum | cut -c1-40 | sed 's/../\\x&/g')
  # shellcheck disable=SC2059
  printf "$bytes" | dd of="$download/$3" bs=1 seek="$at" conv=notrunc status=none
}

# unquoted: each CSV line of standard input with its fields split by the unit
# separator (0x1f), quotes taken off, as the key writes a name with a comma.
unquoted() {
  local line out i c quoted
  while IFS= read -r line; do
    out= quoted=
    for ((i = 0; i < ${#line}; i++)); do
      c=${line:i:1}
      if [ -n "$quoted" ]; then
        if [ "$c" = '"' ] && [ "${line:i+1:1}" = '"' ]; then
          out+='"' && i=$((i + 1))
        elif [ "$c" = '"' ]; then quoted=; else out+=$c; fi
      elif [ "$c" = '"' ]; then quoted=1
      elif [ "$c" = , ]; then out+=$'\x1f'
      else out+=$c; fi
    done
    printf '%s\n' "$out"
  done
}

# download SYSTEM: submissions.zip of every student of the key, as SYSTEM
# lays its download out: the changed program and answers.txt.
download() {
  download=$PWD/download
  [ "$1" = guide ] && download=$PWD/submissions
  rm -rf "$download" submissions.zip
  mkdir "$download"
  local name identifier password offset digest full email participant user_id username entry
  while IFS=$'\x1f' read -r name identifier password offset digest full email participant \
    user_id username; do
    [ "$name" = name ] && continue
    case $1 in
      moodle) entry="${full}_${participant}_assignsubmission_file/" ;;
      canvas) entry="$(echo "$full" | sed 's/.*/\L&/; s/[^[:alnum:]_]//g')_${user_id}_9${user_id}_" ;;
      blackboard) entry="Task 4_${username}_attempt_2026-12-01-10-00-00_" ;;
      brightspace) entry="${identifier:4}-${identifier:4} - $full - Dec 1, 2026 1000 AM/" ;;
      guide) entry="$name/" ;;
    esac
    mkdir -p "$download/$(dirname "${entry}x")"
    changed "$name" "word-of-$name" "$entry$name"
    printf 'word: word-of-%s\r\nL: %s\r\n' "$name" "$offset" >"$download/${entry}answers.txt"
  done < <(unquoted <~/course/answers.csv)
  [ "$1" = guide ] || (cd "$download" && zip -qr ../submissions.zip .)
}

# term NAME LISTER FILE [HEADING]: the commands LISTER reads from FILE, in a
# source copy of their own.
term() {
  local dir=$work/$1
  mkdir -p "$dir/home" "$dir/src"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$dir/src" -xf -
  (
    export HOME=$dir/home
    cd "$dir/src"
    setup_"$1"
    local line status rosters=0
    while IFS= read -r line; do
      case $line in
        *"passgate-variant roster"*) rosters=$((rosters + 1)) && [ $rosters = 2 ] && late_"$1" ;;
        *submissions.zip* | *submissions/*) download "$1" ;;
      esac
      status=0
      eval "$line" >>"$dir/log" 2>&1 </dev/null || status=$?
      [ $status = 0 ] || { tail -20 "$dir/log"; fail "$1: status $status: $line"; }
    done < <("$2" "$source_dir/$3" "${4:-}")
    [ -n "$("$2" "$source_dir/$3" "${4:-}")" ] || fail "$3 has no commands under ${4:-its steps}"
    check_"$1"
  )
  echo "terms: $1, as $3 writes it: $("$2" "$source_dir/$3" "${4:-}" | wc -l) commands"
}

# full MARKS COLUMN WHO: every student's mark in column COLUMN is WHO's full mark.
full() {
  local marks
  marks=$(tail -n +2 "$1" | grep -v "Points Possible\|Student, Test" | tr -d '\r' | tr "$4" , |
    unquoted | cut -d $'\x1f' -f "$2" | sort -u)
  [ "$marks" = "$3" ] || fail "$1: the marks are '$marks', not all $3: $(cat "$1")"
}
# standing COUNT: standing.csv has COUNT students, each with a changed program
# that their word opens, the right L, and full points.
standing() {
  [ "$(tail -n +2 standing.csv | wc -l)" = "$1" ] || fail "standing.csv: $(cat standing.csv)"
  ! tail -n +2 standing.csv | grep -qv ',digest,opens,right,,,yes,2,' ||
    fail "not every student has full points: $(cat standing.csv)"
}

setup_moodle() { cp "$fixtures/moodle-worksheet.csv" worksheet.csv; sed -i '$d' worksheet.csv; }
late_moodle() {
  tail -n 1 "$fixtures/moodle-worksheet.csv" >>worksheet.csv
  cp -a build/dist/handouts "$work/moodle-before"
}
check_moodle() {
  [ -f build/dist/handouts/anna_lena_yilmaz.zip ] || fail "moodle: the late student has no zip"
  for zip in "$work"/moodle-before/*.zip; do
    cmp -s "$zip" "build/dist/handouts/$(basename "$zip")" || fail "moodle: $zip changed"
  done
  unzip -l build/dist/instructor/moodle-feedback.zip | grep -q "_101_assignsubmission_file_/" ||
    fail "moodle: the feedback upload has no folder of participant 101"
  standing 4
  full marks.csv 6 100 ,
}

setup_canvas() {
  cp "$fixtures/canvas-gradebook.csv" gradebook.csv
  printf 'identifier,email\n20260001,jose@example.edu\n20260002,sobrien@example.edu\n' >emails.csv
  printf '20260003,pberg@example.edu\n20260004,ayilmaz@example.edu\n' >>emails.csv
}
check_canvas() {
  [ "$(grep -c '@example.edu' build/dist/instructor/mail-merge.csv)" = 4 ] ||
    fail "canvas: mail-merge.csv: $(cat build/dist/instructor/mail-merge.csv)"
  standing 4
  full marks.csv 6 2 ,
}

setup_blackboard() {
  cp "$fixtures/blackboard-grade-center.xls" gradebook.xls
  printf 'identifier,email\n20260001,jgarcia@example.edu\n20260002,sobrien@example.edu\n' >emails.csv
  printf '20260004,ayilmaz@example.edu\n' >>emails.csv
}
check_blackboard() {
  standing 3
  iconv -f UTF-16 -t UTF-8 marks.xls >marks.txt
  full marks.txt 8 10 $'\t'
}

setup_brightspace() { cp "$fixtures/brightspace-grades.csv" gradebook.csv; }
check_brightspace() {
  [ "$(grep -c '@example.edu' build/dist/instructor/mail-merge.csv)" = 3 ] ||
    fail "brightspace: mail-merge.csv: $(cat build/dist/instructor/mail-merge.csv)"
  standing 3
  full marks.csv 6 10 ,
}

# The guide's steps: the roster is the CSV its first step shows.
setup_guide() {
  awk '/^        Email,Identifier,/ { on = 1 } on && /^        / { sub(/^ +/, ""); print; next } on { exit }' \
    "$source_dir/docs/guide.md" >roster.csv
  [ -s roster.csv ] || fail "the guide shows no roster"
}
check_guide() {
  standing 2
  [ "$(tail -n +2 grades.csv | wc -l)" -ge 2 ] || fail "guide: grades.csv: $(cat grades.csv)"
}
term moodle section README.md "## A term with Moodle"
term canvas section README.md "## A term with Canvas"
term blackboard section README.md "## A term with Blackboard Learn"
term brightspace brightspace README.md "## A term with Blackboard Learn"
term guide steps docs/guide.md
