#!/usr/bin/env bash
# check_installed.sh PREFIX: the case_runner package as an outside project meets it, from an
# installed PREFIX (README: Use the runner in your own project). Every installed header
# compiles alone; the example suite builds from a copy of the prefix moved elsewhere, with
# CMake and with its Makefile through pkg-config, and check_reports.py checks each program's
# reports; its CTest tests are its cases at their statements, the expected ones failing;
# README's own suite and its GoogleTest twin build as README shows them and pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
installed=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags="-Wall -Wextra -Wpedantic -Werror"

for name in lib/libcase_runner.a lib/libcase_runner_main.a lib/pkgconfig/case_runner.pc \
            lib/pkgconfig/case_runner_main.pc lib/cmake/case_runner/case_runnerConfig.cmake \
            lib/cmake/case_runner/CaseRunnerDiscoverCases.cmake include/case_runner/suite.hpp; do
  test -s "$installed/$name" || { echo "not installed: $name"; exit 1; }
done
headers=0
for header in "$installed"/include/case_runner/*.hpp; do
  for compiler in g++ clang++; do
    echo "#include <case_runner/$(basename "$header")>" |
      "$compiler" -std=c++20 $flags -fsyntax-only -I"$installed/include" -x c++ - ||
      { echo "$compiler: $header does not compile alone"; exit 1; }
  done
  headers=$((headers + 1))
done
echo "headers: $headers compile alone with g++ and clang++"

# The prefix moved: nothing in it may name where it was installed.
prefix="$work/moved-prefix"
cp -a "$installed" "$prefix"
if grep -rlF "$installed" "$prefix/lib/cmake/case_runner" "$prefix/lib/pkgconfig"; then
  echo "the package names its install prefix"
  exit 1
fi

cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags"
cmake --build "$work/cmake"
python3 "$here/check_reports.py" "$work/cmake/example_suite"
# Each case a CTest test at its statement; exactly the cases that fail by design fail.
ctest --test-dir "$work/cmake" --show-only=json-v1 >"$work/ctest.json"
python3 - "$here/cases.cpp" "$work/ctest.json" <<'PY'
import json, re, sys
source, listing = sys.argv[1], json.load(open(sys.argv[2]))
lines = open(source).read().splitlines()
files, nodes = listing["backtraceGraph"]["files"], listing["backtraceGraph"]["nodes"]
for test in listing["tests"]:
    node = nodes[test["backtrace"]]
    want = next(i + 1 for i, l in enumerate(lines) if re.match(rf"RUNNER_CASE\({test['name']}\b", l))
    if files[node["file"]] != source or node["line"] != want:
        sys.exit(f"ctest: {test['name']} is defined at {files[node['file']]}:{node['line']}, "
                 f"expected {source}:{want}")
print(f"ctest: {len(listing['tests'])} tests, each at its RUNNER_CASE statement")
PY
ctest --test-dir "$work/cmake" --output-junit "$work/ctest.xml" >/dev/null || true
python3 - "$work/ctest.xml" "$here/check_reports.py" <<'PY'
import importlib.util, sys
import xml.etree.ElementTree as ElementTree
spec = importlib.util.spec_from_file_location("check_reports", sys.argv[2])
reports = importlib.util.module_from_spec(spec)
spec.loader.exec_module(reports)
cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
failed = sorted(c.get("name") for c in cases if c.get("status") == "fail")
if failed != sorted(reports.FAILED):
    sys.exit(f"ctest: failed {failed}, expected {sorted(reports.FAILED)}")
print(f"ctest: the {len(failed)} cases that fail by design failed, and no other")
PY

PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -C "$work" -f "$here/Makefile" CXXFLAGS="$flags"
python3 "$here/check_reports.py" "$work/example_suite"

# README's suite and its GoogleTest twin, as README shows them.
python3 - "$root/README.md" "$work/readme" <<'PY'
import os, re, sys
text = open(sys.argv[1]).read()
section = text[text.index("## Use the runner in your own project"):]
section = section[:section.index("\n## ", 1)]
blocks = re.findall(r"```(cmake|cpp)\n(.*?)```", section, re.S)
cmake = [b for k, b in blocks if k == "cmake" and "find_package(case_runner" in b]
ours = [b for k, b in blocks if k == "cpp" and "#include <case_runner/suite.hpp>" in b]
peer = [b for k, b in blocks if k == "cpp" and "#include <gtest/gtest.h>" in b]
if len(cmake) != 1 or len(ours) != 1 or len(peer) != 1:
    sys.exit("README: expected one CMakeLists.txt, one suite and its GoogleTest twin")
os.makedirs(sys.argv[2])
for name, block in (("CMakeLists.txt", cmake[0]), ("cases.cpp", ours[0]), ("peer.cpp", peer[0])):
    open(os.path.join(sys.argv[2], name), "w").write(block)
PY
cmake -S "$work/readme" -B "$work/readme/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/readme/build"
ours=$("$work/readme/build/my_suite" --test-threads 1)
grep -qx "test result: ok. 4 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished in .*" <<<"$ours" ||
  { echo "README's suite:"; echo "$ours"; exit 1; }
(cd "$work/readme" && export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" &&
  eval "$(sed -n 's/^g++ -o my_suite cases.cpp /g++ -o my_suite-pc cases.cpp /p' "$root/README.md")" &&
  ./my_suite-pc --list | grep -qx "parses_a_number: test") || { echo "README's pkg-config build failed"; exit 1; }
g++ -std=c++20 $flags -o "$work/readme/peer" "$work/readme/peer.cpp" $(pkg-config --cflags --libs gtest_main)
peer=$("$work/readme/peer")
grep -q "^\[  PASSED  \] 4 tests\.$" <<<"$peer" && grep -q "^\[  SKIPPED \] 1 test" <<<"$peer" ||
  { echo "README's GoogleTest twin:"; echo "$peer"; exit 1; }
echo "README: the suite (4 passed, 1 ignored) and its GoogleTest twin (4 passed, 1 skipped)"
