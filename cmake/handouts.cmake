# Packing the hand-outs of a dist build:
#   handouts/NAME.zip    one per student: that student's programs for every
#                        platform and a note; all that may go to students
#   instructor/          offsets.csv (where each program holds its block and
#                        digest), build-info.txt (what the programs were built
#                        from), note.txt (the note the zips were filled from,
#                        which grading passes over in students' answers) and,
#                        when the class-zip target is built, class.zip (every
#                        program as PLATFORM/FILE, taken from the students'
#                        zips as they are, with the three files above): the
#                        instructor's, never the students', and readable by
#                        its owner alone
# Each archive is a build step of its own, run when its inputs change; the
# instructor's files follow every program file and the list of sets, so that
# adding, drawing anew, renaming or removing a set rewrites them, and nothing
# else does.
set(PASSGATE_NOTE "${PROJECT_SOURCE_DIR}/cmake/note.txt"
    CACHE FILEPATH "Text of the README.txt in each student's archive: @NAME@ and @PROGRAMS@ are filled in")

set(instructor "${PROJECT_BINARY_DIR}/instructor")
set(handouts "${PROJECT_BINARY_DIR}/handouts")
file(MAKE_DIRECTORY "${instructor}" "${handouts}")
file(CHMOD "${instructor}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Before any packing: what a run killed outright left behind goes.
add_custom_target(sweep
  COMMAND "${CMAKE_COMMAND}" "-DDIRS=${handouts};${instructor}"
          -P "${PROJECT_SOURCE_DIR}/cmake/sweep.cmake"
  VERBATIM)

# What the programs are built from: the source's commit, then one file per
# platform (its compiler, libcrypto and CMake).
set(source_info "${PROJECT_BINARY_DIR}/source-info.txt")
add_custom_target(source-info
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DVERSION=${PROJECT_VERSION}"
          "-DOUT=${source_info}" -P "${PROJECT_SOURCE_DIR}/cmake/source.cmake"
  BYPRODUCTS "${source_info}"
  VERBATIM)
set(info_files "${source_info}")
foreach(platform IN LISTS PASSGATE_BUILT_PLATFORMS)
  if(platform STREQUAL this_platform)
    list(APPEND info_files "${PROJECT_BINARY_DIR}/build-info.txt")
  else()
    list(APPEND info_files "${PROJECT_BINARY_DIR}/platforms/${platform}/build-info.txt")
  endif()
endforeach()

set(zips)
foreach(name IN LISTS PASSGATE_SET_NAMES)
  set(args)
  set(programs)
  foreach(platform IN LISTS PASSGATE_BUILT_PLATFORMS)
    set(file "${name}${PASSGATE_PLATFORM_${platform}_SUFFIX}")
    list(APPEND args "${platform}/${file}" "${PASSGATE_PLATFORM_${platform}_LABEL}")
    list(APPEND programs "${PASSGATE_PROGRAMS_DIR}/${platform}/${file}")
  endforeach()
  set(programs_${name} ${programs})
  set(archive "${handouts}/${name}.zip")
  add_custom_command(OUTPUT "${archive}"
    COMMAND passgate-pack student "${archive}" "${name}" "${PASSGATE_NOTE}" "${PASSGATE_PROGRAMS_DIR}"
            ${args}
    DEPENDS ${programs} "${PASSGATE_NOTE}" passgate-pack sweep
    COMMENT "Packing ${name}.zip"
    VERBATIM)
  list(APPEND zips "${archive}")
endforeach()

add_custom_command(OUTPUT "${instructor}/build-info.txt"
  COMMAND "${CMAKE_COMMAND}" "-DOUT=${instructor}/build-info.txt" "-DIN=${info_files}"
          -P "${PROJECT_SOURCE_DIR}/cmake/private_join.cmake"
  DEPENDS ${info_files} "${PROJECT_SOURCE_DIR}/cmake/private_join.cmake" sweep
  COMMENT "Recording what the programs are built from"
  VERBATIM)
# Where each program holds its block and digest: one part per set, read again
# only when that set's programs change, joined in the sets' order.
set(offset_parts)
foreach(name IN LISTS PASSGATE_SET_NAMES)
  set(part "${PROJECT_BINARY_DIR}/variants/offsets/${name}.csv")
  add_custom_command(OUTPUT "${part}"
    COMMAND passgate-variant offsets --sets "${PASSGATE_VARIANTS_DIR}" --set "${name}"
            --programs "${PASSGATE_PROGRAMS_DIR}" --csv "${part}"
    DEPENDS passgate-variant ${programs_${name}} sweep
    COMMENT "Finding where the programs of ${name} hold its block and digest"
    VERBATIM)
  list(APPEND offset_parts "${part}")
endforeach()
add_custom_command(OUTPUT "${instructor}/offsets.csv"
  COMMAND "${CMAKE_COMMAND}" "-DOUT=${instructor}/offsets.csv" "-DIN=${offset_parts}" -DHEADER=ON
          -P "${PROJECT_SOURCE_DIR}/cmake/private_join.cmake"
  DEPENDS ${offset_parts} "${PASSGATE_SETS_LISTING}" "${PROJECT_SOURCE_DIR}/cmake/private_join.cmake"
  COMMENT "Joining where each program holds its block and digest"
  VERBATIM)
# A class that changed makes the mail files of an earlier `mail` run into
# instructor/ stale: they are written again as that run was told.
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/variants/mail-stale.stamp"
  COMMAND "${CMAKE_COMMAND}" "-DTOOL=$<TARGET_FILE:passgate-variant>" "-DINSTRUCTOR=${instructor}"
          -P "${PROJECT_SOURCE_DIR}/cmake/mail_again.cmake"
  COMMAND "${CMAKE_COMMAND}" -E touch "${PROJECT_BINARY_DIR}/variants/mail-stale.stamp"
  DEPENDS ${zips} "${PASSGATE_SETS_LISTING}" passgate-variant
          "${PROJECT_SOURCE_DIR}/cmake/mail_again.cmake"
  COMMENT "Writing the mail files again for the changed zips, where a mail run kept its settings"
  VERBATIM)
# Every program of the class in one archive: made when asked (the class-zip
# target), since rewriting gigabytes would make each change of the class take
# seconds; byte for byte what a build from scratch makes.
# The note the class was built with, kept with its programs: grading reads a
# student's answers past what the note says, whatever note the class had.
add_custom_command(OUTPUT "${instructor}/note.txt"
  COMMAND "${CMAKE_COMMAND}" "-DOUT=${instructor}/note.txt" "-DIN=${PASSGATE_NOTE}"
          -P "${PROJECT_SOURCE_DIR}/cmake/private_join.cmake"
  DEPENDS "${PASSGATE_NOTE}" "${PROJECT_SOURCE_DIR}/cmake/private_join.cmake" sweep
  COMMENT "Keeping the students' note in instructor/note.txt"
  VERBATIM)
add_custom_command(OUTPUT "${instructor}/class.zip"
  COMMAND passgate-pack class "${instructor}/class.zip" ${zips}
          -- "${instructor}/build-info.txt" "${instructor}/offsets.csv" "${instructor}/note.txt"
  DEPENDS ${zips} "${instructor}/build-info.txt" "${instructor}/offsets.csv"
          "${instructor}/note.txt" passgate-pack sweep
  COMMENT "Gathering every program of the class in instructor/class.zip"
  VERBATIM)
add_custom_target(handouts ALL DEPENDS ${zips} "${instructor}/offsets.csv"
  "${instructor}/build-info.txt" "${instructor}/note.txt"
  "${PROJECT_BINARY_DIR}/variants/mail-stale.stamp")
add_custom_target(class-zip DEPENDS "${instructor}/class.zip")
# Said last, once every zip is packed.
add_custom_target(summary ALL
  COMMAND "${CMAKE_COMMAND}" "-DDIR=${handouts}" "-DSTAMP=${PROJECT_BINARY_DIR}/variants/summary.stamp"
          -P "${PROJECT_SOURCE_DIR}/cmake/summary.cmake"
  VERBATIM)
add_dependencies(summary handouts)
