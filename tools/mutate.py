#!/usr/bin/env python3
"""Mutation run: applies the edits of tools/mutations.txt one at a time, rebuilds
incrementally, runs the test suite and says whether a test noticed (killed) or not
(survived). Run by hand from the repository root, not in CI:

    tools/mutate.py                  # every edit
    tools/mutate.py 12 40-45         # edits by number
    tools/mutate.py --grep options   # edits whose file or description contains a word
    tools/mutate.py --tests 'Runner' 3  # only the tests matching a regex (ctest -R)
    tools/mutate.py --skip-tests '^completion_' 1-150  # all tests but those (ctest -E)
    tools/mutate.py --check          # only list the stale edits, in a second

Each edit is undone before the next one, also when the run is interrupted; a run that was
killed outright leaves a .mutate-backup file beside the edited source, which the next run
puts back first. An edit whose original text is no longer found (the code moved) is
reported as stale and not counted; one that does not build is not counted either.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@dataclass
class Edit:
    number: int
    path: str
    description: str
    original: str
    replacement: str
    equivalent: str  # the reason, when the edit cannot change behaviour


def unescape(text):
    """Snippets are literal; only ⏎ stands for a line break (C++ code never holds it)."""
    return text.replace("\u23ce", "\n")


def read_edits(list_path):
    """Blocks of lines: '@ path | description', '- original', '+ replacement' and
    optionally '= equivalent: reason'. '#' starts a comment line."""
    edits = []
    current = None
    with open(list_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            tag, text = line[:1], line[2:] if len(line) > 1 else ""
            if tag == "@":
                path, _, description = text.partition(" | ")
                current = Edit(len(edits) + 1, path.strip(), description.strip(), "", "", "")
                edits.append(current)
            elif current is None:
                sys.exit(f"{list_path}:{number}: an edit starts with '@ path | description'")
            elif tag == "-":
                current.original = unescape(text)
            elif tag == "+":
                current.replacement = unescape(text)
            elif tag == "=":
                current.equivalent = text.removeprefix("equivalent:").strip()
            else:
                sys.exit(f"{list_path}:{number}: unknown line")
    for e in edits:
        if not e.original or e.original == e.replacement:
            sys.exit(f"edit {e.number} ({e.description}): no original text or no change")
    return edits


def run(command, timeout=None):
    """Runs `command` in the repository root; returns (status, output)."""
    try:
        p = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, errors="replace", timeout=timeout)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout or ""
        return 124, out


def restore_backups(paths):
    for path in paths:
        backup = os.path.join(ROOT, path) + ".mutate-backup"
        if os.path.exists(backup):
            os.replace(backup, os.path.join(ROOT, path))
            # The backup is older than the objects built from the edit: a fresh time makes
            # the next build compile the restored source again.
            os.utime(os.path.join(ROOT, path))
            print(f"restored {path} from an interrupted run")


class Applied:
    """The edit in place for the duration of a `with` block; the file is put back after."""

    def __init__(self, path, text):
        self.path = os.path.join(ROOT, path)
        self.text = text

    def __enter__(self):
        with open(self.path, encoding="utf-8") as f:
            self.saved = f.read()
        with open(self.path + ".mutate-backup", "w", encoding="utf-8") as f:
            f.write(self.saved)
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(self.text)

    def __exit__(self, *exc):
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(self.saved)
        os.remove(self.path + ".mutate-backup")


def failed_tests(output):
    # A value-parameterized test is listed with its parameter: "NAME  # GetParam() = x (Failed)".
    return re.findall(r"^\s*\d+ - (\S+)(?:\s+#.*?)? \((?:Failed|Timeout|SEGFAULT|Subprocess aborted|"
                      r"Exception|Child aborted|Not Run)[^)]*\)", output, re.M)


def occurrences(e):
    """How often the edit's original text is in its file (1 when the edit applies)."""
    path = os.path.join(ROOT, e.path)
    return open(path, encoding="utf-8").read().count(e.original) if os.path.exists(path) else 0


def selected(edits, picks, grep):
    chosen = set()
    for p in picks:
        first, _, last = p.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return [e for e in edits
            if (not chosen or e.number in chosen)
            and (not grep or grep in e.path or grep in e.description)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("picks", nargs="*", help="edit numbers or ranges (a-b)")
    parser.add_argument("--list", default=os.path.join(ROOT, "tools", "mutations.txt"))
    parser.add_argument("--build-dir", default="build/mutate")
    parser.add_argument("--grep", default="")
    # Only for tests without a timeout of their own: the shell completion tests, which start
    # real shells and take several seconds on a busy machine.
    parser.add_argument("--timeout", type=int, default=30, help="seconds per test")
    parser.add_argument("--tests", default="", help="only the tests matching this regex (ctest -R)")
    # A kill found without some tests is a kill with all of them; only survivors need the
    # whole suite again. Saves the real shells' minute on edits far from the completions.
    parser.add_argument("--skip-tests", default="", help="leave out the tests matching this regex (ctest -E)")
    parser.add_argument("--check", action="store_true",
                        help="only say which edits are stale; build and run nothing")
    args = parser.parse_args()

    edits = read_edits(args.list)
    restore_backups(sorted({e.path for e in edits}))
    chosen = selected(edits, args.picks, args.grep)
    if args.check:
        stale = [e for e in chosen if occurrences(e) != 1]
        for e in stale:
            print(f"{e.number:3} {e.path}: {e.description}: stale ({occurrences(e)} matches)")
        print(f"{len(chosen) - len(stale)} of {len(chosen)} edits apply, {len(stale)} stale")
        return 1 if stale else 0
    # SIGTERM undoes the edit in place like Ctrl-C does.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))

    build = args.build_dir
    if not os.path.exists(os.path.join(ROOT, build, "build.ninja")):
        status, out = run(["cmake", "-S", ".", "-B", build, "-G", "Ninja",
                           "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_COMPILER=g++",
                           "-DCLI_PARSE_WERROR=OFF"])
        if status != 0:
            sys.exit(out)
    ctest = ["ctest", "--test-dir", build, "-j2", "--stop-on-failure",
             "--timeout", str(args.timeout)] + (["-R", args.tests] if args.tests else []) \
        + (["-E", args.skip_tests] if args.skip_tests else [])
    status, out = run(["cmake", "--build", build])
    if status != 0:
        sys.exit("the unchanged tree does not build:\n" + out)
    status, out = run(ctest)
    if status != 0:
        sys.exit("the unchanged tree fails its tests:\n" + out)

    counts = {"killed": 0, "survived": 0, "equivalent": 0, "stale": 0, "unbuildable": 0}
    survivors = []
    started = time.monotonic()
    try:
        for e in chosen:
            source_path = os.path.join(ROOT, e.path)
            source = open(source_path, encoding="utf-8").read() if os.path.exists(source_path) else ""
            found = source.count(e.original)
            label = f"{e.number:3} {e.path}: {e.description}"
            if found != 1:
                counts["stale"] += 1
                print(f"{label}: stale ({'not found' if found == 0 else f'found {found} times'})",
                      flush=True)
                continue
            edit_started = time.monotonic()
            with Applied(e.path, source.replace(e.original, e.replacement, 1)):
                status, out = run(["cmake", "--build", build], timeout=600)
                if status != 0:
                    verdict, detail = "unbuildable", ""
                else:
                    status, out = run(ctest, timeout=900)
                    failing = failed_tests(out)
                    if status != 0:
                        verdict, detail = "killed", " by " + (", ".join(failing[:3]) or "ctest")
                    else:
                        verdict, detail = "survived", ""
            if verdict == "survived" and e.equivalent:
                verdict, detail = "equivalent", f" ({e.equivalent})"
            elif verdict == "killed" and e.equivalent:
                detail += " -- marked equivalent, yet killed: drop the mark"
            counts[verdict] += 1
            if verdict == "survived":
                survivors.append(label)
            print(f"{label}: {verdict}{detail} [{time.monotonic() - edit_started:.0f} s]",
                  flush=True)
    except KeyboardInterrupt:
        print("interrupted; the edit in place was undone")
    finally:
        run(["cmake", "--build", build])  # leave the build matching the sources

    counted = counts["killed"] + counts["survived"]
    rate = 100.0 * counts["killed"] / counted if counted else 0.0
    minutes = (time.monotonic() - started) / 60
    print(f"\n{counts['killed']} killed, {counts['survived']} survived, "
          f"{counts['equivalent']} equivalent, {counts['unbuildable']} unbuildable, "
          f"{counts['stale']} stale, in {minutes:.1f} min")
    print(f"killed: {counts['killed']}/{counted} non-equivalent edits = {rate:.1f} %")
    for s in survivors:
        print("survivor: " + s)
    return 0 if not survivors else 1


if __name__ == "__main__":
    sys.exit(main())
