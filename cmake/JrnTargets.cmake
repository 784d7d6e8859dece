# jrn_add_executable(name SOURCES ... [LIBS ...])
#   An executable of the project: it carries the version block.
function(jrn_add_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  jrn_embed_version(${name})
endfunction()

# jrn_add_test(name LABEL area SOURCES ... [LIBS ...] [ENV k=v ...]
#              [TIMEOUT s] [SERIAL])
#   A GoogleTest program whose cases are registered one by one in CTest
#   with the subsystem label, so "ctest -L area" runs one area alone.
#   SERIAL keeps its cases from running beside others (shared display,
#   ports or files).
function(jrn_add_test name)
  cmake_parse_arguments(A "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  jrn_add_executable(${name} SOURCES ${A_SOURCES}
                     LIBS ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  jrn_use_test_pch(${name})
  set(props LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${JRN_OUTPUT_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  if(A_ENV)
    # The discovery script splits a list-valued ENVIRONMENT property, so the
    # variables are set by a second include read after the discovered list.
    set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${env_file}
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${A_ENV}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
  endif()
endfunction()

# jrn_add_layer(name [NO_UNITY]): a static library of every *.cc in the
# calling folder (an interface library while the folder has none yet).
# With JRN_UNITY_BUILD its files are compiled in batches (NO_UNITY: files
# that may not share one, such as helpers of the same name).
function(jrn_add_layer name)
  cmake_parse_arguments(A "NO_UNITY" "" "" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(LENGTH sources count)
  if(count EQUAL 0)
    add_library(${name} INTERFACE)
  elseif(JRN_UNITY_BUILD AND NOT A_NO_UNITY AND count GREATER 1)
    jrn_unity_batches(${name} batches ${sources})
    add_library(${name} STATIC ${batches})
  else()
    add_library(${name} STATIC ${sources})
  endif()
endfunction()

# jrn_unity_batches(name out sources...): sources that include eight files
# each, by their path in the source folder (an include folder of every
# target). CMake's own unity sources name them by absolute path, which no
# clone at another path would find in ccache.
function(jrn_unity_batches name out)
  set(batches)
  set(text "")
  set(n 0)
  list(LENGTH ARGN left)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR n "${n} + 1")
    math(EXPR left "${left} - 1")
    if(n EQUAL 8 OR left EQUAL 0)
      list(LENGTH batches i)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/jrn_unity/${name}_${i}.cc)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${text}")
      list(APPEND batches ${batch})
      set(text "")
      set(n 0)
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# jrn_layer_link(name libs...): PUBLIC or INTERFACE, whichever fits.
function(jrn_layer_link name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# jrn_use_test_pch(name): the test program starts from GoogleTest's header
# precompiled once for every test program (docs/ci.md: it is a third of a
# test file's compile; GTK's and WebKit's headers cost too little to pay for
# a header of their own). GCC keeps a precompiled header only where the
# options match: the owner is an executable (-fPIE) and every user is given
# -pthread, which GTK's flags give some of them. Clang builds (fuzzing) go
# without.
function(jrn_use_test_pch name)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(NOT TARGET jrn_test_pch)
    set(main ${CMAKE_BINARY_DIR}/jrn_test_pch/main.cc)
    file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
    add_executable(jrn_test_pch ${main})
    target_link_libraries(jrn_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(jrn_test_pch PRIVATE <gtest/gtest.h>)
    # A build tool, not part of what ships in build/out.
    set_target_properties(jrn_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
    jrn_pch_options(jrn_test_pch)
  endif()
  target_precompile_headers(${name} REUSE_FROM jrn_test_pch)
  jrn_pch_options(${name})
endfunction()

# ccache keeps objects made with a precompiled header only when it may
# overlook the header's time stamps and the macros it was made with (the
# same options rebuild it, so neither can differ), and with -fpch-preprocess.
# Only the test programs: the shipped logging stamps its build time. The
# inode cache hashes the 86 MB header once, not once per object.
function(jrn_pch_options name)
  target_compile_options(${name} PRIVATE -pthread -fpch-preprocess)
  if(JRN_CCACHE)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;CCACHE_INODECACHE=true;${JRN_CCACHE}")
  endif()
endfunction()
