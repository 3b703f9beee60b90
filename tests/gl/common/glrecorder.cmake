# kvt_use_gl_recorder(<test target>...)
#
# Links the GL call recorder (glrecorder.h) into each test program and wraps
# the GL functions of glwrapped.def at link time, so that the program's direct
# calls of them, the engine libraries' included, pass the recorder.
set(KVT_GL_RECORDER_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kvt_use_gl_recorder)
  if(NOT TARGET kvt_test_glrecorder)
    # Objects rather than an archive: the wrappers must be in the link whatever
    # the order of the libraries that call them.
    add_library(kvt_test_glrecorder OBJECT ${KVT_GL_RECORDER_DIR}/glrecorder.cpp)
    target_link_libraries(kvt_test_glrecorder PUBLIC kvt_gl_platform GTest::gtest)
    file(STRINGS ${KVT_GL_RECORDER_DIR}/glwrapped.def lines REGEX "^KVT_GL_WRAP\\(")
    set(options)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^KVT_GL_WRAP\\([^,]*, *([A-Za-z0-9_]+),.*$" "\\1" name "${line}")
      list(APPEND options "-Wl,--wrap=${name}")
    endforeach()
    set_property(GLOBAL PROPERTY KVT_GL_RECORDER_WRAPS "${options}")
    set_property(SOURCE ${KVT_GL_RECORDER_DIR}/glrecorder.cpp APPEND PROPERTY
                 OBJECT_DEPENDS ${KVT_GL_RECORDER_DIR}/glwrapped.def)
  endif()
  get_property(options GLOBAL PROPERTY KVT_GL_RECORDER_WRAPS)
  foreach(target IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE kvt_test_glrecorder)
    target_link_options(${target} PRIVATE ${options})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KVT_GL_RECORDER_DIR}/glwrapped.def)
  endforeach()
endfunction()
