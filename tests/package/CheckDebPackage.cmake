cmake_minimum_required(VERSION 3.25)
# Builds the Debian package from BUILD_DIR into WORK, then checks its listing against what it
# must hold, its declared dependencies, and runs the unpacked tree: kvhost finds the plug-in
# beside itself in ../lib/subbandmixer, and the module, imported from the unpacked
# dist-packages, loads the unpacked libraries (never the build tree's). The Windows files,
# when the build made them, are stripped with their debug files beside them.
file(REMOVE_RECURSE ${WORK})
# gzip instead of the package's xz: the same files, packed in a fraction of the time.
execute_process(COMMAND cpack -G DEB -B ${WORK} -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
file(GLOB packages ${WORK}/subbandmixer_*.deb)
if(NOT status EQUAL 0 OR NOT packages)
  message(FATAL_ERROR "cpack did not make the package: ${out}${err}")
endif()
list(GET packages 0 package)
execute_process(COMMAND ${DPKG_DEB} -c ${package} OUTPUT_VARIABLE listing)
execute_process(COMMAND ${DPKG_DEB} -f ${package} Depends OUTPUT_VARIABLE depends)

set(expected
  ./usr/bin/kvhost ./usr/bin/kvvalidate
  ./usr/lib/subbandmixer/SubbandMixer.so ./usr/lib/subbandmixer/SubbandSplitter.so
  ./usr/share/subbandmixer/plot_response.py)
set(needed libc6 libstdc++6 libsndfile1)
if(WITH_MODULE)
  list(APPEND expected ./usr/lib/python3/dist-packages/subbandmixer.cpython-
       ./usr/lib/python3/dist-packages/subbandmixer.pyi)
  list(APPEND needed python3 python3-numpy)
endif()
# The Windows side as the release zip ships it: each file stripped, its debug file beside it.
set(windows_files SubbandMixer.dll SubbandSplitter.dll kvbridge.exe kvvalidate.exe)
if(WITH_DLL)
  foreach(name ${windows_files})
    list(APPEND expected ./usr/lib/subbandmixer/${name} ./usr/lib/subbandmixer/${name}.debug)
  endforeach()
endif()
if(WITH_MAN)
  list(APPEND expected ./usr/share/man/man1/kvhost.1.gz ./usr/share/man/man1/kvvalidate.1.gz)
endif()
foreach(path ${expected})
  string(FIND "${listing}" " ${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${package} does not hold ${path}:\n${listing}")
  endif()
endforeach()
# Nothing of the build or the tests: no static library, no test program, no heap counter.
if(listing MATCHES "\\.a\n|_tests|heap_count|/build/")
  message(FATAL_ERROR "${package} holds what only the build needs:\n${listing}")
endif()
# What Debian asks of every package: a copyright file and a changelog, compressed
# documentation, a description; lintian's errors and warnings are failures (the gzip above
# is no fault to it: it judges the members, not how the package is packed).
foreach(path ./usr/share/doc/subbandmixer/copyright ./usr/share/doc/subbandmixer/changelog.gz)
  string(FIND "${listing}" " ${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${package} does not hold ${path}:\n${listing}")
  endif()
endforeach()
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${package} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds fault with ${package}:\n${out}${err}")
  endif()
else()
  message(STATUS "lintian is not installed: the package's lintian check is skipped")
endif()
# The package names alone, without their versions.
string(STRIP "${depends}" depends)
string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
string(REPLACE ", " ";" names "${names}")
foreach(dependency ${needed})
  if(NOT dependency IN_LIST names)
    message(FATAL_ERROR "${package} does not declare its dependency on ${dependency}: ${depends}")
  endif()
endforeach()

# The unpacked tree runs where it lands.
set(root ${WORK}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${package} ${root} RESULT_VARIABLE status)
execute_process(COMMAND ${root}/usr/bin/kvhost info RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
string(FIND "${out}" "(${root}/usr/lib/subbandmixer/SubbandMixer.so)" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the unpacked kvhost did not load its own plug-in: ${out}${err}")
endif()
if(WITH_DLL)
  include(${CMAKE_CURRENT_LIST_DIR}/../support/StrippedWithDebugFile.cmake)
  foreach(name ${windows_files})
    check_stripped_with_debug_file(${root}/usr/lib/subbandmixer/${name} ${OBJCOPY} ${OBJDUMP}
                                   ${WORK})
  endforeach()
endif()
if(WITH_MODULE)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${root}/usr/lib/python3/dist-packages
            ${PYTHON} -c "import subbandmixer as s; b = s.Bank(stages=2, block=64); print(b.plugin); print(len(b.analyze([1.0] * 64)))"
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "${root}/usr/lib/" at)
  if(NOT status EQUAL 0 OR NOT at EQUAL 0 OR NOT out MATCHES "\n3\n$")
    message(FATAL_ERROR "the unpacked module did not run on its own libraries: ${out}${err}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
