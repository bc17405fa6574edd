# Packing the hand-outs of a dist build:
#   handouts/NAME.zip    one per student: that student's programs for every
#                        platform and a note; all that may go to students
#   instructor/          class.zip (every program as PLATFORM/FILE, taken from
#                        the students' zips as they are, with the two files
#                        below), offsets.csv (where each program holds its block
#                        and digest) and build-info.txt (what the programs were
#                        built from): the instructor's, never the students'
# Each archive is a build step of its own, run when its inputs change.
set(PASSGATE_NOTE "${PROJECT_SOURCE_DIR}/cmake/note.txt"
    CACHE FILEPATH "Text of the README.txt in each student's archive: @NAME@ and @PROGRAMS@ are filled in")

set(instructor "${PROJECT_BINARY_DIR}/instructor")

# What each platform's programs are built from, one file per platform.
set(info_files)
foreach(platform IN LISTS PASSGATE_BUILT_PLATFORMS)
  if(platform STREQUAL this_platform)
    list(APPEND info_files "${PROJECT_BINARY_DIR}/build-info.txt")
  else()
    list(APPEND info_files "${PROJECT_BINARY_DIR}/platforms/${platform}/build-info.txt")
  endif()
endforeach()

set(zips)
foreach(name IN LISTS PASSGATE_DELIVERABLES)
  set(args)
  set(programs)
  foreach(platform IN LISTS PASSGATE_BUILT_PLATFORMS)
    set(file "${name}${PASSGATE_PLATFORM_${platform}_SUFFIX}")
    list(APPEND args "${platform}/${file}" "${PASSGATE_PLATFORM_${platform}_LABEL}")
    if(platform STREQUAL this_platform)
      list(APPEND programs program-${name} "${PASSGATE_PROGRAMS_DIR}/${platform}/${file}")
    else()
      list(APPEND programs "${PASSGATE_PROGRAMS_DIR}/${platform}/${file}" programs-${platform})
    endif()
  endforeach()
  set(archive "${PROJECT_BINARY_DIR}/handouts/${name}.zip")
  add_custom_command(OUTPUT "${archive}"
    COMMAND passgate-pack student "${archive}" "${name}" "${PASSGATE_NOTE}" "${PASSGATE_PROGRAMS_DIR}"
            ${args}
    DEPENDS ${programs} "${PASSGATE_NOTE}" passgate-pack
    COMMENT "Packing ${name}.zip"
    VERBATIM)
  list(APPEND zips "${archive}")
endforeach()

set(program_targets)
foreach(name IN LISTS PASSGATE_DELIVERABLES)
  list(APPEND program_targets program-${name})
endforeach()
foreach(platform IN LISTS PASSGATE_BUILT_PLATFORMS)
  if(NOT platform STREQUAL this_platform)
    list(APPEND program_targets programs-${platform})
  endif()
endforeach()

add_custom_command(OUTPUT "${instructor}/build-info.txt"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${instructor}"
  COMMAND "${CMAKE_COMMAND}" -E cat ${info_files} > "${instructor}/build-info.txt"
  DEPENDS ${info_files} ${program_targets}
  COMMENT "Recording what the programs are built from"
  VERBATIM)
add_custom_command(OUTPUT "${instructor}/offsets.csv"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${instructor}"
  COMMAND passgate-variant offsets --sets "${PASSGATE_VARIANTS_DIR}"
          --programs "${PASSGATE_PROGRAMS_DIR}" --out "${instructor}/offsets.csv"
  DEPENDS passgate-variant ${program_targets}
  COMMENT "Finding where each program holds its block and digest"
  VERBATIM)
add_custom_command(OUTPUT "${instructor}/class.zip"
  COMMAND passgate-pack class "${instructor}/class.zip" ${zips}
          -- "${instructor}/build-info.txt" "${instructor}/offsets.csv"
  DEPENDS ${zips} "${instructor}/build-info.txt" "${instructor}/offsets.csv" passgate-pack
  COMMENT "Gathering every program of the class in instructor/class.zip"
  VERBATIM)
add_custom_target(handouts ALL DEPENDS ${zips} "${instructor}/class.zip")
