# The Debian package of the native build: `cmake --build --preset native --target package`
# gives subbandmixer_<version>_<arch>.deb, the installed tree under /usr: kvhost and
# kvvalidate, both plug-in libraries (with the DLLs and the bridge when the build made them),
# the Python module and its stub, kvhost's plotting script and the man pages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME subbandmixer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "QMF subband analysis and synthesis plug-ins, their command-line host and Python module")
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
include(CPack)
