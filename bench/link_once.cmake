# Links one object as a platform's build links its programs, with its
# linking.cmake (variants/CMakeLists.txt), for bench/links.sh.
# Usage: cmake -DLINKING=FILE -DOBJECT=FILE -DOUT=FILE -P link_once.cmake
include("${LINKING}")
execute_process(COMMAND ${link} "${OBJECT}" -o "${OUT}" ${libraries} COMMAND_ERROR_IS_FATAL ANY)
