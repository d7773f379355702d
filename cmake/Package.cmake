# The release package of the Windows build: `cmake --build --preset win32 --target package`
# gives SubbandMixer-<version>-win32.zip with the two stripped DLLs (the synthesis bank and
# its matching analysis bank, SubbandSplitter), kvvalidate.exe beside them to check them in
# place, their debug information and the install text.
install(TARGETS SubbandMixer SubbandSplitter RUNTIME DESTINATION . COMPONENT plugin)
install(FILES $<TARGET_FILE_DIR:SubbandMixer>/SubbandMixer.dll.debug
              $<TARGET_FILE_DIR:SubbandSplitter>/SubbandSplitter.dll.debug
              ${CMAKE_SOURCE_DIR}/plugin/INSTALL.txt
        DESTINATION . COMPONENT plugin)
# kvvalidate.exe ships stripped like the DLLs, its DWARF in kvvalidate.exe.debug beside it:
# a copy made for the package, so that the build's own keeps its symbols for the tests.
if(TARGET kvvalidate)
  set(release ${CMAKE_BINARY_DIR}/release)
  file(MAKE_DIRECTORY ${release})
  add_custom_command(OUTPUT ${release}/kvvalidate.exe ${release}/kvvalidate.exe.debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:kvvalidate> kvvalidate.exe.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=kvvalidate.exe.debug
            $<TARGET_FILE:kvvalidate> kvvalidate.exe
    WORKING_DIRECTORY ${release}
    DEPENDS kvvalidate
    VERBATIM)
  add_custom_target(kvvalidate_release ALL
                    DEPENDS ${release}/kvvalidate.exe ${release}/kvvalidate.exe.debug)
  install(PROGRAMS ${release}/kvvalidate.exe DESTINATION . COMPONENT plugin)
  install(FILES ${release}/kvvalidate.exe.debug DESTINATION . COMPONENT plugin)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME SubbandMixer)
set(SUBBANDMIXER_PACKAGE_NAME SubbandMixer-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${SUBBANDMIXER_PACKAGE_NAME})
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
