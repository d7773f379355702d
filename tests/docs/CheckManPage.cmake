# A man page made from its document renders without a warning and opens with its name.
execute_process(COMMAND ${GROFF} -k -man -Tutf8 -ww -z ${PAGE} RESULT_VARIABLE status
                OUTPUT_QUIET ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not render cleanly:\n${warnings}")
endif()
file(READ ${PAGE} page)
if(NOT page MATCHES "\n\\.SH NAME\n(\\.PP\n)?${NAME} - [^\n]+\n")
  message(FATAL_ERROR "${PAGE} has no NAME section that names ${NAME}")
endif()
