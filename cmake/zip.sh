#!/usr/bin/env bash
# Packs one student's hand-out zip reproducibly: fixed order, modes and times,
# and no extra fields, so that two builds of the same sets give the same bytes.
# Usage: cmake/zip.sh ARCHIVE NAME NOTE PROGRAMS_DIR (PROGRAM LABEL)...
#   ARCHIVE holds NAME/README.txt (NOTE with @NAME@ and @PROGRAMS@ filled in, in
#   ASCII with CR LF line ends, as every system's editor shows it) and
#   NAME/PROGRAM for each PROGRAM (platform/file), executable.
set -euo pipefail
export LC_ALL=C TZ=UTC
archive=$1 name=$2 note=$3 programs=$4
shift 4
if grep -q $'[^\t\r -~]' "$note"; then
  echo "$note: the students' note must be plain ASCII text" >&2
  exit 1
fi
stage=$(mktemp -d "$archive.stage-XXXXXX")
stage=$(cd "$stage" && pwd)
trap 'rm -rf "$stage"' EXIT
list=""
mkdir "$stage/$name"
while [ $# -gt 0 ]; do
  mkdir -p "$stage/$name/$(dirname "$1")"
  cp "$programs/$1" "$stage/$name/$1"
  chmod 755 "$stage/$name/$1"
  list+="  $1"$'\n'"      for $2"$'\n'
  shift 2
done
name="$name" list="${list%$'\n'}" awk '
  { sub(/\r$/, ""); gsub(/@NAME@/, ENVIRON["name"]); if ($0 == "@PROGRAMS@") $0 = ENVIRON["list"]; print }' "$note" |
  sed 's/$/\r/' >"$stage/$name/README.txt"
chmod 644 "$stage/$name/README.txt"
find "$stage" -exec touch -h -d '1980-01-02 00:00:00' {} +
# -1: a tenth bigger than the default level, and a third of its time.
(cd "$stage" && find "$name" -type f | sort | zip -1 -X -D -q -@ "$stage/out.zip")
mv "$stage/out.zip" "$archive"
