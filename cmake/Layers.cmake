# Every header is included by its folder, "dsp/Fir.h", and a target sees a folder only when
# it links the layer that owns it. Each layer gets an include root of its own in the build
# tree that holds one link, to its own folder, so an include of a layer a target does not
# link fails to compile instead of quietly reaching across the design.
function(subbandmixer_layer target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
