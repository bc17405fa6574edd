# Makes one program from its set's source, as a platform's build links its
# programs: compiled, linked against the dialogue and libcrypto, stripped.
# Usage: cmake -DLINKING=FILE -DSOURCE=NAME.cpp -DOUT=PROGRAM -P program.cmake
# LINKING is the platform build's linking.cmake (variants/CMakeLists.txt):
# it sets compile, link, libraries and strip. The object and the program as
# linked stay in its folder, which is its owner's alone.
include("${LINKING}")
cmake_path(GET LINKING PARENT_PATH here)
cmake_path(GET OUT FILENAME name)
cmake_path(GET SOURCE PARENT_PATH sources)
cmake_path(GET SOURCE FILENAME source)
set(object "${here}/objects/${name}.o")
set(linked "${here}/linked/${name}")
file(MAKE_DIRECTORY "${here}/objects" "${here}/linked")
# Compiled where the source lies and by its bare name: no folder of the
# build's goes into the object.
execute_process(COMMAND ${compile} -c "${source}" -o "${object}"
  WORKING_DIRECTORY "${sources}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${link} "${object}" -o "${linked}" ${libraries}
  COMMAND_ERROR_IS_FATAL ANY)
# Written beside the program and renamed over it: a build killed meanwhile
# leaves no half-written program that looks finished.
if(strip)
  execute_process(COMMAND "${strip}" -o "${OUT}.tmp" "${linked}" COMMAND_ERROR_IS_FATAL ANY)
else()
  file(COPY_FILE "${linked}" "${OUT}.tmp")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
