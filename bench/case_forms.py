#!/usr/bin/env python3
"""The budget of the one-statement form (RUNNER_CASE) against hand-built descriptors (as
tests/cli_parse.cpp declares its cases): the same COUNT empty cases written both ways, built
with the flags of the release build and linked like cli_parse, then timed side by side by
bench/cold_timer.cpp in one run, pinned to one CPU (COLD_CPU, default 1).

Rows: the build of each program (compile and link, CPU seconds of the compiler, interleaved,
median of BUILDS); the cost per case, (t(COUNT) - t(no case)) / COUNT of a default run; the
start-up, a run that selects no case (`--exact none`: the registry read and filtered, nothing
run).

Beside the times, when valgrind is installed, the instructions that callgrind counts (the
firm figure on a busy machine): of the start-up, and per case of a run in this process
(`--force-run-in-process`, one worker).

Usage: case_forms.py BUILD_DIR [--count N] [--rounds N] [--builds N] [--keep DIR] [--no-build]
  BUILD_DIR is a configured and built release tree (runner/libcase_runner.a in it);
  --no-build times the programs that an earlier run left in the --keep directory."""
import argparse
import json
import os
import random
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FLAGS = ["-std=c++20", "-O3", "-DNDEBUG", "-ffunction-sections", "-Wall", "-Wextra", "-Wpedantic"]
LINK = ["-static", "-Wl,--gc-sections", "-pthread"]


def pinned():
    return ["taskset", "-c", os.environ.get("COLD_CPU", "1")] if shutil.which("taskset") else []


def names(count):
    return [f"case_{i:07d}" for i in range(count)]


def descriptor_form(count):
    """The cases as cli_parse declares its own: bodies, constant descriptors, a table."""
    lines = ['#include "runner/case.hpp"', '#include "runner/runner.hpp"',
             '#include "runner/runtime.hpp"', "namespace {"]
    lines += [f"void {n}() {{}}" for n in names(count)]
    lines += [
        "template <void (*Body)()>",
        "runner::EntryResult run_case() { Body(); return std::nullopt; }",
        "constexpr runner::CaseDescriptor describe(std::string_view name, std::uint32_t line,",
        "                                          runner::CaseEntry entry) {",
        "  return runner::CaseDescriptor{.name = name, .ignored = false, .ignore_message = {},",
        "                                .source_path = \"bench/descriptors.cpp\",",
        "                                .start_line = line, .start_column = 4, .end_line = line,",
        "                                .end_column = 16,",
        "                                .expected_failure = runner::ExpectedFailure::no,",
        "                                .expected_message = {}, .compile_fail = false,",
        "                                .no_run = false, .kind = runner::CaseKind::unit,",
        "                                .entry = entry};",
        "}",
    ]
    lines += [f'constexpr runner::CaseDescriptor {n}_case = describe("{n}", {i + 1}, &run_case<{n}>);'
              for i, n in enumerate(names(count))]
    if count:
        lines.append("constexpr const runner::CaseDescriptor* cases[] = {")
        lines += [f"    &{n}_case," for n in names(count)]
        lines += ["};", "void suite_main() { runner::run_tests(cases); }"]
    else:
        lines.append("void suite_main() { runner::run_tests({}); }")
    lines += ["}  // namespace",
              "int main(int argc, char** argv) { return runner::start(argc, argv, suite_main); }", ""]
    return "\n".join(lines)


def statement_form(count):
    """The same cases, one RUNNER_CASE statement each, linked with the ready main."""
    return "\n".join(['#include "runner/suite.hpp"'] + [f"RUNNER_CASE({n}) {{}}" for n in names(count)] +
                     [""])


def cpu_seconds():
    """CPU time of the finished children so far (the compiler's own children included)."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def build(build_dir, source, exe, main_library):
    """Compiles and links `source` pinned; returns the CPU seconds it took (a busy machine
    stretches the wall clock, not those)."""
    runner = Path(build_dir) / "runner"
    libs = [str(runner / "libcase_runner_main.a")] if main_library else []
    libs.append(str(runner / "libcase_runner.a"))
    backtrace = sorted(Path("/usr/lib/gcc/x86_64-linux-gnu").glob("*/libbacktrace.a"))
    libs += [str(backtrace[-1])] if backtrace else []
    obj = exe.with_suffix(".o")
    started = cpu_seconds()
    subprocess.run(pinned() + ["g++", *FLAGS, f"-I{ROOT / 'runner/include'}", "-c", str(source),
                               "-o", str(obj)], check=True)
    subprocess.run(pinned() + ["g++", "-o", str(exe), str(obj), *libs, *LINK], check=True)
    return cpu_seconds() - started


def instructions(command, env=None):
    """What callgrind counts for `command` (a list), its children not followed."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
                         capture_output=True, text=True, env={**os.environ, **(env or {})})
    return int(re.search(r"refs:\s+([\d,]+)", run.stderr).group(1).replace(",", ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--builds", type=int, default=3)
    parser.add_argument("--keep", help="keep the programs and timings in this directory")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    work = Path(args.keep or tempfile.mkdtemp(prefix="case_forms."))
    work.mkdir(parents=True, exist_ok=True)

    programs = {  # name: (source text, links the ready main)
        "descriptors": (descriptor_form(args.count), False),
        "statements": (statement_form(args.count), True),
        "descriptors_empty": (descriptor_form(0), False),
        "statements_empty": (statement_form(0), True),
    }
    build_times = {name: [] for name in programs}
    for _ in range(0 if args.no_build else args.builds):
        for name in random.sample(list(programs), len(programs)):
            source = work / f"{name}.cpp"
            source.write_text(programs[name][0])
            build_times[name].append(build(args.build_dir, source, work / name, programs[name][1]))

    timer = work / "cold_timer"
    subprocess.run(["g++", "-O2", "-std=c++20", "-static", "-o", str(timer),
                    str(ROOT / "bench/cold_timer.cpp")], check=True)
    commands = {name: str(work / name) for name in programs}
    for name in ("descriptors", "statements"):
        commands[f"{name}_start"] = f"{work / name} --exact none"
    out = work / "cold.json"
    subprocess.run(pinned() + [str(timer), str(args.rounds), "3", str(out)] +
                   [f"{n}={c}" for n, c in commands.items()], check=True)
    runs = json.loads(out.read_text())

    def median_ms(name):
        return statistics.median(runs[name]["ns"]) / 1e6

    def ratio(a, b):
        return statistics.median(x / y for x, y in zip(runs[a]["ns"], runs[b]["ns"]))

    def build_s(name):
        return f"{statistics.median(build_times[name]):.2f}" if build_times[name] else "-"

    def per_case_us(name, empty):
        return (median_ms(name) - median_ms(empty)) * 1000 / args.count

    desc_case = per_case_us("descriptors", "descriptors_empty")
    print(f"{args.count} empty cases, {args.rounds} rounds, builds: median of {args.builds}")
    print(f"{'form':<22}{'build s':>9}{'run ms':>9}{'per case µs':>13}{'start-up ms':>13}")
    for name, empty in (("descriptors", "descriptors_empty"), ("statements", "statements_empty")):
        print(f"{name:<22}{build_s(name):>9}{median_ms(name):>9.2f}"
              f"{per_case_us(name, empty):>13.3f}{median_ms(name + '_start'):>13.3f}")
    for name in ("descriptors_empty", "statements_empty"):
        print(f"{'no case, ' + name.split('_')[0]:<22}{build_s(name):>9}{median_ms(name):>9.2f}")
    build_ratio = (statistics.median(build_times["statements"]) /
                   statistics.median(build_times["descriptors"]) if build_times["statements"] else float("nan"))
    print("ratios, statements / descriptors (median of per-round ratios):")
    print(f"  default run {ratio('statements', 'descriptors'):.3f}, "
          f"start-up {ratio('statements_start', 'descriptors_start'):.3f}, "
          f"per case {per_case_us('statements', 'statements_empty') / desc_case:.3f}, "
          f"build {build_ratio:.2f} (budget: run and start-up ≤ 1, build ≤ 2)")
    print(f"  no case: {ratio('statements_empty', 'descriptors_empty'):.3f}")
    if shutil.which("valgrind"):
        unsupervised = ["-Z", "unstable-options", "--force-run-in-process"]
        counted = {name: (instructions([str(work / name), "--exact", "none"]),
                          instructions([str(work / name), *unsupervised], {"TEST_UNSTABLE": "1"}))
                   for name in programs}
        print("instructions (callgrind): start-up (--exact none); per case of a run in process")
        for name, empty in (("descriptors", "descriptors_empty"), ("statements", "statements_empty")):
            start, run = counted[name]
            print(f"  {name:<22}{start:>12,}{(run - counted[empty][1]) / args.count:>10.0f}")
    print(f"programs and timings in {work}")


if __name__ == "__main__":
    sys.exit(main())
