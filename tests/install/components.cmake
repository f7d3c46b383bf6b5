# cmake -DBUILD=<build dir> -DWORK=<scratch dir> -DBINDIR=... -DLIBDIR=... -DDATADIR=...
#       -DMANDIR=... -P components.cmake
# Installs the build's two components apart and whole, and checks that `runtime` is the
# programs with their completions and manual pages, `development` what a program builds
# against (nothing under bin or share), that together they are the whole install, and that
# the package found in a development-only prefix has the libraries and not the programs,
# which it gains once runtime is installed beside it.
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail message)
  string(APPEND failures "${message}\n")
endmacro()

function(install_into component prefix)
  file(REMOVE_RECURSE "${prefix}")
  file(MAKE_DIRECTORY "${prefix}")
  set(args)
  if(component)
    set(args --component ${component})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" ${args} --prefix "${prefix}"
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${args} failed (${status})")
  endif()
endfunction()

function(files_under prefix out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

install_into(runtime "${WORK}/runtime")
install_into(development "${WORK}/development")
install_into("" "${WORK}/whole")
files_under("${WORK}/runtime" runtime)
files_under("${WORK}/development" development)
files_under("${WORK}/whole" whole)

set(expected ${BINDIR}/cli_parse ${BINDIR}/vesk-parse
    ${LIBDIR}/cmake/vesk_cli/vesk_cliPrograms.cmake
    ${DATADIR}/bash-completion/completions/cli_parse ${DATADIR}/bash-completion/completions/vesk
    ${DATADIR}/zsh/site-functions/_cli_parse ${DATADIR}/zsh/site-functions/_vesk
    ${DATADIR}/fish/vendor_completions.d/cli_parse.fish
    ${DATADIR}/fish/vendor_completions.d/vesk.fish
    ${MANDIR}/man1/cli_parse.1 ${MANDIR}/man1/vesk-parse.1 ${MANDIR}/man1/vesk.1)
# The programs' per-configuration file is named after the build type.
set(shown ${runtime})
list(FILTER shown EXCLUDE REGEX "/vesk_cliPrograms-[a-z]*\\.cmake$")
list(SORT expected)
if(NOT shown STREQUAL expected)
  fail("runtime installs:\n  ${shown}\nnot:\n  ${expected}")
endif()

foreach(file ${development})
  if(file MATCHES "^(${BINDIR}|${DATADIR})/")
    fail("development installs ${file}")
  endif()
endforeach()
foreach(file ${LIBDIR}/libvesk_cli.a include/vesk/cli/parse.hpp include/vesk/args/error.hpp
             ${LIBDIR}/cmake/vesk_cli/vesk_cliConfig.cmake ${LIBDIR}/pkgconfig/vesk_cli.pc)
  if(NOT file IN_LIST development)
    fail("development lacks ${file}")
  endif()
endforeach()

set(both ${runtime} ${development})
list(SORT both)
if(NOT both STREQUAL whole)
  set(outside ${whole})
  list(REMOVE_ITEM outside ${both})
  fail("the components together are not the whole install; in neither: ${outside}")
endif()

# A project without a compiler finds the package and reports its targets.
file(WRITE "${WORK}/probe/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES NONE)
find_package(vesk_cli 1.0 REQUIRED)
foreach(target vesk::cli vesk::cli_parse)
  if(TARGET ${target})
    message(STATUS "target: ${target}")
  endif()
endforeach()
]=])
function(probe prefixes out)
  file(REMOVE_RECURSE "${WORK}/probe/build")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK}/probe" -B "${WORK}/probe/build"
                          "-DCMAKE_PREFIX_PATH=${prefixes}"
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  string(REGEX MATCHALL "target: [^\n]*" targets "${output}")
  if(NOT status EQUAL 0)
    set(targets "failed: ${errors}")
  endif()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()
probe("${WORK}/development" alone)
if(NOT alone STREQUAL "target: vesk::cli")
  fail("the package from development alone gives: ${alone}")
endif()
# Runtime installed beside development, into the same prefix.
install_into(runtime "${WORK}/runtime")
file(COPY "${WORK}/runtime/" DESTINATION "${WORK}/development")
probe("${WORK}/development" together)
if(NOT together STREQUAL "target: vesk::cli;target: vesk::cli_parse")
  fail("the package with runtime beside it gives: ${together}")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "runtime: ${BINDIR}/cli_parse, ${BINDIR}/vesk-parse, their completions and "
               "manual pages; development: libraries, headers and package files; whole: both")
