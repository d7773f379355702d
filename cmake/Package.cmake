# The release package of the Windows build: `cmake --build --preset win32 --target package`
# gives SubbandMixer-<version>-win32.zip with the two stripped DLLs (the synthesis bank and
# its matching analysis bank, SubbandSplitter), their debug information, kvvalidate.exe and
# the install text.
install(TARGETS SubbandMixer SubbandSplitter RUNTIME DESTINATION . COMPONENT plugin)
# The validator beside them, so that a host's integrator can check the DLLs where they lie.
if(TARGET kvvalidate)
  install(TARGETS kvvalidate RUNTIME DESTINATION . COMPONENT plugin)
endif()
install(FILES $<TARGET_FILE_DIR:SubbandMixer>/SubbandMixer.dll.debug
              $<TARGET_FILE_DIR:SubbandSplitter>/SubbandSplitter.dll.debug
              ${CMAKE_SOURCE_DIR}/plugin/INSTALL.txt
        DESTINATION . COMPONENT plugin)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME SubbandMixer)
set(SUBBANDMIXER_PACKAGE_NAME SubbandMixer-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${SUBBANDMIXER_PACKAGE_NAME})
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
