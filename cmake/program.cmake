# Makes one program from its set's source, as a platform's build links its
# programs: compiled, linked against the dialogue and libcrypto, stripped.
# Usage: cmake -DLINKING=FILE -DSOURCE=NAME.cpp -DOUT=PROGRAM -DMADE=FILE [-DUNEXPORT=TOOL]
#          -P program.cmake
# LINKING is the platform build's linking.cmake (variants/CMakeLists.txt):
# it sets compile, link, libraries and strip, and exports_all when its linker
# exports every global. UNEXPORT is passgate-unexport, for such a linker. MADE
# is touched when the program is in place. The object and the program as
# linked and as stripped stay in its folder, which is its owner's alone.
include("${LINKING}")
cmake_path(GET LINKING PARENT_PATH here)
cmake_path(GET OUT FILENAME name)
cmake_path(GET SOURCE PARENT_PATH sources)
cmake_path(GET SOURCE FILENAME source)
set(object "${here}/objects/${name}.o")
set(linked "${here}/linked/${name}")
set(stripped "${here}/stripped/${name}")
file(MAKE_DIRECTORY "${here}/objects" "${here}/linked" "${here}/stripped")
# Compiled where the source lies and by its bare name: no folder of the
# build's goes into the object.
execute_process(COMMAND ${compile} -c "${source}" -o "${object}"
  WORKING_DIRECTORY "${sources}" COMMAND_ERROR_IS_FATAL ANY)
# Made anew: a linker that updates an existing output in place would keep
# that file's mode and bytes of an earlier link.
file(REMOVE "${linked}" "${stripped}")
execute_process(COMMAND ${link} "${object}" -o "${linked}" ${libraries}
  COMMAND_ERROR_IS_FATAL ANY)
if(UNEXPORT AND exports_all)
  execute_process(COMMAND "${UNEXPORT}" "${linked}" COMMAND_ERROR_IS_FATAL ANY)
endif()
# Stripped under the program's own name: a tool that signs the program names
# the signature after the file it writes.
if(strip)
  execute_process(COMMAND "${strip}" -o "${stripped}" "${linked}" COMMAND_ERROR_IS_FATAL ANY)
else()
  set(stripped "${linked}")
endif()
# Written beside the program and renamed over it: a build killed meanwhile
# leaves no half-written program that looks finished.
file(COPY_FILE "${stripped}" "${OUT}.tmp")
file(RENAME "${OUT}.tmp" "${OUT}")
file(TOUCH "${MADE}")
