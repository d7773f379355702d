# The Debian package of the native build: `cmake --build --preset native --target package`
# gives subbandmixer_<version>_<arch>.deb, the installed tree under /usr: kvhost and
# kvvalidate, both plug-in libraries (with the DLLs and the bridge when the build made them),
# the Python module and its stub, kvhost's plotting script and the man pages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME subbandmixer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "QMF subband analysis and synthesis plug-ins, kvhost and a Python module")
set(CPACK_PACKAGE_DESCRIPTION
    "SubbandMixer rebuilds a full-band signal from its subbands: the
synthesis half of a two-channel QMF analysis/synthesis bank (octave or
uniform tree, up to 8 stages), as a plug-in of its host framework.
SubbandSplitter, its analysis half, splits a signal into the subbands it
takes back.

kvhost runs both halves on sound files from the command line: analyze
splits a recording into subband files, synth rebuilds it, edit scales
subbands in one pass, response plots the bank. kvvalidate checks any
plug-in of the framework. The Python module runs the bank on NumPy
arrays. With the cross-built side, the Windows DLLs and the bridge that
runs them under Wine are included.")
set(CPACK_PACKAGE_CONTACT
    "SubbandMixer maintainers <maintainers@users.noreply.c-seed-97b82b36.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The programs and the module without their debug information.
set(CPACK_STRIP_FILES ON)
# The shared libraries the programs and the module link, found by dpkg-shlibdeps; beside
# them what is loaded at run time: the interpreter the module was built for and NumPy.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(debian_depends "")
if(SUBBANDMIXER_PYTHON_EXECUTABLE)
  execute_process(COMMAND ${SUBBANDMIXER_PYTHON_EXECUTABLE} -c
                          "import sys; print('%d.%d' % sys.version_info[:2], '%d.%d' % (sys.version_info[0], sys.version_info[1] + 1))"
                  OUTPUT_VARIABLE python_versions OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(python_versions)
  list(GET python_versions 0 python_this)
  list(GET python_versions 1 python_next)
  set(debian_depends "python3 (>= ${python_this}), python3 (<< ${python_next}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${debian_depends}")
# kvhost response draws its plot with matplotlib; a .dll runs under Wine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine, wine32")
# What Debian asks of every package's documentation: the copyright file, and the changelog
# in Debian's form, compressed as gzip -9n does (no name or time stamp inside, so that the
# bytes depend on the version and date alone). The date honours SOURCE_DATE_EPOCH.
include(GNUInstallDirs)
string(TIMESTAMP DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(debian_doc ${CMAKE_BINARY_DIR}/packaging/debian)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${debian_doc}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9nf ${debian_doc}/changelog RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${debian_doc}/changelog")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${debian_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/subbandmixer)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME subbandmixer)
include(CPack)
