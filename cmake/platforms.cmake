# The platforms the programs are built for, one row each:
#   NAME       folder of its programs under programs/, and the name CI and tests use
#   SYSTEM     CMAKE_SYSTEM_NAME where it is built natively (Linux, Windows, ...)
#   MACHINE    CMAKE_SYSTEM_PROCESSOR there
#   KIND       the machine number its programs' headers carry (ELF e_machine,
#              PE Machine, Mach-O's CPU type without its 64-bit flag) and the
#              machine's name as the grader shows it ("ELF x86-64")
#   TOOLCHAIN  CMake toolchain file in cmake/ for a cross build from another machine
#   OPENSSL    OpenSSL's Configure target for the platform's own libcrypto (cmake/openssl.sh)
#   CROSS      prefix of the cross tools, for OpenSSL's build
#   SUFFIX     of its program files
#   RUNNER     the command the tests start its programs behind on this build's
#              machine: none for its own, an emulator for others
#   LINE_END   lf, or crlf where the C library reads and writes text mode
#   LINK       linker options for everything built for it: hardening, and what
#              keeps two builds byte-identical
#   STATIC     how its hand-outs are linked wholly statically
#   LINKER     the linker of its programs, ld.LINKER (lld: ld.lld, from Debian's
#              lld), or ld64.lld, LLVM's Mach-O linker, called outright with
#              Zig's runtime (cmake/zig_runtime.cmake); none for the
#              compiler's own (GNU ld)
#   LINKER_FLAGS  options for that linker (dropped when PASSGATE_LINKER names
#              another): one thread, since the build links programs side by side
#   STRIP      the tool that strips its programs after linking, where the
#              linker's own stripping (-s) leaves symbols in
#   UNEXPORT   its linker exports every global symbol of a program, each
#              with its address: passgate-unexport cuts the export list to the
#              header symbol after linking, before STRIP (which signs again)
#   NEEDS      a tool in cmake/ that answers --version when the platform's
#              toolchain is installed: without it, "all" and "default" leave the
#              row out and say so
#   PACKAGES   the Debian packages that cross-build and run its programs (setup.sh --handouts)
#   LABEL      the machines it runs on, as the note in each student's archive says
#   DIST       a dist build makes its programs unless told otherwise
# Adding a platform: one row here and its toolchain file.
set(PASSGATE_ALL_PLATFORMS)
function(passgate_platform name)
  cmake_parse_arguments(PARSE_ARGV 1 row "DIST;UNEXPORT"
    "SYSTEM;MACHINE;TOOLCHAIN;OPENSSL;CROSS;SUFFIX;RUNNER;LINE_END;STATIC;LINKER;STRIP;NEEDS;PACKAGES;LABEL"
    "LINK;LINKER_FLAGS;KIND")
  foreach(field SYSTEM MACHINE KIND TOOLCHAIN OPENSSL CROSS SUFFIX RUNNER LINE_END LINK STATIC LINKER
                LINKER_FLAGS STRIP NEEDS PACKAGES LABEL DIST UNEXPORT)
    set(PASSGATE_PLATFORM_${name}_${field} "${row_${field}}" PARENT_SCOPE)
  endforeach()
  set(PASSGATE_ALL_PLATFORMS ${PASSGATE_ALL_PLATFORMS} ${name} PARENT_SCOPE)
endfunction()

passgate_platform(linux-x86_64 SYSTEM Linux MACHINE x86_64 KIND 62 x86-64 OPENSSL linux-x86_64
  LINE_END lf LINK -Wl,-z,relro,-z,now STATIC -static-pie LINKER lld
  LINKER_FLAGS -Wl,--threads=1 DIST
  LABEL "Linux on a 64-bit Intel or AMD machine (most PCs and laptops)")
passgate_platform(windows-x86_64 SYSTEM Windows MACHINE AMD64 KIND 34404 x86-64
  TOOLCHAIN mingw64.cmake
  OPENSSL mingw64 CROSS x86_64-w64-mingw32- SUFFIX .exe RUNNER /usr/lib/wine/wine64
  LINE_END crlf LINKER lld LINKER_FLAGS -Wl,-Xlink=/threads:1 DIST
  PACKAGES "g++-mingw-w64-x86-64-posix wine64"
  # No DLL beyond Windows' own, and no time stamp: two builds are byte-identical.
  STATIC -static LINK -Wl,--no-insert-timestamp -fstack-protector-strong
  LABEL "Windows 10 or 11, 64-bit")
passgate_platform(linux-aarch64 SYSTEM Linux MACHINE aarch64 KIND 183 aarch64
  TOOLCHAIN linux-cross.cmake
  OPENSSL linux-aarch64 CROSS aarch64-linux-gnu- RUNNER /usr/bin/qemu-aarch64-static
  LINE_END lf LINK -Wl,-z,relro,-z,now STATIC -static-pie LINKER lld
  LINKER_FLAGS -Wl,--threads=1 DIST
  PACKAGES "g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user-static"
  LABEL "Linux on 64-bit ARM: Raspberry Pi, ARM Chromebooks, a Linux virtual machine on an Apple silicon Mac")
# GNU ld: lld 14 cannot relax RISC-V code. -static: Debian's riscv64 C library
# has no static PIE start-up file. Not a default hand-out: ask for it.
passgate_platform(linux-riscv64 SYSTEM Linux MACHINE riscv64 KIND 243 riscv64
  TOOLCHAIN linux-cross.cmake
  OPENSSL linux64-riscv64 CROSS riscv64-linux-gnu- RUNNER /usr/bin/qemu-riscv64-static
  LINE_END lf LINK -Wl,-z,relro,-z,now STATIC -static
  PACKAGES "g++-riscv64-linux-gnu libc6-dev-riscv64-cross qemu-user-static"
  LABEL "Linux on 64-bit RISC-V (VisionFive, Milk-V and other riscv64 boards)")
# Zig's compiler and libc++ (cmake/zig/, installed by setup.sh --handouts),
# libSystem the one shared library: nothing else builds a macOS program
# without Apple's SDK. They are linked by ld64.lld, in a fourth of the time of
# Zig's own linker (HACKING), exporting the header symbol alone, without the
# debug map (-S), which would name the build's folders; llvm-strip then takes
# the symbols and signs the arm64 program again, as Apple silicon runs only
# signed code. UNEXPORT stays for a build told to link with the compiler's
# own (PASSGATE_LINKER=bfd: Zig's linker), which exports every global.
# Nothing here runs either: their tests check them without running them.
set(macho_flags -platform_version macos 11.0 11.0 -dead_strip -headerpad_max_install_names
  -exported_symbol __mh_execute_header
  --threads=1)
passgate_platform(macos-arm64 SYSTEM Darwin MACHINE arm64 KIND 12 arm64 TOOLCHAIN macos-arm64.cmake
  OPENSSL darwin64-arm64-cc CROSS aarch64-macos- LINE_END lf STRIP llvm-strip UNEXPORT
  LINKER ld64.lld LINKER_FLAGS ${macho_flags} -arch arm64
  NEEDS zig/aarch64-macos-c++ PACKAGES "llvm lld curl ca-certificates" DIST
  LABEL "macOS 11 or later on a Mac with Apple silicon (M1 and later)")
passgate_platform(macos-x86_64 SYSTEM Darwin MACHINE x86_64 KIND 7 x86-64
  TOOLCHAIN macos-x86_64.cmake
  OPENSSL darwin64-x86_64-cc CROSS x86_64-macos- LINE_END lf STRIP llvm-strip UNEXPORT
  LINKER ld64.lld LINKER_FLAGS ${macho_flags} -arch x86_64
  NEEDS zig/x86_64-macos-c++ PACKAGES "llvm lld curl ca-certificates" DIST
  LABEL "macOS 11 or later on a Mac with an Intel processor")

# The row this build's own programs belong to: the one whose system and
# processor are this build's. Its runner is none: its programs run here as they are.
function(passgate_host_platform out)
  foreach(name IN LISTS PASSGATE_ALL_PLATFORMS)
    if(PASSGATE_PLATFORM_${name}_SYSTEM STREQUAL CMAKE_SYSTEM_NAME
       AND PASSGATE_PLATFORM_${name}_MACHINE STREQUAL CMAKE_SYSTEM_PROCESSOR)
      set(${out} ${name} PARENT_SCOPE)
      set(PASSGATE_PLATFORM_${name}_RUNNER "" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no platform in cmake/platforms.cmake builds natively on "
                      "${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}: add a row for it")
endfunction()
