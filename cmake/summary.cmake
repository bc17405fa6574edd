# The dist build's last line: how many zips the class has, how many of them
# this build made or made again, and where they are. A zip is this build's
# when it is newer than the stamp the previous build left.
# Usage: cmake -DDIR=HANDOUTS -DSTAMP=FILE -P summary.cmake
file(GLOB zips LIST_DIRECTORIES false "${DIR}/*.zip")
list(LENGTH zips count)
set(changed 0)
foreach(zip IN LISTS zips)
  if(NOT EXISTS "${STAMP}" OR "${zip}" IS_NEWER_THAN "${STAMP}")
    math(EXPR changed "${changed} + 1")
  endif()
endforeach()
file(TOUCH "${STAMP}")
message(NOTICE "passgate: ${count} zips in ${DIR}, ${changed} of them made by this build")
