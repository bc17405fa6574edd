#!/usr/bin/env bash
# Stores every program of the class, and the instructor's build-info.txt and
# offsets.csv, in one tar, reproducibly: fixed order, owner, modes and times.
# Usage: cmake/class_archive.sh ARCHIVE PROGRAMS_DIR INSTRUCTOR_DIR PROGRAM...
#   PROGRAM is platform/file inside PROGRAMS_DIR, and so it stands in ARCHIVE.
set -euo pipefail
archive=$1 programs=$2 instructor=$3
shift 3
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --mode=u=rwx,go=rx \
  -cf "$archive.tmp-$$" -C "$programs" "$@" -C "$instructor" build-info.txt offsets.csv
mv "$archive.tmp-$$" "$archive"
