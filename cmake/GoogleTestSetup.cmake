# GoogleTest: the installed package natively; for the Windows cross-build it is
# compiled from the sources that Debian's libgtest-dev ships.
if(CMAKE_CROSSCOMPILING)
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# One test program per folder of tests. Natively every test case is a ctest test of its own
# (found by running the program with --gtest_list_tests after the build), so that
# `ctest -R` picks one case and a failure names it. Cross-built, the program runs whole
# under Wine: one process per program instead of one Wine start per case.
#
# Each program says what a run may cost it, so that a hang is told near the program's own
# time rather than after minutes: TIMEOUT, the seconds of one case natively (the sanitizer
# builds included), and WINE_TIMEOUT, the seconds of the whole program under Wine. Each is
# about ten times the slowest measured (a case under AddressSanitizer, the program under
# Wine), so a busy machine still passes; by default 60 and 120.
function(subbandmixer_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;WINE_TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(NOT ARG_WINE_TIMEOUT)
    set(ARG_WINE_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name}
    PRIVATE project_options test_support ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # The program sees its own folder's headers as "tests/<folder>/…", besides what it links.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  subbandmixer_layer(${name} ${folder})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    # A program that crashes under Wine hands over to Wine's debugger, and the exit code
    # that comes back may be 0: the crash report decides instead.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "WINEDEBUG=-all"
                                            TIMEOUT ${ARG_WINE_TIMEOUT}
                                            FAIL_REGULAR_EXPRESSION "wine: Unhandled")
  else()
    # Listing runs the program once; under the sanitizers on a busy machine that can take a
    # while, hence the generous timeout. Every parameterised case carries a name of its own,
    # so the ctest name is the GoogleTest name, without the printed parameter.
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      EXTRA_ARGS --gtest_brief=1
      DISCOVERY_TIMEOUT 120
      TEST_PREFIX "${name}."
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
