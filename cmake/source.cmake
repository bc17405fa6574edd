# Writes which source the programs are built from: passgate's version, the
# commit checked out, and whether files differ from it. Runs on every build,
# so that it stays true after a checkout or an edit; the file is written only
# when its line changes.
# Usage: cmake -DSOURCE_DIR=DIR -DVERSION=VERSION -DOUT=FILE -P source.cmake
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT commit)
  set(line "source: passgate ${VERSION}, commit unknown (not a git checkout, or no git)")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changed ERROR_QUIET)
  set(line "source: passgate ${VERSION}, commit ${commit}")
  if(changed)
    string(APPEND line ", with changes not committed")
  endif()
endif()
set(earlier "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" earlier)
endif()
if(NOT earlier STREQUAL "${line}\n")
  file(WRITE "${OUT}" "${line}\n")
endif()
