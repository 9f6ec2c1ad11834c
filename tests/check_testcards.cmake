# Runs the test-card generator into WORK_DIR and compares what it writes with
# the cards in SAMPLES, byte for byte.
#   cmake -DPYTHON=... -DSAMPLES=... -DWORK_DIR=... -P check_testcards.cmake
cmake_minimum_required(VERSION 3.19)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PYTHON} ${SAMPLES}/make_testcard.py ${WORK_DIR} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_testcard.py failed (${status}):\n${err}")
endif()
file(GLOB made RELATIVE ${WORK_DIR} ${WORK_DIR}/*.png)
file(GLOB shipped RELATIVE ${SAMPLES} ${SAMPLES}/testcard*.png)
if(NOT made STREQUAL shipped)
  message(FATAL_ERROR "the generator writes ${made}; samples/ holds ${shipped}")
endif()
foreach(card IN LISTS made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${card} ${SAMPLES}/${card}
    RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "samples/${card} is not what make_testcard.py writes: run it again")
  endif()
endforeach()
