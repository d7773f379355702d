# Installs the build into PREFIX and runs the installed kvhost from there: it must load
# the installed plug-in (not the one in the build tree) and find the plotting script.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB_RECURSE libraries ${PREFIX}/*SubbandMixer.so)
if(NOT libraries)
  message(FATAL_ERROR "the plug-in was not installed under ${PREFIX}")
endif()
execute_process(COMMAND ${PREFIX}/bin/kvhost info RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed kvhost failed: ${err}")
endif()
list(GET libraries 0 library)
string(FIND "${out}" "(${library})" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed kvhost did not load ${library}:\n${out}")
endif()
execute_process(COMMAND ${PREFIX}/bin/kvhost response --stages 1 --block 64 -o ${PREFIX}/r
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/r.png)
  message(FATAL_ERROR "the installed kvhost did not draw its plot: ${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
