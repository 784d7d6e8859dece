# Resources embedded in executables, looked up at run time by (type, id)
# with jrn::kit::FindResource (platform/kit/resources.h).
#
# The bytes are linked in with the assembler's .incbin; a small generated
# source registers them before main. Both are compiled into the executable
# itself (not a library), so the linker keeps them.

# jrn_embed_resource(target TYPE type ID id FILE path)
function(jrn_embed_resource target)
  cmake_parse_arguments(A "" "TYPE;ID;FILE" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "jrn_res_${target}_${A_TYPE}_${A_ID}" sym)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${sym})
  file(WRITE ${base}.S.in
"  .section .rodata.${sym},\"a\"
  .balign 16
  .globl ${sym}_begin
  .hidden ${sym}_begin
${sym}_begin:
  .incbin \"${A_FILE}\"
  .globl ${sym}_end
  .hidden ${sym}_end
${sym}_end:
  .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${base}.S.in ${base}.S COPYONLY)
  file(WRITE ${base}.cc.in
"#include \"platform/kit/resources.h\"
extern \"C\" const unsigned char ${sym}_begin[];
extern \"C\" const unsigned char ${sym}_end[];
namespace {
struct Register {
  Register() {
    jrn::kit::RegisterResource(\"${A_TYPE}\", ${A_ID}, ${sym}_begin,
                               static_cast<size_t>(${sym}_end - ${sym}_begin));
  }
} registered;
}  // namespace
")
  configure_file(${base}.cc.in ${base}.cc COPYONLY)
  set_source_files_properties(${base}.S PROPERTIES OBJECT_DEPENDS ${A_FILE})
  target_sources(${target} PRIVATE ${base}.S ${base}.cc)
  target_link_libraries(${target} PRIVATE jrn_kit)
endfunction()

# jrn_embed_skin(target SKIN_DIR dir [ICON file])
#   Zips every file below |dir| (the icon excepted) at build time, paths
#   relative to |dir|, and embeds the zip as resource 201 of type "ZIPRES";
#   the icon becomes resource 202 of type "ICON".
function(jrn_embed_skin target)
  cmake_parse_arguments(A "" "SKIN_DIR;ICON" "" ${ARGN})
  file(GLOB_RECURSE files RELATIVE ${A_SKIN_DIR} CONFIGURE_DEPENDS ${A_SKIN_DIR}/*)
  if(A_ICON)
    file(RELATIVE_PATH icon_rel ${A_SKIN_DIR} ${A_ICON})
    list(REMOVE_ITEM files ${icon_rel})
  endif()
  list(SORT files)
  set(deps)
  foreach(f ${files})
    list(APPEND deps ${A_SKIN_DIR}/${f})
  endforeach()
  set(zip ${CMAKE_CURRENT_BINARY_DIR}/${target}_skin.zip)
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip --mtime=2000-01-01 ${files}
    WORKING_DIRECTORY ${A_SKIN_DIR}
    DEPENDS ${deps}
    COMMENT "Zipping the skin of ${target}"
    VERBATIM)
  add_custom_target(${target}_skin_zip DEPENDS ${zip})
  add_dependencies(${target} ${target}_skin_zip)
  jrn_embed_resource(${target} TYPE ZIPRES ID 201 FILE ${zip})
  if(A_ICON)
    jrn_embed_resource(${target} TYPE ICON ID 202 FILE ${A_ICON})
  endif()
endfunction()

# jrn_embed_launcher_skin(target): the launcher's own skin
# (Launcher/UI/skin, with app.ico as the window icon).
function(jrn_embed_launcher_skin target)
  jrn_embed_skin(${target} SKIN_DIR ${PROJECT_SOURCE_DIR}/Launcher/UI/skin
                 ICON ${PROJECT_SOURCE_DIR}/Launcher/UI/skin/app.ico)
endfunction()
