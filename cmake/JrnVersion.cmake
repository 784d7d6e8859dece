# jrn_embed_version(target): gives |target| a VS_VERSIONINFO block, named
# after its file as Windows names the resource, in its
# ".jrn_version" ELF section, built from the project version by the host
# tool jrn_version_tool and pulled in by a generated assembler file.
add_executable(jrn_version_tool
  ${CMAKE_SOURCE_DIR}/tools/version_block/version_block_main.cc
  ${CMAKE_SOURCE_DIR}/tools/version_block/version_rc.cc
  ${CMAKE_SOURCE_DIR}/platform/os/version_resource.cc)
target_include_directories(jrn_version_tool PRIVATE ${CMAKE_SOURCE_DIR})
# A build tool, not part of what ships in build/out.
set_target_properties(jrn_version_tool PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

function(jrn_embed_version target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/jrn_version/${target})
  set(block ${dir}/version.bin)
  set(asm ${dir}/version.S)
  add_custom_command(
    OUTPUT ${block}
    COMMAND jrn_version_tool ${block} ${CMAKE_PROJECT_VERSION} $<TARGET_FILE_BASE_NAME:${target}>
    DEPENDS jrn_version_tool
    COMMENT "Version block of ${target}"
    VERBATIM)
  file(CONFIGURE OUTPUT ${asm} CONTENT
"  .section .jrn_version,\"a\"
  .balign 4
  .incbin \"${block}\"
  .section .note.GNU-stack,\"\",@progbits
")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${block})
  set_source_files_properties(${block} PROPERTIES HEADER_FILE_ONLY TRUE)
  target_sources(${target} PRIVATE ${asm} ${block})
endfunction()
