#!/usr/bin/env python3
"""help_page_test.py BINDIR DIR: holds each program's --help against its manual page in DIR.

cli_parse: the synopsis, and every option of --help, in the same order and with the same
text, in cli_parse.1's OPTIONS before its first subsection (the notes that follow the list).
vesk: for vesk and every visible command below it, `vesk-parse COMMAND... --help` against
vesk.1: the about text, the synopsis, and every command, argument and option row with its
text; a row's default must be told in its entry.
vesk-parse: the usage and version its notes on standard error give against the page's
SYNOPSIS and footer, the notes themselves as OPTIONS quotes them, and vesk's help as COMMANDS
shows it.

Exits 1 with one line per difference, 0 when the pages hold what the programs say.
"""

import os
import re
import subprocess
import sys

ESCAPE = re.compile(r"\\(f[BIR]|-|&|e|\[u([0-9A-F]+)\])")


def plain(roff):
    """The text a roff line shows: fonts dropped, escapes read."""
    def read(match):
        if match.group(2):
            return chr(int(match.group(2), 16))
        return {"-": "-", "&": "", "e": "\\"}.get(match.group(1), "")
    return ESCAPE.sub(read, roff)


def squeezed(text):
    return " ".join(text.split())


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.stdout, done.stderr


def page_sections(path):
    """{section name: its lines}, in page order; .SS lines stay inside their section."""
    sections = {}
    current = None
    with open(path, encoding="utf-8") as page:
        for line in page.read().splitlines():
            if line.startswith(".SH "):
                current = line[4:].strip('"')
                sections[current] = []
            elif current is not None:
                sections[current].append(line)
    return sections


def entries(lines):
    """The tagged paragraphs of `lines` in order: (tag, text), the text's lines and .br breaks
    joined by spaces; a paragraph ends at the next request other than .br."""
    found = []
    i = 0
    while i < len(lines):
        if lines[i] == ".TP" and i + 1 < len(lines):
            tag = plain(lines[i + 1])
            text = []
            i += 2
            while i < len(lines) and (not lines[i].startswith(".") or lines[i] == ".br"):
                if lines[i] != ".br":
                    text.append(plain(lines[i]))
                i += 1
            found.append((tag, squeezed(" ".join(text))))
        else:
            i += 1
    return found


def split_at(lines, request):
    """`lines` before and after the first line equal to `request` (after: [] when none)."""
    if request in lines:
        at = lines.index(request)
        return lines[:at], lines[at + 1:]
    return lines, []


class Checker:
    def __init__(self):
        self.problems = []

    def same(self, what, got, expected):
        if got != expected:
            self.problems.append(f"{what}: the page has {got!r}, the program {expected!r}")


# ---- cli_parse ----------------------------------------------------------------------------

def runner_help_groups(text):
    """The option groups of the runner's --help: [(heading, [(tag, text)])]."""
    groups = []
    option = None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            option = None
            if line.endswith(":") or line.endswith("):"):
                groups.append((line, []))
            elif groups and not line.startswith("Usage:"):
                break  # the explanation after the options
            continue
        if not groups or not line.strip():
            continue
        if line.startswith("            "):
            option[1].append(line.strip())
        else:
            option = (line.strip(), [])
            groups[-1][1].append(option)
    return [(heading, [(tag, squeezed(" ".join(text))) for tag, text in options])
            for heading, options in groups]


def check_cli_parse(check, bindir, pages):
    help_text, _ = run(os.path.join(bindir, "cli_parse"), "--help")
    sections = page_sections(os.path.join(pages, "cli_parse.1"))
    usage = help_text.splitlines()[0]
    check.same("cli_parse.1 SYNOPSIS", plain(" ".join(sections["SYNOPSIS"])),
               "cli_parse" + usage[usage.index(" ["):])
    lines = sections["OPTIONS"]
    listed = next((i for i, line in enumerate(lines) if line.startswith(".SS ")), len(lines))
    groups = runner_help_groups(help_text)
    check.same("cli_parse --help option groups", [heading for heading, _ in groups], ["Options:"])
    options = groups[0][1] if groups else []
    paged = entries(lines[:listed])
    check.same("cli_parse.1 options", [tag for tag, _ in paged], [tag for tag, _ in options])
    for (tag, text), (_, page_text) in zip(options, paged):
        check.same(f"cli_parse.1 {tag}", page_text, text)


# ---- vesk ---------------------------------------------------------------------------------

def help_rows(text):
    """A vesk help text: its about line, usage and {section: [(label, description)]}."""
    blocks = text.rstrip("\n").split("\n\n")
    about = "" if blocks[0].startswith("Usage: ") else blocks.pop(0)
    usage = blocks.pop(0)[len("Usage: "):]
    rows = {}
    for block in blocks:
        title, *lines = block.splitlines()
        rows[title.rstrip(":")] = [tuple((re.split(r"\s{2,}", line.strip(), maxsplit=1) + [""])[:2])
                                   for line in lines]
    return about, usage, rows


def page_tag(label):
    """A help row's label as the page writes its tag: value names without angle brackets
    for options (positionals keep theirs)."""
    return re.sub(r" <([^>]*)>$", r" \1", label) if label.startswith("-") else label


def check_rows(check, where, rows, page_entries):
    """Each help row against the page entry of the same tag, in the same order."""
    check.same(f"{where}: entries", [tag for tag, _ in page_entries],
               [page_tag(label) for label, _ in rows])
    for (label, text), (_, paged) in zip(rows, page_entries):
        default = re.search(r" ?\[default: ([^]]*)\]$", text)
        told = text[:default.start()] if default else text
        if not paged.startswith(told):
            check.problems.append(f"{where} {label}: the page says {paged!r}, the help {told!r}")
        if default and f"default: {default.group(1)}" not in paged.lower():
            check.problems.append(f"{where} {label}: the page does not tell the default "
                                  f"{default.group(1)!r}: {paged!r}")


def check_vesk(check, bindir, pages):
    vesk_parse = os.path.join(bindir, "vesk-parse")
    sections = page_sections(os.path.join(pages, "vesk.1"))
    about, usage, rows = help_rows(run(vesk_parse, "--help")[0])
    check.same("vesk.1 NAME", plain(" ".join(sections["NAME"])), f"vesk - {about}")
    check.same("vesk.1 SYNOPSIS", plain(" ".join(sections["SYNOPSIS"])), usage)
    check_rows(check, "vesk.1 COMMANDS", rows["Commands"], entries(sections["COMMANDS"]))
    check_rows(check, "vesk.1 OPTIONS", rows["Options"], entries(sections["OPTIONS"]))

    details = {}
    for line in sections["COMMAND DETAILS"]:
        if line.startswith(".SS "):
            current = details.setdefault(plain(line[4:].strip('"')), [])
        else:
            current.append(line)
    pending = [[name] for name, _ in rows["Commands"] if name != "help"]
    seen = 0
    while pending:
        path = pending.pop(0)
        name = "vesk " + " ".join(path)
        about, usage, rows = help_rows(run(vesk_parse, *path, "--help")[0])
        lines = details.get(name)
        if lines is None:
            check.problems.append(f"vesk.1 has no section for {name}")
            continue
        seen += 1
        head, rest = split_at(lines, ".PP")
        check.same(f"{name} about", plain(" ".join(head)), about)
        check.same(f"{name} synopsis", plain(rest[0]) if rest else "", usage)
        parts = {}
        for part in ("Arguments", "Commands", "Options"):
            _, after = split_at(rest, f"{part}:")
            parts[part] = entries(split_at(after, ".PP")[0]) if after else []
        for part in ("Arguments", "Commands", "Options"):
            check_rows(check, f"{name} {part}", rows.get(part, []), parts[part])
        pending += [path + [sub] for sub, _ in rows.get("Commands", []) if sub != "help"]
    check.same("vesk.1 command sections", len(details), seen)


# ---- vesk-parse ---------------------------------------------------------------------------

def check_vesk_parse(check, bindir, pages):
    vesk_parse = os.path.join(bindir, "vesk-parse")
    path = os.path.join(pages, "vesk-parse.1")
    sections = page_sections(path)
    help_text, help_note = run(vesk_parse, "--help")
    _, version_note = run(vesk_parse, "--version")
    usage = re.search(r"(vesk-parse \S+) shows how", help_note)
    version = re.search(r"this is (vesk-parse \S+)$", version_note.strip())
    check.same("vesk-parse.1 SYNOPSIS", plain(" ".join(sections["SYNOPSIS"])),
               usage.group(1) if usage else help_note)
    with open(path, encoding="utf-8") as page:
        footer = re.match(r'\.TH "[^"]*" 1 "[^"]*" "([^"]*)"', page.readline())
    check.same("vesk-parse.1 footer", plain(footer.group(1)) if footer else "",
               version.group(1) if version else version_note)
    quoted = [plain(line) for line in sections["OPTIONS"] if not line.startswith(".")]
    for note in (help_note, version_note):
        if note.rstrip("\n") not in quoted:
            check.problems.append(f"vesk-parse.1 OPTIONS does not quote the note {note!r}")
    block = sections["COMMANDS"]
    shown = block[block.index(".nf") + 1:block.index(".fi")]
    check.same("vesk-parse.1 COMMANDS", [plain(line) for line in shown],
               help_text.rstrip("\n").splitlines())


def main():
    bindir, pages = sys.argv[1], sys.argv[2]
    check = Checker()
    check_cli_parse(check, bindir, pages)
    check_vesk(check, bindir, pages)
    check_vesk_parse(check, bindir, pages)
    for problem in check.problems:
        print(f"FAIL: {problem}")
    if not check.problems:
        print("ok: cli_parse.1, vesk.1 and vesk-parse.1 hold what the programs' --help shows")
    return 1 if check.problems else 0


if __name__ == "__main__":
    sys.exit(main())
