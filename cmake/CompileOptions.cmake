# Options shared by every target of the project.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
# Contraction into fused multiply-adds would change results between builds and forms:
# every filter output is a sum of separately rounded products.
target_compile_options(project_options INTERFACE -Wall -Wextra -ffp-contract=off)
if(SUBBANDMIXER_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()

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
