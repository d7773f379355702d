# Runs kvvalidate (through EMULATOR when given) with ARGS (words separated by spaces) and
# expects a refusal as users see one: exit status STATUS, nothing on standard output, and one line
# on standard error that starts with "kvvalidate: " and matches EXPECT.
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "\r?\n$" "" line "${err}")
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}; stderr: ${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "wrote to standard output: ${out}")
endif()
if(line MATCHES "\n" OR NOT line MATCHES "^kvvalidate: .*${EXPECT}")
  message(FATAL_ERROR "expected one line 'kvvalidate: …${EXPECT}…', got: ${err}")
endif()
