# What the packages promise of each Windows program and DLL they ship: stripped of its DWARF,
# which lies in <file>.debug beside it, named by the link the stripped file keeps (where a
# debugger looks for it). Included by the checks of the release zip and the Debian package.

# Fails, naming `file`, unless it is so; `scratch` is a folder for the tools' output.
function(check_stripped_with_debug_file file objcopy objdump scratch)
  get_filename_component(name ${file} NAME)
  execute_process(COMMAND ${objdump} -h ${file} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${file} is not stripped: it carries its .debug_info")
  endif()
  execute_process(COMMAND ${objcopy} --dump-section .gnu_debuglink=${scratch}/debuglink.bin
                          ${file} ${scratch}/copy)
  file(STRINGS ${scratch}/debuglink.bin link LIMIT_COUNT 1)
  if(NOT link STREQUAL "${name}.debug")
    message(FATAL_ERROR "${file} links to [${link}], not to ${name}.debug")
  endif()
  execute_process(COMMAND ${objdump} -h ${file}.debug OUTPUT_VARIABLE sections)
  if(NOT sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${file}.debug holds no .debug_info")
  endif()
  file(REMOVE ${scratch}/debuglink.bin ${scratch}/copy)
endfunction()
