# The plug-in DLLs and the bridge program, cross-built inside a native build into
# <build>/win32/bin, so that the native tests, benchmarks and tools can run the real DLL
# under Wine through the bridge.
include(ExternalProject)
set(SUBBANDMIXER_WIN32_BIN ${CMAKE_BINARY_DIR}/win32/bin)
ExternalProject_Add(win32_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/win32
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
             -DCMAKE_BUILD_TYPE=Release
             -DSUBBANDMIXER_TESTS=OFF -DSUBBANDMIXER_TOOLS=OFF -DSUBBANDMIXER_BENCH=OFF
             -DSUBBANDMIXER_WERROR=${SUBBANDMIXER_WERROR}
  # Only what the native side runs through the bridge: the two DLLs and the bridge itself.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target SubbandMixer SubbandSplitter kvbridge
  INSTALL_COMMAND ""
  # The sources are this project's own: build again whenever the native build runs.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SUBBANDMIXER_WIN32_BIN}/SubbandMixer.dll
                   ${SUBBANDMIXER_WIN32_BIN}/SubbandSplitter.dll ${SUBBANDMIXER_WIN32_BIN}/kvbridge.exe)
