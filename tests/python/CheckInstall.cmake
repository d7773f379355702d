# Installs the build into PREFIX, moves the installed tree elsewhere, and imports the module
# from there with only PYTHONPATH set: it must find the plug-in libraries relative to itself
# (the moved ones, not the build tree's) and run both halves of the bank.
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-moved)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(RENAME ${PREFIX} ${PREFIX}-moved)
set(root ${PREFIX}-moved)
# Another prefix than /usr and /usr/local: the standard folder.
file(GLOB modules ${root}/lib/python3.*/site-packages/subbandmixer.*.so)
file(GLOB stubs ${root}/lib/python3.*/site-packages/subbandmixer.pyi)
if(NOT modules OR NOT stubs)
  message(FATAL_ERROR "the module and its stub are not in ${root}/lib/python3.X/site-packages")
endif()
get_filename_component(folder ${modules} DIRECTORY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${folder}
          ${PYTHON} -c "import subbandmixer as s; b = s.Bank(); print(s.__file__); print(b.plugin); y = b.synthesize(b.analyze([0.5] * 2048), align=True, length=2048); print(abs(y[1000] - 0.5) < 1e-3)"
  WORKING_DIRECTORY ${root} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed module did not run: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
list(GET lines 0 module)
list(GET lines 1 library)
list(GET lines 2 rebuilt)
if(NOT module MATCHES "^${root}/" OR NOT library MATCHES "^${root}/.*/SubbandMixer.so$"
   OR NOT rebuilt STREQUAL "True")
  message(FATAL_ERROR "the installed module did not run on its own libraries:\n${out}")
endif()
file(REMOVE_RECURSE ${root})
