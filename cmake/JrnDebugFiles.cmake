# The debug information of what ships, kept apart from the programs by GNU
# build id: <build>/debug/.build-id/<xx>/<rest>.debug. A crash dump records
# every module's build id, so these files turn a dump from any copy of the
# build (the .deb strips its programs; the ids stay) into function names
# and source lines (scripts/symbolize-dump.sh, docs/crash.md).
set(JRN_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug)

# jrn_keep_debug_files(<custom target> <binary targets...>)
function(jrn_keep_debug_files name)
  set(stamps)
  foreach(target ${ARGN})
    set(stamp ${JRN_DEBUG_DIR}/stamps/${target}.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/keep-debug-file.sh $<TARGET_FILE:${target}>
              ${JRN_DEBUG_DIR}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/scripts/keep-debug-file.sh
      COMMENT "Debug information of ${target} by build id"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${stamps})
endfunction()

set(jrn_debug_targets DovuVuzi BugReport vornui_sample jrn_engine_extension)
if(TARGET Update)
  list(APPEND jrn_debug_targets Update)
endif()
jrn_keep_debug_files(jrn_debug_files ${jrn_debug_targets})
add_dependencies(jrn_installable jrn_debug_files)
