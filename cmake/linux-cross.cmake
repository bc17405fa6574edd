# Cross-building a Linux row's hand-outs with Debian's cross g++ for its
# machine: the row (PASSGATE_PLATFORM, in cmake/platforms.cmake) gives the
# machine and the prefix of the tools, so a new Linux machine is one row.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PASSGATE_PLATFORM)
include("${CMAKE_CURRENT_LIST_DIR}/platforms.cmake")
set(row PASSGATE_PLATFORM_${PASSGATE_PLATFORM})
if(NOT ${row}_SYSTEM STREQUAL "Linux" OR NOT ${row}_CROSS)
  message(FATAL_ERROR "linux-cross.cmake: '${PASSGATE_PLATFORM}' is no Linux row with CROSS")
endif()
string(REGEX REPLACE "-$" "" triple "${${row}_CROSS}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${${row}_MACHINE})
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A cross build makes libraries only: CMake's checks of its compiler need
# not link a program, which takes Zig's linker a second.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
