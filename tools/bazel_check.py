#!/usr/bin/env python3
"""Builds and tests cli_parse under Bazel, offline, and reads back what each test process
left in Bazel's test logs:

    tools/bazel_check.py [--output-base DIR] [--time-limit SECONDS] [-- BAZEL_TEST_FLAGS...]

1. //:cli_parse over its 4 shards: every case of the registry (`cli_parse --list`) in
   exactly one shard's test.xml, shard sizes within one of each other, every shard's status
   file (test.shard) touched, no premature-exit file (test.exited_prematurely) left.
2. The same under --test_filter=parse_live, against `cli_parse --list parse_live`.
3. //:runner_fixture_failing: `bazel test` fails, and its failing cases are named as such
   in Bazel's summary and in the shards' test.xml.
4. --test_sharding_strategy=disabled: one process runs every case.
5. examples/bazel_consumer, a workspace of its own that uses this one as @vesk_cli: its
   program builds and reads a command line.
6. README's Starlark examples are as in the files that these steps use.

Bazel 4.2 checks neither the status file nor the premature-exit file, so this does. Flags
after `--` go to every `bazel test` of the steps 1 to 4. Exit status 0 when all hold.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CONSUMER = ROOT / "examples" / "bazel_consumer"
PROTOCOL = ("TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE",
            "XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE", "TESTBRIDGE_TEST_ONLY")
# The fixture's registry "throws" (tests/runner_fixture_plain.cpp), as BUILD.bazel picks it.
FIXTURE_FAILING = {"throws_int", "throws_runtime_error"}
FIXTURE_PASSING = {"alpha", "zeta"}


class Bazel:
    """One workspace's Bazel with its own output base, every call within the deadline."""

    def __init__(self, workspace, output_base, deadline):
        self.workspace = workspace
        self.output_base = output_base
        self.deadline = deadline

    def __call__(self, *args, quiet=False, limit=None):
        command = ["bazel", f"--output_base={self.output_base}", *args]
        print("+ " + " ".join(command), flush=True)
        remaining = limit or self.deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("time limit reached before: " + " ".join(args))
        process = subprocess.Popen(command, cwd=self.workspace, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, errors="replace")
        # SIGINT lets the client cancel the command in the server, which then stays usable
        # for `bazel shutdown`; a client that does not end a minute later is killed.
        timer = threading.Timer(remaining, process.send_signal, [signal.SIGINT])
        killer = threading.Timer(remaining + 60, process.kill)
        timer.start()
        killer.start()
        lines = []
        for line in process.stdout:
            lines.append(line)
            if not quiet:
                sys.stdout.write(line)
        status = process.wait()
        timed_out = not timer.is_alive()
        timer.cancel()
        killer.cancel()
        if timed_out:
            raise TimeoutError("time limit reached during: " + " ".join(args))
        sys.stdout.flush()
        return status, "".join(lines)

    def info(self, key):
        status, out = self("info", key, quiet=True)
        if status != 0:
            raise RuntimeError(f"bazel info {key} failed:\n{out}")
        return Path(out.strip().splitlines()[-1])

    def shutdown(self):
        if self.output_base.exists():
            self("shutdown", quiet=True, limit=60)


def clean_environment():
    return {k: v for k, v in os.environ.items() if k not in PROTOCOL}


def listing(exe, *filters):
    out = subprocess.run([str(exe), "--list", *filters], env=clean_environment(), check=True,
                         capture_output=True, text=True, timeout=60).stdout
    return [line[:-len(": test")] for line in out.splitlines() if line.endswith(": test")]


def read_runs(target_logs):
    """What each test process of a target left: its shard directories, or the target's own
    directory when it ran unsharded."""
    shards = sorted(target_logs.glob("shard_*_of_*"), key=lambda d: int(d.name.split("_")[1]))
    runs = []
    for d in shards or [target_logs]:
        run = {"name": d.name, "cases": [], "failed": [], "xml": None,
               "status_file": (d / "test.shard").exists(),
               "premature": (d / "test.exited_prematurely").exists()}
        try:
            root = ET.parse(d / "test.xml").getroot()
            run["xml"] = True
            for case in root.iter("testcase"):
                run["cases"].append(case.get("name"))
                if case.find("failure") is not None or case.find("error") is not None:
                    run["failed"].append(case.get("name"))
        except (OSError, ET.ParseError) as error:
            run["xml"] = False
            run["xml_error"] = str(error)
        runs.append(run)
    return runs


def check_runs(runs, expected, shards, problems):
    """Every expected case exactly once over the runs' XML files, and each run kept the
    protocol."""
    if len(runs) != shards:
        problems.append(f"{len(runs)} test processes left logs, expected {shards}")
    for run in runs:
        # Bazel names a status file only for a sharded test.
        status_file = ("" if shards == 1 else
                       f"status file {'touched' if run['status_file'] else 'NOT touched'}, ")
        print(f"  {run['name']}: {len(run['cases'])} test cases, {len(run['failed'])} failed, "
              f"{status_file}premature-exit file "
              f"{'LEFT BEHIND' if run['premature'] else 'removed'}")
        if not run["xml"]:
            problems.append(f"{run['name']}: no test.xml ({run.get('xml_error')})")
        if shards > 1 and not run["status_file"]:
            problems.append(f"{run['name']}: shard status file not touched")
        if run["premature"]:
            problems.append(f"{run['name']}: premature-exit file left behind")
    ran = [name for run in runs for name in run["cases"]]
    sizes = [len(run["cases"]) for run in runs]
    if sizes and max(sizes) - min(sizes) > 1:
        problems.append(f"shard sizes differ by more than one: {sizes}")
    lost = sorted(set(expected) - set(ran))
    twice = sorted({n for n in ran if ran.count(n) > 1})
    unknown = sorted(set(ran) - set(expected))
    print(f"  expected {len(expected)} cases; the XML files hold {len(ran)}: "
          f"{len(lost)} lost, {len(twice)} run more than once, {len(unknown)} unknown")
    for label, which in (("lost", lost), ("run more than once", twice), ("unknown", unknown)):
        if which:
            problems.append(f"{label}: {' '.join(which)}")
    if not expected:
        problems.append("the registry listed no case")


def fresh_test(bazel, testlogs, target, *flags):
    """Runs `bazel test` on a target after removing its old logs, so that only this run's
    files are read."""
    shutil.rmtree(testlogs / target.lstrip("/:"), ignore_errors=True)
    return bazel("test", "--nocache_test_results", target, *flags)


def step(title, problems_by_step, action):
    print(f"\n== {title}", flush=True)
    started = time.monotonic()
    problems = []
    action(problems)
    print(f"  {'ok' if not problems else 'FAILED'} in {time.monotonic() - started:.1f}s")
    for problem in problems:
        print(f"  error: {problem}")
    problems_by_step.append((title, problems))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output-base", type=Path, default=ROOT / "build" / "bazel",
                        help="Bazel's output base (default: build/bazel)")
    parser.add_argument("--time-limit", type=float, default=900,
                        help="seconds for the whole check (default: 900)")
    parser.add_argument("flags", nargs="*", help="more flags for each `bazel test`")
    args = parser.parse_args()
    deadline = time.monotonic() + args.time_limit
    output_base = args.output_base.resolve()
    bazel = Bazel(ROOT, output_base, deadline)
    consumer = Bazel(CONSUMER, output_base.with_name(output_base.name + "_consumer"), deadline)
    flags = args.flags
    results = []
    started = time.monotonic()
    try:
        status, _ = bazel("build", "//:cli_parse", "//:vesk-parse", "//:runner_fixture_failing")
        if status != 0:
            print("error: the Bazel build failed")
            return 1
        exe = bazel.info("bazel-bin") / "cli_parse"
        testlogs = bazel.info("bazel-testlogs")
        everything = listing(exe)

        def sharded(problems):
            status, _ = fresh_test(bazel, testlogs, "//:cli_parse", *flags)
            if status != 0:
                problems.append(f"bazel test exited with {status}")
            check_runs(read_runs(testlogs / "cli_parse"), everything, 4, problems)

        def filtered(problems):
            status, _ = fresh_test(bazel, testlogs, "//:cli_parse", "--test_filter=parse_live",
                                   *flags)
            if status != 0:
                problems.append(f"bazel test exited with {status}")
            check_runs(read_runs(testlogs / "cli_parse"), listing(exe, "parse_live"), 4, problems)

        def failing(problems):
            status, out = fresh_test(bazel, testlogs, "//:runner_fixture_failing", *flags)
            # 3: built, and some test failed; anything else (a build failure) is no result.
            if status != 3:
                problems.append(f"bazel test exited with {status}, expected 3 (tests failed)")
            runs = read_runs(testlogs / "runner_fixture_failing")
            check_runs(runs, FIXTURE_FAILING | FIXTURE_PASSING, 2, problems)
            failed = sorted(n for r in runs for n in r["failed"])
            if failed != sorted(FIXTURE_FAILING):
                problems.append(f"failed in the XML: {failed}, expected {sorted(FIXTURE_FAILING)}")
            summary = set(re.findall(r"^ +FAILED +(?:\S+\.)?(\S+) \(", out, re.M))
            print(f"  failed in Bazel's summary: {' '.join(sorted(summary)) or 'none'}")
            if summary != FIXTURE_FAILING:
                problems.append(f"Bazel's summary names {sorted(summary)} as failed, "
                                f"expected {sorted(FIXTURE_FAILING)}")

        def unsharded(problems):
            status, _ = fresh_test(bazel, testlogs, "//:cli_parse",
                                   "--test_sharding_strategy=disabled", *flags)
            if status != 0:
                problems.append(f"bazel test exited with {status}")
            check_runs(read_runs(testlogs / "cli_parse"), everything, 1, problems)

        def readme(problems):
            sources = [ROOT / "BUILD.bazel", CONSUMER / "BUILD.bazel", CONSUMER / "WORKSPACE"]
            texts = [path.read_text() for path in sources]
            blocks = re.findall(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.S)
            for block in blocks:
                if not any(block in text for text in texts):
                    problems.append("README's example is in none of "
                                    f"{', '.join(str(p.relative_to(ROOT)) for p in sources)}:\n"
                                    + block)
            print(f"  {len(blocks) - len(problems)} of {len(blocks)} examples found")

        def outside(problems):
            status, _ = consumer("build", "//:app")
            if status != 0:
                problems.append(f"bazel build in examples/bazel_consumer exited with {status}")
                return
            app = consumer.info("bazel-bin") / "app"
            run = subprocess.run([str(app), "send", "t"], capture_output=True, text=True,
                                 timeout=60)
            line = run.stdout.splitlines()[0] if run.stdout else ""
            print(f"  app send t: {line}")
            if run.returncode != 0 or not line.startswith('Send { target: "t"'):
                problems.append(f"app send t: status {run.returncode}, output {run.stdout!r}")

        step("cli_parse over 4 shards", results, sharded)
        step("cli_parse over 4 shards, --test_filter=parse_live", results, filtered)
        step("runner_fixture_failing over 2 shards: expected to fail", results, failing)
        step("cli_parse unsharded (--test_sharding_strategy=disabled)", results, unsharded)
        step("examples/bazel_consumer", results, outside)
        step("README's Starlark examples", results, readme)
    except TimeoutError as error:
        print(f"error: {error} ({args.time_limit:.0f}s)")
        return 1
    finally:
        bazel.shutdown()
        consumer.shutdown()
    failed = [title for title, problems in results if problems]
    print(f"\nbazel: {len(results) - len(failed)} of {len(results)} steps held in "
          f"{time.monotonic() - started:.0f}s" + (f"; failed: {'; '.join(failed)}" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
