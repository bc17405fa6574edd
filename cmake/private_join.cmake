# Joins files into one that only its owner may read: the instructor's files
# name what students are asked to find.
# Usage: cmake -DOUT=FILE -DIN=FILE;FILE... -P private_join.cmake
set(text "")
foreach(file IN LISTS IN)
  file(READ "${file}" part)
  string(APPEND text "${part}")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(CHMOD "${OUT}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${OUT}.tmp" "${OUT}")
