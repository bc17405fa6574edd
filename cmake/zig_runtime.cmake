# passgate_zig_runtime(OUT): what Zig's driver links every C++ program of
# this build's macOS target with besides its objects: Zig's compiler-rt,
# libc++abi and libc++ (built by Zig into its cache on first use) and the stub
# of libSystem, copied into the build folder, so that a linker called outright
# links the same runtime, and a cleared Zig cache leaves the build whole.
function(passgate_zig_runtime out)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/runtime")
  set(zig "${PROJECT_SOURCE_DIR}/cmake/zig/zig-tool")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/probe.cpp" "int main() { return 0; }\n")
  execute_process(COMMAND "${zig}" build-exe -target ${PASSGATE_ZIG_TARGET}.11.0 -O ReleaseFast
                          -lc++ probe.cpp -femit-bin=probe --verbose-link
    WORKING_DIRECTORY "${dir}" ERROR_VARIABLE said RESULT_VARIABLE failed)
  string(REGEX MATCH "zig ld [^\n]*" line "${said}")
  string(REGEX MATCHALL "[^ ]*/lib(compiler_rt|c\\+\\+abi|c\\+\\+)\\.a" archives "${line}")
  list(LENGTH archives found)
  if(failed OR NOT found EQUAL 3)
    message(FATAL_ERROR "cannot learn Zig's runtime for ${PASSGATE_ZIG_TARGET}: it said\n${said}")
  endif()
  execute_process(COMMAND "${zig}" env OUTPUT_VARIABLE env)
  string(REGEX MATCH "\"lib_dir\": \"([^\"]*)\"" _ "${env}")
  list(APPEND archives "${CMAKE_MATCH_1}/libc/darwin/libSystem.11.tbd")
  set(copies)
  foreach(file IN LISTS archives)
    cmake_path(GET file FILENAME name)
    file(COPY_FILE "${file}" "${dir}/${name}" ONLY_IF_DIFFERENT)
    list(APPEND copies "${dir}/${name}")
  endforeach()
  set(${out} ${copies} PARENT_SCOPE)
endfunction()
