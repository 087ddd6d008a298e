# SPDX-License-Identifier: MIT
# Checks ARCHITECTURE.md's table of the folders against the build: each row
# `src/FOLDER` (or `src/main.cpp`) names in its last cell, before any ";",
# the folders it may include, "-" for none; they must be the folders its
# fenwold_library line USES (the program's for main.cpp), in any order, and
# every folder of the build must have exactly one row.
#
#   cmake -DTABLE=ARCHITECTURE.md -DDECLARED=folder=used,used|folder=|... -P this
cmake_minimum_required(VERSION 3.18)
file(STRINGS ${TABLE} rows REGEX "^\\| `src/")
string(REPLACE "|" ";" declared "${DECLARED}")
set(failures "")
set(listed "")
foreach(row ${rows})
  if(NOT row MATCHES "^\\| `src/([a-z_]+)(\\.cpp)?/?` \\|")
    string(APPEND failures "  a row that names no folder: ${row}\n")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  if(folder IN_LIST listed)
    string(APPEND failures "  two rows for src/${folder}\n")
  endif()
  list(APPEND listed ${folder})
  string(REGEX MATCH "\\| ([^|]*) \\|$" cell "${row}")
  string(REGEX REPLACE ";.*" "" cell "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" shown "${cell}")
  set(table_uses "")
  foreach(name ${shown})
    string(STRIP "${name}" name)
    if(NOT name STREQUAL "-")
      list(APPEND table_uses ${name})
    endif()
  endforeach()
  set(${folder}_table "${table_uses}")
  set(${folder}_in_table TRUE)
endforeach()

foreach(entry ${declared})
  string(REGEX MATCH "^([a-z_]+)=(.*)$" matched "${entry}")
  set(folder ${CMAKE_MATCH_1})
  string(REPLACE "," ";" uses "${CMAKE_MATCH_2}")
  if(NOT ${folder}_in_table)
    string(APPEND failures "  no row for src/${folder} (it uses: ${uses})\n")
    continue()
  endif()
  set(table_uses "${${folder}_table}")
  list(SORT uses)
  list(SORT table_uses)
  if(NOT "${uses}" STREQUAL "${table_uses}")
    string(APPEND failures
      "  src/${folder}: the table says it may include \"${table_uses}\", its line USES \"${uses}\"\n")
  endif()
  list(REMOVE_ITEM listed ${folder})
endforeach()
foreach(folder ${listed})
  string(APPEND failures "  a row for src/${folder}, which the build does not have\n")
endforeach()

if(failures)
  message(FATAL_ERROR "${TABLE} and the fenwold_library lines of CMakeLists.txt differ:\n"
                      "${failures}")
endif()
message(STATUS "${TABLE}: the table of the folders matches the build")
