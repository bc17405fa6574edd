# Cross-building macOS hand-outs with Zig's C++ compiler, linker and libc++
# (cmake/zig/), for the processor a toolchain file names in
# PASSGATE_ZIG_TARGET before including this one. No Apple SDK is needed:
# Zig brings macOS's C headers and the stubs of libSystem.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig/${PASSGATE_ZIG_TARGET}-c++")
set(CMAKE_AR "${CMAKE_CURRENT_LIST_DIR}/zig/${PASSGATE_ZIG_TARGET}-ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${CMAKE_CURRENT_LIST_DIR}/zig/${PASSGATE_ZIG_TARGET}-ranlib" CACHE FILEPATH "")
# The target's SDK is Zig's own: nothing for CMake to look for with xcrun.
set(CMAKE_OSX_SYSROOT "/" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# What the build information names as the compiler.
execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/zig/zig-tool" version
  OUTPUT_VARIABLE zig_version OUTPUT_STRIP_TRAILING_WHITESPACE)
set(PASSGATE_COMPILER "Zig ${zig_version}")
# A cross build makes libraries only: CMake's checks of its compiler need
# not link a program, which takes Zig's linker a second.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
