# Runs PROGRAM with ARGS (words separated by spaces) and expects it to fail: a non-zero exit
# status, and its output (standard output and error together) matching EXPECT.
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
message("${out}exit status ${status}")
if(status EQUAL 0)
  message(FATAL_ERROR "exit status 0, expected a failure")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "exit status ${status}, but the output does not match '${EXPECT}'")
endif()
