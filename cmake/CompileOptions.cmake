# Options shared by every target of the project.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
# Contraction into fused multiply-adds would change results between builds and forms:
# every filter output is a sum of separately rounded products.
target_compile_options(project_options INTERFACE -Wall -Wextra -ffp-contract=off)
if(SUBBANDMIXER_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()

# The plug-in's own code (dsp/, engine/, plugin/) is optimised alike in every build that
# ships (native, win32, the Debian package, the module's and kvhost's library) and in the
# benchmarks, so that the figures quoted are the library users get: -O3 whatever the build
# type but Debug, whose -g only adds debug information beside the code. Functions start on
# 64-byte boundaries: the short blocks' block step is a chain of small functions and loops,
# and two builds with the same instructions at other addresses took 20 and 54 ns a call.
set(SUBBANDMIXER_PLUGIN_OPTIMISATION -O3 -falign-functions=64)
add_library(plugin_optimisation INTERFACE)
target_compile_options(plugin_optimisation
                       INTERFACE "$<$<NOT:$<CONFIG:Debug>>:${SUBBANDMIXER_PLUGIN_OPTIMISATION}>")
# What built the plug-in, which the engine keeps in every library (engine/NodeForms.cpp) for
# the benchmarks to print: the build type, the flags that reach its code, the compiler.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type_upper)
set(plugin_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type_upper}}")
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(JOIN SUBBANDMIXER_PLUGIN_OPTIMISATION " " optimisation_text)
  string(APPEND plugin_flags " ${optimisation_text}")
endif()
string(STRIP "${plugin_flags}" plugin_flags)
string(REGEX REPLACE " +" " " plugin_flags "${plugin_flags}")
set(SUBBANDMIXER_BUILD_TEXT
    "${CMAKE_BUILD_TYPE}, ${plugin_flags}, ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")

# The host side holds instances of the plug-in's class by address only; the class's type
# information lives in the plug-in library, which the host side never links. The
# undefined-behaviour sanitizer's dynamic type check (vptr) would need it at link time, so
# that one check is off for the host-side layers; the plug-in and its tests keep it.
add_library(host_side_options INTERFACE)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  target_compile_options(host_side_options INTERFACE -fno-sanitize=vptr)
endif()

# The effect class has no virtual destructor by design (slot 0 is its one deleting entry,
# DeleteSelf), and its base destruction is called on purpose: Clang's warning about that
# call says nothing new here.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(project_options INTERFACE -Wno-delete-non-abstract-non-virtual-dtor)
endif()
