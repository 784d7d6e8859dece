# jrn_embed_version(target): gives |target| a version block in its
# ".jrn_version" ELF section, built from the project version.
# (Filled in with the version tool; until then it embeds nothing.)
function(jrn_embed_version target)
endfunction()
