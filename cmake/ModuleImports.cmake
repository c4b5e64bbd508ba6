# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the dynamic list of the program: every symbol that one of its modules takes from outside
# itself (nm -D --undefined-only). The program exports these alone, so that the loader neither
# maps nor searches a table of all its functions at each start; a module still finds in the
# program everything it calls there. The file is rewritten only when the list changes.
#   cmake -DNM=<nm> -DOUT=<file> -DMODULES=<module files, ;-separated> -P ModuleImports.cmake
set(symbols)
foreach(module ${MODULES})
  execute_process(COMMAND ${NM} -D --undefined-only ${module}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${module}")
  endif()
  string(REGEX MATCHALL "U [^\n@]+" found "${listing}")
  foreach(entry ${found})
    string(SUBSTRING "${entry}" 2 -1 symbol)
    list(APPEND symbols "${symbol}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
set(text "{\n")
foreach(symbol ${symbols})
  string(APPEND text "  \"${symbol}\";\n")
endforeach()
string(APPEND text "};\n")
set(previous "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
