# SPDX-License-Identifier: MIT
# Runs two builds of the core-sample program and fails unless they print the
# same text (hexadecimal bit patterns of every result).
execute_process(COMMAND ${FIRST} OUTPUT_FILE ${WORK}/core_sample_first.txt RESULT_VARIABLE first_status)
execute_process(COMMAND ${SECOND} OUTPUT_FILE ${WORK}/core_sample_second.txt RESULT_VARIABLE second_status)
if(NOT first_status EQUAL 0 OR NOT second_status EQUAL 0)
  message(FATAL_ERROR "a core sample program failed: ${first_status} ${second_status}")
endif()
file(SIZE ${WORK}/core_sample_first.txt first_size)
if(first_size LESS 1000)
  message(FATAL_ERROR "the core sample is too small to mean anything (${first_size} bytes)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
  ${WORK}/core_sample_first.txt ${WORK}/core_sample_second.txt RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the -O0 and -O2 builds of the core give different bits")
endif()
message(STATUS "identical: ${first_size} bytes of results")
