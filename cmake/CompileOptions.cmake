# Options shared by every target of the project.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
# Contraction into fused multiply-adds would change results between builds and forms:
# every filter output is a sum of separately rounded products.
target_compile_options(project_options INTERFACE -Wall -Wextra -ffp-contract=off)
if(SUBBANDMIXER_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()
