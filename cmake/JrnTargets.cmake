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

# jrn_add_layer(name): a static library of every *.cc in the calling folder
# (an interface library while the folder has none yet).
function(jrn_add_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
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
