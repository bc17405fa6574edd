#!/usr/bin/env bash
# Packs the hand-out programs: OUT/NAME.tar.gz holds only NAME's programs (NAME,
# and NAME.exe with --windows), OUT/class.tar.gz all of them. The archives are
# reproducible: names in order, owner root, every time the same.
# Usage: cmake/handouts.sh PROGRAMS_DIR OUT [--windows] NAME...
set -euo pipefail
programs=$1 out=$2
shift 2
windows=0
if [ "${1:-}" = --windows ]; then windows=1; shift; fi
mkdir -p "$out"
pack() {  # pack ARCHIVE FILE...
  local archive=$1
  shift
  tar -C "$programs" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
    --mode=u=rwx,go=rx -cf - "$@" | gzip -n -9 >"$archive.tmp"
  mv "$archive.tmp" "$archive"
}
all=()
for name in "$@"; do
  files=("$name")
  [ $windows = 1 ] && files+=("$name.exe")
  pack "$out/$name.tar.gz" "${files[@]}"
  all+=("${files[@]}")
done
pack "$out/class.tar.gz" "${all[@]}"
