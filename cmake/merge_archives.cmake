# SPDX-License-Identifier: MIT
# Runs `ar -M` on an MRI script (CREATE, ADDLIB..., SAVE, END): merges
# static archives into one.   cmake -DAR=ar -DSCRIPT=file.mri -P this
execute_process(COMMAND ${AR} -M INPUT_FILE ${SCRIPT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${AR} -M failed on ${SCRIPT}")
endif()
