# Cross-building the macOS hand-outs for Intel Macs (cmake/macos.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PASSGATE_ZIG_TARGET x86_64-macos)
include("${CMAKE_CURRENT_LIST_DIR}/macos.cmake")
