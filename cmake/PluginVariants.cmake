# Test-only builds of the plug-in libraries, all made by one function: each variant is the
# library's own target made again (its sources, links and options as plugin/CMakeLists.txt
# gives them, the .def file or the version script that names the exports included) plus what
# the variant adds. So a test or benchmark that loads a variant runs the real library with
# exactly one thing changed; the library users install is never built with any of it.
#
# subbandmixer_plugin_variant(<target> OF <library>
#     [SOURCES <file>...]      compiled and linked besides the library's own sources
#     [DEFINITIONS <def>...]   compile definitions for every source of the variant
#     [CORE <library>]         linked in place of plugin_core, the effect classes
#     [LIBRARIES <target>...]  linked besides
#     [WRAP_LOAD_EFFECT])      the library's LoadEffect compiled as RealLoadEffect, for a
#                              variant whose own LoadEffect wraps the real one
function(subbandmixer_plugin_variant target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WRAP_LOAD_EFFECT" "OF;CORE" "SOURCES;DEFINITIONS;LIBRARIES")
  set(library ${arg_OF})
  get_target_property(sources ${library} SOURCES)
  get_target_property(source_dir ${library} SOURCE_DIR)
  get_target_property(exports ${library} SUBBANDMIXER_EXPORTS_SOURCE)
  set(own_sources)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    if(NOT (arg_WRAP_LOAD_EFFECT AND source STREQUAL exports))
      list(APPEND own_sources ${source})
    endif()
  endforeach()

  get_target_property(links ${library} LINK_LIBRARIES)
  if(arg_CORE)
    list(TRANSFORM links REPLACE "^plugin_core$" ${arg_CORE})
  endif()
  list(APPEND links ${arg_LIBRARIES})

  add_library(${target} SHARED ${own_sources} ${arg_SOURCES})
  set(compiled ${target})
  if(arg_WRAP_LOAD_EFFECT)
    # The renaming must reach the exports file alone: the variant defines LoadEffect itself.
    add_library(${target}_real_exports OBJECT ${exports})
    target_compile_definitions(${target}_real_exports PRIVATE LoadEffect=RealLoadEffect)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_real_exports>)
    list(APPEND compiled ${target}_real_exports)
  endif()
  foreach(each ${compiled})
    target_link_libraries(${each} PRIVATE ${links})
    target_compile_definitions(${each} PRIVATE ${arg_DEFINITIONS})
    foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES)
      get_target_property(value ${library} ${property})
      if(value)
        set_property(TARGET ${each} APPEND PROPERTY ${property} ${value})
      endif()
    endforeach()
    # Set even when empty: an empty prefix is what keeps "lib" off the file name.
    foreach(property PREFIX CXX_VISIBILITY_PRESET)
      get_target_property(value ${library} ${property})
      if(NOT value STREQUAL "value-NOTFOUND")
        set_property(TARGET ${each} PROPERTY ${property} "${value}")
      endif()
    endforeach()
  endforeach()
  get_target_property(value ${library} LINK_OPTIONS)
  if(value)
    set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS ${value})
  endif()
endfunction()

# The node forms, by the names of the engine's table (engine/NodeForms.cpp) in its order: a
# form's id is its place in this list. tests/library checks that the two agree.
set(SUBBANDMIXER_NODE_FORMS generic sse2 avx2_fma avx512)

# One build of each plug-in library per node form, with the form pinned: <library>_<form>
# beside the real one, with engine/NodeChoice.cpp compiled again with SUBBANDMIXER_NODE_FORM,
# whose ActiveNodeForm the linker takes instead of the engine's. <library>_node_forms builds
# them all.
function(subbandmixer_add_node_form_libraries)
  foreach(library SubbandMixer SubbandSplitter)
    if(TARGET ${library}_node_forms)
      continue()
    endif()
    add_custom_target(${library}_node_forms)
    set(id 0)
    foreach(form ${SUBBANDMIXER_NODE_FORMS})
      subbandmixer_plugin_variant(${library}_${form} OF ${library}
        SOURCES ${CMAKE_SOURCE_DIR}/engine/NodeChoice.cpp
        DEFINITIONS SUBBANDMIXER_NODE_FORM=${id})
      add_dependencies(${library}_node_forms ${library}_${form})
      math(EXPR id "${id} + 1")
    endforeach()
  endforeach()
endfunction()
