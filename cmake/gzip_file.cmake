# SPDX-License-Identifier: MIT
# Compresses IN into OUT with gzip -9n (no name or time stamp inside, so the
# same input gives the same bytes).   cmake -DIN=file -DOUT=file.gz -P this
execute_process(COMMAND gzip -9n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()
