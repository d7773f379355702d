# Test-only builds of the plug-in library, one per node form, each with the form pinned:
# SubbandMixer_generic, SubbandMixer_sse2 and SubbandMixer_avx2_fma beside the real one.
# Each is the SubbandMixer target made again (its sources, links and options as the plug-in's
# own CMakeLists gives them) plus engine/NodeChoice.cpp compiled with SUBBANDMIXER_NODE_FORM,
# whose ActiveNodeForm the linker then takes instead of the engine's. Nothing else differs,
# so a test or benchmark that loads one runs the real library in that form; the library
# users install never has a way to be told which form to run.
function(subbandmixer_add_node_form_libraries)
  get_target_property(sources SubbandMixer SOURCES)
  get_target_property(source_dir SubbandMixer SOURCE_DIR)
  set(absolute_sources)
  foreach(source ${sources})
    if(IS_ABSOLUTE ${source})
      list(APPEND absolute_sources ${source})
    else()
      list(APPEND absolute_sources ${source_dir}/${source})
    endif()
  endforeach()
  set(id 0)
  foreach(form generic sse2 avx2_fma)
    set(target SubbandMixer_${form})
    if(NOT TARGET ${target})
      add_library(${target} SHARED ${absolute_sources} ${CMAKE_SOURCE_DIR}/engine/NodeChoice.cpp)
      target_compile_definitions(${target} PRIVATE SUBBANDMIXER_NODE_FORM=${id})
      foreach(property LINK_LIBRARIES COMPILE_OPTIONS COMPILE_DEFINITIONS LINK_OPTIONS
                       INCLUDE_DIRECTORIES)
        get_target_property(value SubbandMixer ${property})
        if(value)
          set_property(TARGET ${target} APPEND PROPERTY ${property} ${value})
        endif()
      endforeach()
      # Set even when empty: an empty prefix is what keeps "lib" off the file name.
      foreach(property PREFIX CXX_VISIBILITY_PRESET)
        get_target_property(value SubbandMixer ${property})
        if(NOT value STREQUAL "value-NOTFOUND")
          set_property(TARGET ${target} PROPERTY ${property} "${value}")
        endif()
      endforeach()
    endif()
    math(EXPR id "${id} + 1")
  endforeach()
endfunction()
