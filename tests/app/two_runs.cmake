# Run by CTest: the player twice on the demo with the same persistent folder. The demo's save
# counts the runs (written in the first, read back in the second), and the rewarded video the
# demo asks for is answered by the host and rewarded in both.
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE ${PERSISTENT})
foreach(run 1 2)
  execute_process(COMMAND ${GAME} --data ${DATA} --persistent ${PERSISTENT} --fast --frames 40
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run ${run}: exit ${rc}\n${all}")
  endif()
  if(NOT all MATCHES "save: run ${run}\n")
    message(FATAL_ERROR "run ${run}: no 'save: run ${run}'\n${all}")
  endif()
  if(NOT all MATCHES "video: watched at position 7, reward granted, coins 10")
    message(FATAL_ERROR "run ${run}: the rewarded video was not granted\n${all}")
  endif()
  if(all MATCHES "AddressSanitizer|runtime error")
    message(FATAL_ERROR "run ${run}: sanitizer report\n${all}")
  endif()
endforeach()
