# Run by CTest while it loads a directory (see case_runner_discover_cases): lists the
# executable's cases and adds one test per case. Inputs are the _case_runner_* variables set by the caller.

function(_case_runner_add_case name source line)
  set(test "${_case_runner_TEST_PREFIX}${name}")
  add_test("${test}" "${_case_runner_EXE}" --exact "${name}" ${_case_runner_EXTRA_ARGS})
  # List-valued properties are set one per call, so that their values stay whole.
  if(_case_runner_ENVIRONMENT)
    set_tests_properties("${test}" PROPERTIES ENVIRONMENT "${_case_runner_ENVIRONMENT}")
  endif()
  if(source AND line)
    string(REPLACE "\\" "/" source "${source}")
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${_case_runner_SOURCE_DIR}/${source}")
    endif()
    # The definition site CTest reports for a test (file, line, command); a site that names
    # no file would send an IDE nowhere, so a missing file gives none.
    if(EXISTS "${source}" AND NOT IS_DIRECTORY "${source}")
      set_tests_properties("${test}" PROPERTIES _BACKTRACE_TRIPLES "${source};${line};case")
    endif()
  endif()
  if(_case_runner_PROPERTIES)
    set_tests_properties("${test}" PROPERTIES ${_case_runner_PROPERTIES})
  endif()
endfunction()

function(_case_runner_discover)
  if(NOT EXISTS "${_case_runner_EXE}")
    # Reported as a failing test, so that a missing build cannot pass as "no tests".
    add_test("${_case_runner_TEST_PREFIX}NOT_BUILT" "${_case_runner_CMAKE}" -E echo "not built: ${_case_runner_EXE}")
    set_tests_properties("${_case_runner_TEST_PREFIX}NOT_BUILT" PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
  # The JSON listing (an experimental format of the runner) carries each case's source
  # position; the plain listing is the fallback.
  execute_process(
    COMMAND "${_case_runner_CMAKE}" -E env TEST_UNSTABLE=1 ${_case_runner_ENVIRONMENT}
            "${_case_runner_EXE}" -Z unstable-options --format json --list ${_case_runner_EXTRA_ARGS}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET TIMEOUT 60)
  set(found 0)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" lines "${out}")
    foreach(json IN LISTS lines)
      string(JSON event ERROR_VARIABLE bad GET "${json}" event)
      if(bad OR NOT event STREQUAL "discovered")
        continue()
      endif()
      string(JSON name GET "${json}" name)
      string(JSON source ERROR_VARIABLE bad GET "${json}" source_path)
      string(JSON line ERROR_VARIABLE bad GET "${json}" start_line)
      _case_runner_add_case("${name}" "${source}" "${line}")
      math(EXPR found "${found} + 1")
    endforeach()
  endif()
  if(found EQUAL 0)
    execute_process(
      COMMAND "${_case_runner_CMAKE}" -E env ${_case_runner_ENVIRONMENT} "${_case_runner_EXE}" --list ${_case_runner_EXTRA_ARGS}
      OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60)
    if(NOT rc EQUAL 0)
      add_test("${_case_runner_TEST_PREFIX}LISTING_FAILED" "${_case_runner_CMAKE}" -E echo "${err}")
      set_tests_properties("${_case_runner_TEST_PREFIX}LISTING_FAILED" PROPERTIES WILL_FAIL TRUE)
      return()
    endif()
    string(REPLACE "\n" ";" lines "${out}")
    foreach(entry IN LISTS lines)
      if(entry MATCHES "^(.+): test$")
        _case_runner_add_case("${CMAKE_MATCH_1}" "" "")
      endif()
    endforeach()
  endif()
endfunction()

_case_runner_discover()
