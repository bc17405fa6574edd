# The platforms the programs are built for, one row each:
#   NAME       folder of its programs under programs/, and the name CI and tests use
#   TOOLCHAIN  CMake toolchain file in cmake/ for a cross build; none for a native one
#   OPENSSL    OpenSSL's Configure target for the platform's own libcrypto (cmake/openssl.sh)
#   CROSS      prefix of the cross tools, for OpenSSL's build
#   MACHINE    what CMAKE_SYSTEM_PROCESSOR says on a native build of it
#   SUFFIX     of its program files
#   RUNNER     how the tests start its programs: native, wine or qemu-aarch64
#   LINE_END   lf, or crlf where the C library reads and writes text mode
#   LINKER     what -fuse-ld names for its programs (lld: ld.lld, from Debian's lld);
#              none for the compiler's own GNU ld
#   LABEL      the machines it runs on, as the note in each student's archive says
# Adding a platform: one row here, its toolchain file, and its runner in tests/platform.cpp.
set(PASSGATE_ALL_PLATFORMS)
function(passgate_platform name)
  cmake_parse_arguments(PARSE_ARGV 1 row ""
    "TOOLCHAIN;OPENSSL;CROSS;MACHINE;SUFFIX;RUNNER;LINE_END;LINKER;LABEL" "")
  foreach(field TOOLCHAIN OPENSSL CROSS MACHINE SUFFIX RUNNER LINE_END LINKER LABEL)
    set(PASSGATE_PLATFORM_${name}_${field} "${row_${field}}" PARENT_SCOPE)
  endforeach()
  set(PASSGATE_ALL_PLATFORMS ${PASSGATE_ALL_PLATFORMS} ${name} PARENT_SCOPE)
endfunction()

passgate_platform(linux-x86_64 OPENSSL linux-x86_64 MACHINE x86_64
  RUNNER native LINE_END lf LINKER lld
  LABEL "Linux on a 64-bit Intel or AMD machine (most PCs and laptops)")
passgate_platform(windows-x86_64 TOOLCHAIN mingw64.cmake OPENSSL mingw64
  CROSS x86_64-w64-mingw32- SUFFIX .exe RUNNER wine LINE_END crlf LINKER lld
  LABEL "Windows 10 or 11, 64-bit")
passgate_platform(linux-aarch64 TOOLCHAIN aarch64.cmake OPENSSL linux-aarch64
  CROSS aarch64-linux-gnu- MACHINE aarch64 RUNNER qemu-aarch64 LINE_END lf LINKER lld
  LABEL "Linux on 64-bit ARM: Raspberry Pi, ARM Chromebooks, a Linux virtual machine on an Apple silicon Mac")

# The row this build's own programs belong to: the one whose machine is this build's.
function(passgate_host_platform out)
  foreach(name IN LISTS PASSGATE_ALL_PLATFORMS)
    if(NOT PASSGATE_PLATFORM_${name}_TOOLCHAIN
       AND PASSGATE_PLATFORM_${name}_MACHINE STREQUAL CMAKE_SYSTEM_PROCESSOR)
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no platform in cmake/platforms.cmake builds natively on "
                      "${CMAKE_SYSTEM_PROCESSOR}: add a row for it")
endfunction()
