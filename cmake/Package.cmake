# The release package of the Windows build: `cmake --build --preset win32 --target package`
# gives SubbandMixer-<version>-win32.zip with the two stripped DLLs (the synthesis bank and
# its matching analysis bank, SubbandSplitter), kvvalidate.exe beside them to check them in
# place, their debug information and the install text.
install(TARGETS SubbandMixer SubbandSplitter RUNTIME DESTINATION . COMPONENT plugin)
install(FILES $<TARGET_FILE_DIR:SubbandMixer>/SubbandMixer.dll.debug
              $<TARGET_FILE_DIR:SubbandSplitter>/SubbandSplitter.dll.debug
              ${CMAKE_SOURCE_DIR}/plugin/INSTALL.txt
        DESTINATION . COMPONENT plugin)
# The Windows programs ship stripped like the DLLs, each one's DWARF in <program>.exe.debug
# beside it: copies made in release/ (target <program>_release), so that the build's own
# keep their symbols for the tests. The native build's Debian package takes kvvalidate's
# and kvbridge's from there (cmake/Win32Build.cmake); the zip holds kvvalidate's.
set(release ${CMAKE_BINARY_DIR}/release)
file(MAKE_DIRECTORY ${release})
foreach(program kvvalidate kvbridge)
  if(TARGET ${program})
    add_custom_command(OUTPUT ${release}/${program}.exe ${release}/${program}.exe.debug
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${program}.exe.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${program}.exe.debug
              $<TARGET_FILE:${program}> ${program}.exe
      WORKING_DIRECTORY ${release}
      DEPENDS ${program}
      VERBATIM)
    add_custom_target(${program}_release ALL
                      DEPENDS ${release}/${program}.exe ${release}/${program}.exe.debug)
  endif()
endforeach()
if(TARGET kvvalidate)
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
