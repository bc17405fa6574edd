# Cross-building the macOS hand-outs for Apple silicon (cmake/macos.cmake).
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(PASSGATE_ZIG_TARGET aarch64-macos)
include("${CMAKE_CURRENT_LIST_DIR}/macos.cmake")
