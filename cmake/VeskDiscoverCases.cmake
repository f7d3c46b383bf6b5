# vesk_discover_cases(<target> ...): the vesk_cli package's name for
# case_runner_discover_cases (CaseRunnerDiscoverCases.cmake beside this file), with the same
# arguments: every case of a runner executable, such as vesk::cli_parse, as a CTest test.

include("${CMAKE_CURRENT_LIST_DIR}/CaseRunnerDiscoverCases.cmake")

function(vesk_discover_cases)
  # Each argument passed on whole, also one that holds a ';' (an ENVIRONMENT value).
  set(_call "")
  math(EXPR _last "${ARGC} - 1")
  foreach(_i RANGE ${_last})
    string(APPEND _call " [==[${ARGV${_i}}]==]")
  endforeach()
  cmake_language(EVAL CODE "case_runner_discover_cases(${_call})")
endfunction()
