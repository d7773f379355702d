# The release package as a user unpacks it: exactly the two DLLs, their debug information
# and the install text, in one folder named after the package; each DLL links to its debug
# file, which holds the DWARF that the DLL no longer carries.
#   cmake -DBUILD=<win32 build dir> -DNAME=<package file name> -DOBJDUMP=<objdump>
#         -DOBJCOPY=<objcopy> -P CheckPackage.cmake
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
             ${NAME}/SubbandSplitter.dll ${NAME}/SubbandSplitter.dll.debug)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "${NAME}.zip holds [${files}] instead of [${expected}]")
endif()

file(MAKE_DIRECTORY ${out}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${out}/unpacked)
foreach(library SubbandMixer SubbandSplitter)
  set(dll ${out}/unpacked/${NAME}/${library}.dll)
  execute_process(COMMAND ${OBJCOPY} --dump-section .gnu_debuglink=${out}/debuglink.bin ${dll}
                          ${out}/copy.dll)
  file(STRINGS ${out}/debuglink.bin link LIMIT_COUNT 1)
  if(NOT link STREQUAL "${library}.dll.debug")
    message(FATAL_ERROR "${library}.dll links to [${link}], not to ${library}.dll.debug")
  endif()
  execute_process(COMMAND ${OBJDUMP} -h ${out}/unpacked/${NAME}/${library}.dll.debug
                  OUTPUT_VARIABLE sections)
  if(NOT sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${library}.dll.debug holds no .debug_info")
  endif()
endforeach()
file(REMOVE_RECURSE ${out})
message(STATUS "${NAME}.zip: ${files}")
