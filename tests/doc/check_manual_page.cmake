# SPDX-License-Identifier: MIT
# Renders the manual page with every groff warning enabled and fails on any
# output: a warning, an error, or a non-zero status.
#   cmake -DPAGE=<doc/fenwold.1> -P check_manual_page.cmake
# Without groff on the machine there is nothing to render with: the check
# says so and passes.
if(NOT DEFINED PAGE OR NOT EXISTS "${PAGE}")
  message(FATAL_ERROR "manual page not found: '${PAGE}'")
endif()

find_program(GROFF groff)
if(NOT GROFF)
  message(STATUS "groff is not installed: the manual page was not rendered")
  return()
endif()

execute_process(
  COMMAND "${GROFF}" -ww -z -man "${PAGE}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "groff -ww -z -man ${PAGE} (status ${status}) printed:\n${output}")
endif()
message(STATUS "${PAGE} renders without warnings")
