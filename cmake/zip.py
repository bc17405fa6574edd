"""Packs one student's hand-out zip reproducibly, straight from the programs.

Usage: zip.py ARCHIVE NAME NOTE PROGRAMS_DIR (PROGRAM LABEL)...

ARCHIVE holds NAME/README.txt (NOTE with @NAME@ and @PROGRAMS@ filled in, in
ASCII with CR LF line ends, as every system's editor shows it) and
NAME/PROGRAM for each PROGRAM (platform/file), executable. Every entry has the
same time and no extra field, so the bytes depend on the content alone.
"""
import os
import sys
import zipfile

STAMP = (1980, 1, 2, 0, 0, 0)


def entry(name, mode):
    info = zipfile.ZipInfo(name, STAMP)
    info.external_attr = (0o100000 | mode) << 16
    info.create_system = 3  # Unix, so that unzip restores the mode
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main(archive, name, note, programs, *pairs):
    listing = []
    for program, label in zip(pairs[0::2], pairs[1::2]):
        listing += [f"  {program}", f"      for {label}"]
    lines = []
    try:
        with open(note, encoding="ascii") as text:
            note_lines = text.read().splitlines()
    except (OSError, UnicodeDecodeError) as error:
        sys.exit(f"{note}: cannot take it for the students' note (plain ASCII text): {error}")
    for line in note_lines:
        lines.append("\r\n".join(listing) if line == "@PROGRAMS@" else line.replace("@NAME@", name))
    temp = f"{archive}.tmp-{os.getpid()}"
    # Level 1: a tenth bigger than the default level, and a third of its time.
    with zipfile.ZipFile(temp, "w") as out:
        note_text = "".join(line + "\r\n" for line in lines)
        out.writestr(entry(f"{name}/README.txt", 0o644), note_text, compresslevel=1)
        for program in sorted(pairs[0::2]):
            with open(os.path.join(programs, program), "rb") as data:
                out.writestr(entry(f"{name}/{program}", 0o755), data.read(), compresslevel=1)
    os.replace(temp, archive)


if __name__ == "__main__":
    main(*sys.argv[1:])
