# kvvalidate is a program users run: it must not replace the process's allocator (it counts
# a plug-in's heap calls through that library's own imports instead). Fails when the
# program defines any of the C heap functions.
#   cmake -DTOOL=<nm> -DPROGRAM=<file> -P CheckAllocator.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${TOOL} --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --defined-only ${PROGRAM} failed: ${status}")
endif()
foreach(name malloc calloc realloc free posix_memalign aligned_alloc memalign)
  if(symbols MATCHES "(^|\n)[0-9a-f]+ [TtWw] ${name}(\n|$)")
    message(FATAL_ERROR "${PROGRAM} defines ${name}")
  endif()
endforeach()
message(STATUS "${PROGRAM} defines no heap function")
