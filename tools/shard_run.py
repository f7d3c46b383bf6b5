#!/usr/bin/env python3
"""Runs a runner executable as a build system runs a sharded test: one process per shard,
all at once, each with the sharding variables, a status file, an XML file and a
premature-exit file of its own; then merges the shards' JUnit files into one and checks
that every case of the registry ran exactly once:

    tools/shard_run.py build/release/bin/cli_parse            # 4 shards
    tools/shard_run.py build/release/bin/cli_parse --shards 7 --out merged.xml

The registry is the executable's own listing (`--list`, run without the variables). The
exit status is 0 when every shard ended with 0, touched its status file, removed its
premature-exit file and wrote a whole JUnit file, and the merged report has every case of
the registry once: none lost, none run twice, none unknown.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PROTOCOL = ("TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE",
            "XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE", "TESTBRIDGE_TEST_ONLY")


def clean_environment():
    return {k: v for k, v in os.environ.items() if k not in PROTOCOL}


def registry(exe):
    listing = subprocess.run([exe, "--list"], env=clean_environment(), check=True,
                             capture_output=True, text=True).stdout
    return [line[:-len(": test")] for line in listing.splitlines() if line.endswith(": test")]


def shard_count(text):
    """A number of shards: a whole number of at least 1, as the runner accepts it."""
    if not (text.isascii() and text.isdigit()) or int(text) == 0:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 1 (was {text})")
    return int(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe", help="the runner executable, e.g. build/release/bin/cli_parse")
    parser.add_argument("--shards", type=shard_count, default=4,
                        help="how many shards to run (default: 4)")
    parser.add_argument("--out", help="where to write the merged JUnit file")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)

    names = registry(exe)
    problems = []
    with tempfile.TemporaryDirectory(prefix="shards") as work:
        processes = []
        for index in range(args.shards):
            files = {k: os.path.join(work, f"{k}.{index}")
                     for k in ("status", "xml", "premature", "stdout")}
            env = clean_environment()
            env.update(TEST_TOTAL_SHARDS=str(args.shards), TEST_SHARD_INDEX=str(index),
                       TEST_SHARD_STATUS_FILE=files["status"], XML_OUTPUT_FILE=files["xml"],
                       TEST_PREMATURE_EXIT_FILE=files["premature"])
            with open(files["stdout"], "wb") as out:
                process = subprocess.Popen([exe], env=env, stdout=out, stderr=subprocess.STDOUT)
            processes.append((index, process, files))

        merged = ET.Element("testsuites")
        ran = []
        for index, process, files in processes:
            status = process.wait()
            suites = []
            try:
                suites = ET.parse(files["xml"]).getroot().findall("testsuite")
            except (OSError, ET.ParseError) as error:
                problems.append(f"shard {index}: no whole JUnit file ({error})")
            cases = [c.get("name") for s in suites for c in s.findall("testcase")]
            for suite in suites:
                suite.set("name", f"shard {index} of {args.shards}")
                merged.append(suite)
            ran += cases
            touched = os.path.exists(files["status"])
            left = os.path.exists(files["premature"])
            print(f"shard {index}/{args.shards}: exit status {status}, {len(cases)} test cases, "
                  f"status file {'touched' if touched else 'NOT touched'}, premature-exit file "
                  f"{'LEFT BEHIND' if left else 'removed'}")
            if status != 0:
                with open(files["stdout"], errors="replace") as out:
                    problems.append(f"shard {index}: exit status {status}\n{out.read()}")
            if not touched:
                problems.append(f"shard {index}: status file not touched")
            if left:
                problems.append(f"shard {index}: premature-exit file left behind")

    failures = sum(int(s.get("failures", "0")) for s in merged.findall("testsuite"))
    merged.set("tests", str(len(ran)))
    merged.set("failures", str(failures))
    if args.out:
        ET.ElementTree(merged).write(args.out, encoding="UTF-8", xml_declaration=True)
    lost = sorted(set(names) - set(ran))
    twice = sorted({n for n in ran if ran.count(n) > 1})
    unknown = sorted(set(ran) - set(names))
    print(f"merged: {len(ran)} test cases from {args.shards} JUnit files, {failures} failed"
          + (f", written to {args.out}" if args.out else ""))
    print(f"registry: {len(names)} cases; merged: {len(set(ran))} test cases, "
          f"{len(lost)} lost, {len(twice)} run twice, {len(unknown)} unknown")
    for label, which in (("lost", lost), ("run twice", twice), ("unknown", unknown)):
        if which:
            problems.append(f"{label}: {' '.join(which)}")
    for problem in problems:
        print(f"error: {problem}", file=sys.stderr)
    return 1 if problems or not names else 0


if __name__ == "__main__":
    sys.exit(main())
