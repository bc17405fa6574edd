# Joins files into one that only its owner may read: the instructor's files
# name what students are asked to find. With -DHEADER=ON the files are CSV
# with one header line each, which the joined file holds once.
# Usage: cmake -DOUT=FILE -DIN=FILE;FILE... [-DHEADER=ON] -P private_join.cmake
set(text "")
set(first ON)
foreach(file IN LISTS IN)
  file(READ "${file}" part)
  if(HEADER AND NOT first)
    string(FIND "${part}" "\n" end)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${part}" ${end} -1 part)
  endif()
  string(APPEND text "${part}")
  set(first OFF)
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(CHMOD "${OUT}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${OUT}.tmp" "${OUT}")
