# cmake -DLIST=FILE -DDIRS=DIR;DIR -P ShowDataPrune.cmake
# Removes every file directly inside DIRS that FILE (one path a line) does not
# list, so that the show's data tree holds exactly what the build makes.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LIST} keep)
foreach(dir IN LISTS DIRS)
  file(GLOB present LIST_DIRECTORIES false ${dir}/* ${dir}/.*)
  foreach(f IN LISTS present)
    if(NOT f IN_LIST keep)
      message(STATUS "Removing stale ${f}")
      file(REMOVE ${f})
    endif()
  endforeach()
endforeach()
