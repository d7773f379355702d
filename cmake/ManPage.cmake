# Turns one of the documents in docs/ into a man page (cmake -P, run by the build).
#   -DDOCUMENT=docs/kvhost.md -DPAGE=man/kvhost.1 -DSECTION=1 -DVERSION=1.0 -DMD2MAN=go-md2man
# The document's first line, "# NAME — summary", becomes the page's header and its NAME
# section; its "##" headings are the page's sections, in capitals as man pages have them.
# Links keep their text only: the files they point to are not beside an installed page.
file(READ ${DOCUMENT} text)
string(FIND "${text}" "\n" end_of_title)
string(SUBSTRING "${text}" 0 ${end_of_title} title)
string(SUBSTRING "${text}" ${end_of_title} -1 body)
if(NOT title MATCHES "^# ([^ ]+) — (.+)$")
  message(FATAL_ERROR "${DOCUMENT}: the first line must read '# NAME — summary', not '${title}'")
endif()
set(name ${CMAKE_MATCH_1})
set(summary ${CMAKE_MATCH_2})
string(TOUPPER ${name} upper_name)

string(REGEX MATCHALL "\n## [^\n]+" headings "${body}")
foreach(heading IN LISTS headings)
  string(TOUPPER "${heading}" upper)
  string(REPLACE "${heading}" "${upper}" body "${body}")
endforeach()
string(REGEX REPLACE "\\[([^]]+)\\]\\([^)]+\\)" "\\1" body "${body}")

# A table becomes a list, a row an item: its first cell, then each other cell after its
# column's heading. The converter's tables come out wider than a terminal and lose rows
# whose cells wrap.
# (Line by line as a CMake list: what the list would read as syntax is set aside first.)
foreach(char IN ITEMS "\\" ";" "[" "]")
  string(HEX "${char}" code)
  string(REPLACE "${char}" "<${code}>" body "${body}")
endforeach()
string(REPLACE "\n" ";" lines "${body}")
set(body "")
set(headings "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\|(.*)\\|$")
    string(REGEX REPLACE " *\\| *" ";" cells "${CMAKE_MATCH_1}")
    list(TRANSFORM cells STRIP)
    if(line MATCHES "^\\|[-|: ]+\\|$")
      continue()  # the rule under the headings
    elseif(NOT headings)
      set(headings "${cells}")
      continue()
    endif()
    list(POP_FRONT cells item)
    set(item "- ${item}")
    set(column 1)
    foreach(cell IN LISTS cells)
      list(GET headings ${column} heading)
      string(APPEND item "; ${heading}: ${cell}")
      math(EXPR column "${column} + 1")
    endforeach()
    string(REGEX REPLACE "^(- [^;]*); " "\\1: " item "${item}")
    string(APPEND body "${item}\n")
  else()
    set(headings "")
    string(APPEND body "${line}\n")
  endif()
endforeach()
foreach(char IN ITEMS "\\" ";" "[" "]")
  string(HEX "${char}" code)
  string(REPLACE "<${code}>" "${char}" body "${body}")
endforeach()

get_filename_component(page_dir ${PAGE} DIRECTORY)
file(MAKE_DIRECTORY ${page_dir})
set(source ${PAGE}.md)
file(WRITE ${source}
     "% ${upper_name} ${SECTION} \"\" \"SubbandMixer ${VERSION}\" \"SubbandMixer Manual\"\n\n"
     "## NAME\n\n${name} - ${summary}\n${body}")
execute_process(COMMAND ${MD2MAN} -in ${source} -out ${PAGE} RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE ${PAGE})
  message(FATAL_ERROR "${MD2MAN} could not make ${PAGE} from ${DOCUMENT}: ${errors}")
endif()
