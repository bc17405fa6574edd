# Brings the tools of another build of this source up to date, for a build
# that uses them instead of compiling its own.
# Usage: cmake -DBUILD=FOLDER -DTOOLS=TOOL;... -P tools.cmake
if(NOT EXISTS "${BUILD}/CMakeCache.txt")
  message(FATAL_ERROR "${BUILD}: the build whose tools this one uses is gone: make it again "
                      "(cmake --preset release), or configure this build again to compile its own")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target ${TOOLS}
  COMMAND_ERROR_IS_FATAL ANY)
