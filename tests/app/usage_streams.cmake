# Run by CTest: where the player's usage goes, and with which exit code.
#   game --help    -> usage on standard output, nothing on standard error, exit 0
#   game --bogus   -> usage on standard error, nothing on standard output, exit 2
cmake_minimum_required(VERSION 3.16)  # quoted arguments are not variable references
function(expect args code stream)
  execute_process(COMMAND ${GAME} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(stream STREQUAL "out")
    set(usage "${out}")
    set(other "${err}")
  else()
    set(usage "${err}")
    set(other "${out}")
  endif()
  if(NOT rc EQUAL code)
    message(FATAL_ERROR "game ${args}: exit ${rc}, expected ${code}")
  endif()
  if(NOT usage MATCHES "^usage: game \\[--help\\]")
    message(FATAL_ERROR "game ${args}: no usage on std${stream}:\n${usage}")
  endif()
  if(NOT other STREQUAL "")
    message(FATAL_ERROR "game ${args}: unexpected output on the other stream:\n${other}")
  endif()
endfunction()

expect("--help" 0 "out")
expect("--bogus" 2 "err")
expect("--frames;2;--help;--frames;x" 2 "err")
