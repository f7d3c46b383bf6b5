# cmake -DFIXTURE=<runner_fixture> -DCLI_PARSE=<cli_parse> -DCASE_SOURCES=<source tree>
#       -DDISCOVER_MODULE=<VeskDiscoverCases.cmake> -DWORK=<dir> -P check.cmake
# Configures the discovery project, runs its tests, and checks that each case is a test of
# its own whose definition site is its existing source file (none where the file is not
# found), and that the failing case shows by name in CTest's summary and in its JUnit report.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK}" -G Ninja
                        -DFIXTURE=${FIXTURE} -DCLI_PARSE=${CLI_PARSE}
                        -DCASE_SOURCES=${CASE_SOURCES} -DDISCOVER_MODULE=${DISCOVER_MODULE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed: ${out}")
endif()

function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: no match for '${pattern}' in:\n${text}")
  endif()
endfunction()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N -R "^fixture\\." WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
expect("${listed}" "fixture\\.alpha\n.*fixture\\.fails_with_message\n.*Total Tests: 2\n" "ctest -N")

# Each test's definition site: the file named by the backtrace graph, or none.
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --show-only=json-v1 WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE json)
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
set(sited 0)
set(unsited 0)
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON node ERROR_VARIABLE none GET "${json}" tests ${i} backtrace)
  if(name MATCHES "^elsewhere\\.")
    if(NOT none)
      message(FATAL_ERROR "${name}: a definition site for a source that is not there")
    endif()
    math(EXPR unsited "${unsited} + 1")
    continue()
  endif()
  if(none)
    message(FATAL_ERROR "${name}: no definition site")
  endif()
  string(JSON file_index GET "${json}" backtraceGraph nodes ${node} file)
  string(JSON file GET "${json}" backtraceGraph files ${file_index})
  if(name MATCHES "^fixture\\.")
    set(want "${CASE_SOURCES}/tests/runner_fixture.cpp")
  else()
    set(want "${CASE_SOURCES}/tests/cli_parse.cpp")
  endif()
  if(NOT file STREQUAL want)
    message(FATAL_ERROR "${name}: definition site ${file}, expected ${want}")
  endif()
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${name}: the definition site ${file} does not exist")
  endif()
  if(name STREQUAL "fixture.fails_with_message")
    string(JSON exact GET "${json}" tests ${i} command 1)
    string(JSON case GET "${json}" tests ${i} command 2)
    expect("${exact} ${case}" "^--exact fails_with_message$" "command of a case")
  endif()
  math(EXPR sited "${sited} + 1")
endforeach()
if(NOT sited EQUAL 45 OR NOT unsited EQUAL 2)
  message(FATAL_ERROR "expected 45 tests with a site (2 fixture cases, 43 of cli_parse) and 2 "
                      "without, found ${sited} and ${unsited}")
endif()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -R "^fixture\\." --output-junit junit.xml
                WORKING_DIRECTORY "${WORK}"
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
message(STATUS "discovery: each case a test at its own source file; the failing one is named in the summary and JUnit")
