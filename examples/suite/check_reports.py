#!/usr/bin/env python3
"""Runs the example suite (cases.cpp, built however) and checks every report it writes: the
listing, the pretty, terse, JSON lines and JUnit reports, the log file, and a run spread over
shards as a build system does. Each case must end as its table below says: the crash, the
exit and the hang cost their own case and no other, whichever worker runs what.

Usage: check_reports.py SUITE
       check_reports.py --xml FILE...   (the JUnit files of one run's shards)"""
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SOURCE = Path(__file__).resolve().parent / "cases.cpp"
TIMEOUT_MS = "1000"

# name: (outcome, texts its report holds, text of the call whose line the failure names),
# in the order of the statements in cases.cpp: the registry's order.
CASES = {
    "adds_up": ("ok", [], None),
    "parses_numbers": ("ok", [], None),
    "sum_is_off": ("failed", ["assertion `left == right` failed\n  left: 6\n right: 7"],
                   "runner::check_eq(sum({1, 2, 3})"),
    "greeting_differs": ("failed", ['  left: "hello, world"\n right: "hello world"'],
                         "runner::check_eq(greet"),
    "queue_is_drained": ("failed", ["assertion failed: the queue should be drained"],
                         "runner::check(queue.empty()"),
    "unit_is_known": ("failed", ["no unit named 'parsec'"], 'runner::fail("no unit named'),
    "throws_exception": ("failed", ["the configuration file is missing"],
                         "RUNNER_CASE(throws_exception)"),
    "dereferences_null": ("failed", ["crashed its worker process with signal 11 (SIGSEGV"], None),
    "calls_exit": ("failed", ["ended its worker process with exit status 0"], None),
    "hangs": ("failed", ["ran past the time limit of 1000 ms (TEST_TIMEOUT_MS)"], None),
    "needs_network": ("ignored", ["no network here"], None),
    "known_rounding_bug": ("ok", [], None),
}
NAMES = list(CASES)
PASSED = [n for n in NAMES if CASES[n][0] == "ok"]
FAILED = [n for n in NAMES if CASES[n][0] == "failed"]
IGNORED = [n for n in NAMES if CASES[n][0] == "ignored"]
SUMMARY = f"{len(PASSED)} passed; {len(FAILED)} failed; {len(IGNORED)} ignored"

problems = []


def expect(ok, what):
    if not ok:
        problems.append(what)


def run(suite, *args, **env):
    """The suite's run with TEST_TIMEOUT_MS and the given variables, nothing else of ours."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TEST_")}
    environment.pop("XML_OUTPUT_FILE", None)
    environment.update(TEST_TIMEOUT_MS=TIMEOUT_MS, **env)
    return subprocess.run([suite, *args], capture_output=True, text=True, env=environment,
                          timeout=120)


def line_of(text):
    for number, line in enumerate(SOURCE.read_text().splitlines(), 1):
        if text in line:
            return number
    raise SystemExit(f"check_reports: '{text}' is not in {SOURCE}")


def check_failure_text(name, text, where):
    """The case's own report: its texts, and the position of the failing call."""
    for fragment in CASES[name][1]:
        expect(fragment in text, f"{where}: {name}'s report lacks {fragment!r}:\n{text}")
    call = CASES[name][2]
    if call:
        at = re.search(r"failed at (\S*cases\.cpp):(\d+):\d+:", text)
        expect(at and int(at.group(2)) == line_of(call),
               f"{where}: {name} failed at {at.group(0) if at else 'no position'}, "
               f"expected line {line_of(call)} of cases.cpp")


def check_listing(suite):
    listed = run(suite, "--list")
    names = [line[:-len(": test")] for line in listed.stdout.splitlines() if line.endswith(": test")]
    expect(listed.returncode == 0 and names == NAMES,
           f"--list: status {listed.returncode}, names {names}, expected {NAMES}")
    print(f"  listing: {len(names)} cases in the order of their statements")


def check_pretty(suite, log_path):
    # One worker: after the crash, the exit and the hang, a new worker takes the next case.
    result = run(suite, "--test-threads", "1", "--logfile", log_path)
    out = result.stdout
    expect(result.returncode == 101, f"pretty: exit status {result.returncode}, expected 101")
    words = {"ok": "ok", "failed": "FAILED", "ignored": "ignored"}
    started = [m.group(1) for m in re.finditer(r"^test (\S+)(?: - should fail)? \.\.\. ", out, re.M)]
    expect(started == NAMES, f"pretty: cases reported in the order {started}, expected {NAMES}")
    for name in NAMES:
        line = re.search(rf"^test {name}( - should fail)? \.\.\. (\w+)", out, re.M)
        expect(line and line.group(2) == words[CASES[name][0]], f"pretty: {name}: {line and line.group(0)}")
        if CASES[name][0] == "failed":
            section = re.search(rf"^---- {name} stdout ----\n(.*?)\n\n", out, re.M | re.S)
            expect(section, f"pretty: no failure section for {name}")
            if section:
                check_failure_text(name, section.group(1), "pretty")
    expect(f"test result: FAILED. {SUMMARY};" in out, f"pretty: no summary '{SUMMARY}':\n{out}")
    # The log file: one line per result, the outcome before the name.
    logged = [line.split()[0].rstrip(":") + " " + line.split()[-1]
              for line in Path(log_path).read_text().splitlines()]
    expect(logged == [f"{CASES[n][0]} {n}" for n in NAMES], f"log file: {logged}")
    print(f"  pretty on one worker and the log file: {SUMMARY}")


def check_terse(suite):
    result = run(suite, "-q")
    expect(result.returncode == 101, f"terse: exit status {result.returncode}")
    expect(f"test result: FAILED. {SUMMARY};" in result.stdout, f"terse:\n{result.stdout}")
    listed = re.search(r"^failures:\n((?:    \S+\n)+)", result.stdout, re.M)
    names = listed.group(1).split() if listed else []
    expect(names == sorted(FAILED), f"terse: failures listed {names}, expected {sorted(FAILED)}")
    print(f"  terse: {len(names)} failures listed")


def check_json(suite):
    result = run(suite, "-Z", "unstable-options", "--format", "json", TEST_UNSTABLE="1")
    expect(result.returncode == 101, f"json: exit status {result.returncode}")
    events = [json.loads(line) for line in result.stdout.splitlines()]
    ends = {e["name"]: e for e in events if e.get("type") == "test" and e["event"] != "started"}
    expect(sorted(ends) == sorted(NAMES), f"json: results for {sorted(ends)}")
    for name, end in ends.items():
        expect(end["event"] == CASES[name][0], f"json: {name} {end['event']}, expected {CASES[name][0]}")
        check_failure_text(name, end.get("stdout", "") + end.get("message", ""), "json")
    last = events[-1] if events else {}
    counts = (last.get("passed"), last.get("failed"), last.get("ignored"))
    expect(last.get("event") == "failed" and counts == (len(PASSED), len(FAILED), len(IGNORED)),
           f"json: run end {last}")
    print(f"  json: {len(ends)} results, run end {counts}")


def check_junit(where, documents):
    """JUnit documents that together hold one run's cases (one, or one per shard): each
    well-formed, every case in exactly one of them, failures and skips where they belong.
    Returns whether junitparser read them back too."""
    cases = []
    for document in documents:
        try:
            root = ElementTree.fromstring(document)
        except ElementTree.ParseError as error:
            problems.append(f"{where}: not well-formed XML: {error}")
            return False
        suite_element = root.find("./testsuite")
        expect(root.tag == "testsuites" and suite_element is not None, f"{where}: root {root.tag}")
        own = root.findall("./testsuite/testcase")
        cases += own
        if suite_element is not None:
            numbers = tuple(int(suite_element.get(k, -1)) for k in ("tests", "failures", "skipped"))
            names = [c.get("name") for c in own]
            expected = (len(names), len([n for n in names if CASES.get(n, ("",))[0] == "failed"]),
                        len([n for n in names if CASES.get(n, ("",))[0] == "ignored"]))
            expect(numbers == expected, f"{where}: testsuite counts {numbers}, expected {expected}")
    by_name = {c.get("name"): c for c in cases}
    expect(sorted(by_name) == sorted(NAMES) and len(cases) == len(NAMES),
           f"{where}: cases {sorted(c.get('name') for c in cases)}")
    for name, case in by_name.items():
        failed = case.find("failure") is not None
        skipped = case.find("skipped") is not None
        expect(name in CASES and failed == (CASES[name][0] == "failed") and
               skipped == (CASES[name][0] == "ignored"), f"{where}: {name} failed={failed} skipped={skipped}")
        if failed:
            check_failure_text(name, case.findtext("system-out") or "", where)
    try:
        import junitparser  # Debian's python3-junitparser, where installed
    except ImportError:
        return False
    read = 0
    for document in documents:
        with tempfile.NamedTemporaryFile("w", suffix=".xml") as file:
            file.write(document)
            file.flush()
            read += sum(len(list(suite)) for suite in junitparser.JUnitXml.fromfile(file.name))
    expect(read == len(NAMES), f"{where}: junitparser reads {read} cases")
    return True


def check_junit_reports(suite, xml_path):
    result = run(suite, "-Z", "unstable-options", "--format", "junit", TEST_UNSTABLE="1")
    expect(result.returncode == 101, f"junit: exit status {result.returncode}")
    read_back = check_junit("junit", [result.stdout])
    # The file a build system asks for, beside the console's report.
    result = run(suite, "-q", XML_OUTPUT_FILE=xml_path)
    expect(result.returncode == 101, f"XML_OUTPUT_FILE: exit status {result.returncode}")
    check_junit("XML_OUTPUT_FILE", [Path(xml_path).read_text()])
    print("  junit: well-formed, every case once, failures and skips as expected, on standard "
          f"output and in XML_OUTPUT_FILE{'; read back by junitparser' if read_back else ''}")


def check_shards(suite, scratch, total=3):
    seen = []
    for index in range(total):
        status = Path(scratch, f"shard{index}.status")
        result = run(suite, "--list", TEST_TOTAL_SHARDS=str(total), TEST_SHARD_INDEX=str(index),
                     TEST_SHARD_STATUS_FILE=str(status))
        seen += [line[:-len(": test")] for line in result.stdout.splitlines() if line.endswith(": test")]
        expect(status.exists(), f"shard {index}: status file not touched")
    expect(sorted(seen) == sorted(NAMES), f"shards: {total} shards listed {sorted(seen)}")
    print(f"  {total} shards: every case in exactly one")


def report(what):
    for problem in problems:
        print(f"PROBLEM: {problem}")
    print(f"{what}: {'all held' if not problems else f'{len(problems)} problems'}")
    sys.exit(1 if problems else 0)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--xml":
        # JUnit files that the suite's shards wrote, as a build system keeps them.
        read_back = check_junit("shards' XML", [Path(f).read_text() for f in sys.argv[2:]])
        print(f"  {len(sys.argv) - 2} XML files: every case in exactly one, failures and skips as "
              f"expected{'; read back by junitparser' if read_back else ''}")
        report("shards' XML")
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    suite = os.path.abspath(sys.argv[1])
    print(f"== {suite}")
    with tempfile.TemporaryDirectory() as scratch:
        check_listing(suite)
        check_pretty(suite, os.path.join(scratch, "log.txt"))
        check_terse(suite)
        check_json(suite)
        check_junit_reports(suite, os.path.join(scratch, "report.xml"))
        check_shards(suite, scratch)
    report("reports")


if __name__ == "__main__":
    main()
