# The plug-in DLLs and the bridge program, cross-built inside a native build into
# <build>/win32/bin, so that the native tests, benchmarks and tools can run the real DLL
# under Wine through the bridge.
include(ExternalProject)
# Only what the native side runs through the bridge: the two DLLs, the bridge itself and the
# two seeded faults that the bridge's tests run (a crash and a hang in Process); and
# kvvalidate.exe, which the native kvvalidate runs under Wine for a DLL. Beside them the
# stripped copies of the two programs with their debug files, which the Debian package
# ships as the release zip does (SUBBANDMIXER_WIN32_RELEASE).
# Under make the sub-build shares the parent's job slots.
set(win32_targets SubbandMixer SubbandSplitter kvbridge kvvalidate kvbridge_release
                  kvvalidate_release SubbandMixerFault_crash_in_process
                  SubbandMixerFault_hang_in_process)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(win32_build_command $(MAKE) ${win32_targets})
else()
  set(win32_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${win32_targets})
endif()
set(SUBBANDMIXER_WIN32_BIN ${CMAKE_BINARY_DIR}/win32/bin)
set(SUBBANDMIXER_WIN32_RELEASE ${CMAKE_BINARY_DIR}/win32/release)
ExternalProject_Add(win32_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/win32
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
             -DCMAKE_BUILD_TYPE=Release
             -DSUBBANDMIXER_TESTS=OFF -DSUBBANDMIXER_TOOLS=OFF -DSUBBANDMIXER_BENCH=OFF
             -DSUBBANDMIXER_SEEDED_FAULTS=ON
             -DSUBBANDMIXER_WERROR=${SUBBANDMIXER_WERROR}
  BUILD_COMMAND ${win32_build_command}
  INSTALL_COMMAND ""
  # The sources are this project's own: build again whenever the native build runs.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SUBBANDMIXER_WIN32_BIN}/SubbandMixer.dll
                   ${SUBBANDMIXER_WIN32_BIN}/SubbandSplitter.dll ${SUBBANDMIXER_WIN32_BIN}/kvbridge.exe
                   ${SUBBANDMIXER_WIN32_BIN}/kvvalidate.exe
                   ${SUBBANDMIXER_WIN32_RELEASE}/kvbridge.exe ${SUBBANDMIXER_WIN32_RELEASE}/kvbridge.exe.debug
                   ${SUBBANDMIXER_WIN32_RELEASE}/kvvalidate.exe
                   ${SUBBANDMIXER_WIN32_RELEASE}/kvvalidate.exe.debug)
