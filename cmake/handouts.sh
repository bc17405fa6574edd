#!/usr/bin/env bash
# Packs hand-outs reproducibly: fixed order, owner, modes and times, so that two
# builds of the same sets give the same bytes.
# Usage: cmake/handouts.sh zip ARCHIVE NAME NOTE PROGRAMS_DIR (PROGRAM LABEL)...
#          ARCHIVE holds NAME/README.txt (NOTE with @NAME@ and @PROGRAMS@ filled
#          in, CR LF line ends) and NAME/PROGRAM for each PROGRAM (platform/file).
#        cmake/handouts.sh class ARCHIVE PROGRAMS_DIR INSTRUCTOR_DIR PROGRAM...
#          ARCHIVE (tar, stored) holds each PROGRAM as platform/file, and the
#          instructor's build-info.txt and offsets.csv.
set -euo pipefail
export LC_ALL=C TZ=UTC
mode=$1 archive=$2
shift 2
stage=$(mktemp -d "$archive.stage-XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$(dirname "$archive")"

if [ "$mode" = zip ]; then
  name=$1 note=$2 programs=$3
  shift 3
  list=""
  mkdir "$stage/$name"
  while [ $# -gt 0 ]; do
    mkdir -p "$stage/$name/$(dirname "$1")"
    cp "$programs/$1" "$stage/$name/$1"
    chmod 755 "$stage/$name/$1"
    list+="  $1"$'\n'"      for $2"$'\n'
    shift 2
  done
  # The note, ASCII with CR LF line ends, as every system's editor shows it.
  name="$name" list="${list%$'\n'}" awk '
    { sub(/\r$/, ""); gsub(/@NAME@/, ENVIRON["name"]); if ($0 == "@PROGRAMS@") $0 = ENVIRON["list"]; print }' "$note" |
    sed 's/$/\r/' >"$stage/$name/README.txt"
  chmod 644 "$stage/$name/README.txt"
  find "$stage" -exec touch -h -d '1980-01-02 00:00:00' {} +
  # -X: no extra fields (owner, exact times), so the bytes depend on content
  # alone. -1: a tenth bigger than the default level, and a third of its time.
  (cd "$stage" && find "$name" -type f | sort | zip -1 -X -D -q -@ "$stage/out.zip")
  mv "$stage/out.zip" "$archive"
else
  programs=$1 instructor=$2
  shift 2
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --mode=u=rwx,go=rx \
    -cf "$stage/out.tar" -C "$programs" "$@" -C "$instructor" build-info.txt offsets.csv
  mv "$stage/out.tar" "$archive"
fi
