# The release package as a user unpacks it: exactly the two DLLs, kvvalidate.exe, their
# debug information and the install text, in one folder named after the package; each
# program links to its debug file, which holds the DWARF that the program no longer
# carries, and imports only Windows' own DLLs.
#   cmake -DBUILD=<win32 build dir> -DNAME=<package file name> -DOBJDUMP=<objdump>
#         -DOBJCOPY=<objcopy> [-DEMULATOR=<wine>] -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
set(out ${BUILD}/package-check)
file(REMOVE_RECURSE ${out})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD}/CPackConfig.cmake -B ${out}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${log}")
endif()
set(zip ${out}/${NAME}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "no ${NAME}.zip:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" files "${listing}")
list(FILTER files EXCLUDE REGEX "/$")
list(SORT files)
set(expected ${NAME}/INSTALL.txt ${NAME}/SubbandMixer.dll ${NAME}/SubbandMixer.dll.debug
             ${NAME}/SubbandSplitter.dll ${NAME}/SubbandSplitter.dll.debug
             ${NAME}/kvvalidate.exe ${NAME}/kvvalidate.exe.debug)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "${NAME}.zip holds [${files}] instead of [${expected}]")
endif()

file(MAKE_DIRECTORY ${out}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${out}/unpacked)
include(${CMAKE_CURRENT_LIST_DIR}/../support/StrippedWithDebugFile.cmake)
foreach(library SubbandMixer.dll SubbandSplitter.dll kvvalidate.exe)
  set(dll ${out}/unpacked/${NAME}/${library})
  check_stripped_with_debug_file(${dll} ${OBJCOPY} ${OBJDUMP} ${out})
  # Nothing to install beside it: it imports Windows' own DLLs alone, no runtime of GCC's.
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE imports)
  if(imports MATCHES "DLL Name: (lib[^\n]*)")
    message(FATAL_ERROR "${library} needs ${CMAKE_MATCH_1}, which the package does not hold")
  endif()
endforeach()
# kvvalidate.exe runs where it lands, on the DLLs beside it (under Wine, EMULATOR).
if(EMULATOR)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${EMULATOR} ./kvvalidate.exe
                          --strictness 1 SubbandSplitter.dll
                  WORKING_DIRECTORY ${out}/unpacked/${NAME} RESULT_VARIABLE status
                  OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0 OR NOT report MATCHES " 0 failed")
    message(FATAL_ERROR "the unpacked kvvalidate.exe did not pass the DLL beside it (${status}):\n${report}")
  endif()
endif()
file(REMOVE_RECURSE ${out})
message(STATUS "${NAME}.zip: ${files}")
