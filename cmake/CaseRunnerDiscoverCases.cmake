# case_runner_discover_cases(<target>
#                            [TEST_PREFIX <prefix>] [EXTRA_ARGS <args>...]
#                            [ENVIRONMENT <VAR=value>...] [SOURCE_DIR <dir>]
#                            [PROPERTIES <name> <value>...])
#
# Registers every case of a case_runner executable (a RUNNER_CASE suite, or any program that
# runs a registry through the runner) as its own CTest test, run as
# `<exe> --exact <NAME> <EXTRA_ARGS>`. The cases are read from the executable's own listing
# each time CTest loads the directory, so a rebuilt executable brings its new cases without a
# reconfigure. Each test carries the case's source file and line (from the JSON listing) as
# its definition site, which `ctest --show-only=json-v1` reports and IDEs jump to. A source
# path may be written with '\' (read as '/'); a relative one is taken from SOURCE_DIR
# (default: the target's source directory). A case whose file does not exist there, as for
# an installed executable whose sources are not at hand, gets no definition site.
# ENVIRONMENT applies to the listing and to every test. <target> may be an imported
# executable, such as one from an installed package.

function(case_runner_discover_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 D "" "TEST_PREFIX;SOURCE_DIR"
                        "EXTRA_ARGS;ENVIRONMENT;PROPERTIES")
  if(NOT TARGET ${target})
    message(FATAL_ERROR "case_runner_discover_cases: ${target} is not a target")
  endif()
  if(NOT D_SOURCE_DIR)
    get_target_property(D_SOURCE_DIR ${target} SOURCE_DIR)
  endif()
  # One file per registration: the same executable may be registered again under another
  # prefix (another environment, other extra arguments).
  string(MAKE_C_IDENTIFIER "${D_TEST_PREFIX}${target}" _id)
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${_id}_cases-$<CONFIG>.cmake")
  # Lists are passed on as bracket arguments so that no value is expanded twice.
  set(_content "")
  foreach(_var IN ITEMS TEST_PREFIX SOURCE_DIR EXTRA_ARGS ENVIRONMENT PROPERTIES)
    string(APPEND _content "set(_case_runner_${_var} [==[${D_${_var}}]==])\n")
  endforeach()
  string(APPEND _content
    "set(_case_runner_EXE [==[$<TARGET_FILE:${target}>]==])\n"
    "set(_case_runner_CMAKE [==[${CMAKE_COMMAND}]==])\n"
    "include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CaseRunnerDiscoverCasesRun.cmake]==])\n")
  file(GENERATE OUTPUT "${_include}" CONTENT "${_content}")
  # CTest loads the file of the configuration it tests; single-configuration builds have one.
  set(_loader "${CMAKE_CURRENT_BINARY_DIR}/${_id}_cases.cmake")
  get_property(_multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(_multi)
    file(WRITE "${_loader}"
      "if(CTEST_CONFIGURATION_TYPE)\n"
      "  include([==[${CMAKE_CURRENT_BINARY_DIR}/${_id}_cases-]==]\${CTEST_CONFIGURATION_TYPE}.cmake)\n"
      "else()\n"
      "  add_test([==[${D_TEST_PREFIX}${target}_NO_CONFIGURATION]==] [==[${CMAKE_COMMAND}]==] -E echo \"run ctest with -C <config>\")\n"
      "  set_tests_properties([==[${D_TEST_PREFIX}${target}_NO_CONFIGURATION]==] PROPERTIES WILL_FAIL TRUE)\n"
      "endif()\n")
  else()
    string(REPLACE "$<CONFIG>" "${CMAKE_BUILD_TYPE}" _single "${_include}")
    file(WRITE "${_loader}" "include([==[${_single}]==])\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_loader}")
endfunction()
