# kvt_library(<name> [DEPS <Kvt::libraries>...] [PUBLIC_LIBS <libs>...]
#             [PRIVATE_LIBS <libs>...])
#
# Makes the static library kvt_<name>, known to the rest of the build as
# Kvt::<name>, from every .cpp file of the calling folder and of its platform
# subfolders (unix/, x11/, glx/, ...). The source root is the include root,
# so headers are included as "core/format.h". The libraries of the stack it
# uses (DEPS) and the system libraries its headers need (PUBLIC_LIBS) pass on
# to whatever links it; those only its sources need (PRIVATE_LIBS) are linked
# into programs but not offered to their code. Linking by the Kvt:: names
# makes a misspelt library an error at configure time rather than a plain
# linker flag.

# Sources that a unity build (KVT_UNITY) compiles on their own: the process
# entry (which a test program must not pull in with its neighbours), and
# those whose file-local names (a regex VM's Thread, character tables,
# message constants, small helpers) other files of their library define too.
set(KVT_UNITY_APART
  entry/unix/main.cpp core/regexmatch.cpp datafile/textparser.cpp graphics/pngloader.cpp
  gl/objects/texture.cpp gl/programs/shadervariable.cpp gl/animation/keyframe.cpp demo/plasma.cpp)

function(kvt_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A library joins the build with its first source file.
    return()
  endif()
  add_library(kvt_${name} STATIC ${sources})
  add_library(Kvt::${name} ALIAS kvt_${name})
  target_include_directories(kvt_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(kvt_${name} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(KVT_UNITY)
    # A whole build parses each library's headers a few times instead of
    # once for every source file. Files whose file-local names meet those of
    # another file of their library compile on their own.
    set_target_properties(kvt_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    foreach(src IN LISTS sources)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      if(rel IN_LIST KVT_UNITY_APART)
        set_source_files_properties(${src} TARGET_DIRECTORY kvt_${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# With KVT_FAST_TESTS the test programs are compiled without optimisation,
# over one precompiled header of the test frameworks: most of a test's
# compile time goes to GoogleTest's templates, and the code under test stays
# optimised in its library.
function(kvt_fast_test target)
  if(NOT KVT_FAST_TESTS)
    return()
  endif()
  if(NOT TARGET kvt_test_pch)
    add_library(kvt_test_pch STATIC ${PROJECT_SOURCE_DIR}/tests/common/testpch.cpp)
    target_link_libraries(kvt_test_pch PUBLIC GTest::gtest GTest::gmock)
    target_compile_options(kvt_test_pch PRIVATE -O0)
    target_precompile_headers(kvt_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cmath> <cstdint> <cstring> <functional> <map>
      <memory> <sstream> <string> <vector>)
  endif()
  target_compile_options(${target} PRIVATE -O0)
  target_precompile_headers(${target} REUSE_FROM kvt_test_pch)
endfunction()

# kvt_tests(<library> [LIBS <extra libraries>...])
#
# One test program per tests/<library>/*_test.cpp, each registered with CTest
# and linked with the library it tests (and what that brings), so that a test
# can't lean on a library above it unnoticed; LIBS are helpers beside the
# stack (the system's, the tools'). A test that loads through a library above
# its own says so with kvt_tests_using().
# A name ending in _x11_test, _gl_test or _al_test marks a test that needs a
# display, a GL context or OpenAL, and gets that label.
function(kvt_tests library)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  string(REPLACE "/" "_" prefix ${library})
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    set(target test_${prefix}_${base})
    add_executable(${target} ${src})
    # gtest_main comes first so that its main() wins over the process entry
    # that the entry library holds.
    target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock Kvt::${prefix} ${ARG_LIBS})
    target_compile_definitions(${target} PRIVATE
      KVT_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
      KVT_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    kvt_fast_test(${target})
    # For the layering test, which holds each program's includes to what it links.
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    set_property(GLOBAL APPEND PROPERTY KVT_TEST_PROGRAMS "${library}|${rel}|${target}")
    add_test(NAME ${prefix}/${base} COMMAND ${target})
    set(labels ${prefix})
    if(base MATCHES "_x11_test$")
      list(APPEND labels x11)
    elseif(base MATCHES "_gl_test$")
      list(APPEND labels gl x11)
    elseif(base MATCHES "_al_test$")
      list(APPEND labels al)
    endif()
    set_tests_properties(${prefix}/${base} PROPERTIES LABELS "${labels}" TIMEOUT 300
      ENVIRONMENT "ALSOFT_DRIVERS=null")
  endforeach()
endfunction()

# kvt_tests_using(<library> <higher library> <test base names>...)
#
# Tests of <library> that load their items through <higher library> (the
# engine's resource collection, mostly): those programs, and no other of the
# folder, link it.
function(kvt_tests_using library higher)
  string(REPLACE "/" "_" prefix ${library})
  foreach(base IN LISTS ARGN)
    target_link_libraries(test_${prefix}_${base} PRIVATE ${higher})
  endforeach()
endfunction()

# kvt_tsan_tests(<library> <test base names>...)
#
# Marks tests of code shared between threads: they get the label tsan and
# join the target kvt_tsan_tests, which a ThreadSanitizer build (KVT_TSAN)
# builds alone.
function(kvt_tsan_tests library)
  string(REPLACE "/" "_" prefix ${library})
  if(NOT TARGET kvt_tsan_tests)
    add_custom_target(kvt_tsan_tests)
  endif()
  foreach(base IN LISTS ARGN)
    add_dependencies(kvt_tsan_tests test_${prefix}_${base})
    set_property(TEST ${prefix}/${base} APPEND PROPERTY LABELS tsan)
  endforeach()
endfunction()
