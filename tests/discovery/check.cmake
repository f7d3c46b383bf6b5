# cmake -DFIXTURE=<runner_fixture> -DDISCOVER_MODULE=<VeskDiscoverCases.cmake> -DWORK=<dir>
#       -P check.cmake
# Configures the discovery project, runs its tests, and checks that each fixture case is a
# test of its own with its source position, and that the failing case shows by name in
# CTest's summary and in its JUnit report.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK}" -G Ninja
                        -DFIXTURE=${FIXTURE} -DDISCOVER_MODULE=${DISCOVER_MODULE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed: ${out}")
endif()

function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: no match for '${pattern}' in:\n${text}")
  endif()
endfunction()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
expect("${listed}" "fixture\\.alpha\n.*fixture\\.fails_with_message\n.*Total Tests: 2\n" "ctest -N")

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --show-only=json-v1 WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE json)
string(JSON file GET "${json}" backtraceGraph files 0)
expect("${file}" "^/src/tests/runner_fixture\\.cpp$" "source file of a case")
string(JSON exact GET "${json}" tests 1 command 1)
string(JSON name GET "${json}" tests 1 command 2)
expect("${exact} ${name}" "^--exact fails_with_message$" "command of a case")

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --output-junit junit.xml WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE run RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "a failing case passed:\n${run}")
endif()
expect("${run}" "1 tests failed out of 2" "summary")
expect("${run}" "The following tests FAILED:[^\n]*\n[^\n]*fixture\\.fails_with_message \\(Failed\\)"
       "failed test named")
file(READ "${WORK}/junit.xml" junit)
expect("${junit}" "<testcase name=\"fixture\\.fails_with_message\"[^>]*status=\"fail\"" "JUnit failure")
expect("${junit}" "<testcase name=\"fixture\\.alpha\"[^>]*status=\"run\"" "JUnit pass")
message(STATUS "discovery: 2 cases registered; the failing one is named in the summary and JUnit")
