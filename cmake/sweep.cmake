# Removes what a packing run that was killed outright left behind: files named
# NAME.tmp-PID beside the archives and the instructor's files. Runs before any
# packing of the build starts.
# Usage: cmake -DDIRS=DIR;DIR... -P sweep.cmake
foreach(dir IN LISTS DIRS)
  file(GLOB left LIST_DIRECTORIES false "${dir}/*.tmp-*")
  if(left)
    file(REMOVE ${left})
  endif()
endforeach()
