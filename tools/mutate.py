#!/usr/bin/env python3
"""Mutation run: applies the edits of tools/mutations.txt, or edits generated from rules
over the C++ sources, one at a time, rebuilds incrementally, runs the test suite and says
whether a test noticed (killed) or not (survived). Run by hand from the repository root,
not in CI:

    tools/mutate.py                  # every edit
    tools/mutate.py 12 40-45         # edits by number
    tools/mutate.py --grep options   # edits whose file or description contains a word
    tools/mutate.py --tests 'Runner' 3  # only the tests matching a regex (ctest -R)
    tools/mutate.py --skip-tests '^completion_' 1-150  # all tests but those (ctest -E)
    tools/mutate.py --check          # only list the stale edits, in a second
    tools/mutate.py --list 1-5       # print the chosen edits; build and run nothing

    tools/mutate.py --generate --under runner/src --sample 150 --seed 7
    tools/mutate.py --generate --changed-since main --sample 40
    tools/mutate.py --generate --under src --sample 100 --seed 7 --list
    tools/mutate.py --generate 975993024c43 f0ede242be11  # generated edits by key
    tools/mutate.py --judge KEY 'why no test can tell'  # record a generated edit as equivalent
    tools/mutate.py --generate --check  # judgements that match no generated edit any more

Each edit is undone before the next one, also when the run is interrupted; a run that was
killed outright leaves a .mutate-backup file beside the edited source, which the next run
puts back first. An edit whose original text is no longer found (the code moved) is
reported as stale and not counted; one that does not build is not counted either.

A generated edit has a key made from its file, its rule and its text before and after (not
its line number), so the judgement that it is equivalent, kept in
tools/mutation_judgements.txt, still applies after the code around it moved.
"""

import argparse
import fcntl
import hashlib
import os
import random
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JUDGEMENTS = os.path.join(ROOT, "tools", "mutation_judgements.txt")
# Where generated edits may go: the libraries and programs, not tests, benchmarks or fuzzers.
SOURCE_FOLDERS = ("src", "runner", "tools")
DEFAULT_FOLDERS = ("src", "runner")
SOURCE_SUFFIXES = (".cpp", ".cc", ".hpp", ".h")


@dataclass
class Edit:
    number: int
    path: str
    description: str
    original: str
    replacement: str
    equivalent: str  # the reason, when the edit cannot change behaviour
    # Generated edits only:
    key: str = ""
    line: int = 0
    rule: str = ""
    before: str = ""  # the changed lines as they are
    after: str = ""  # and as the edit leaves them

    def label(self):
        if self.key:
            return f"{self.number:3} {self.key} {self.path}:{self.line} {self.rule}"
        return f"{self.number:3} {self.path}: {self.description}"

    def diff(self):
        """The changed lines before and after, for judging a survivor."""
        if not self.key:
            return []
        out = ["      - " + line for line in self.before.rstrip("\n").split("\n")]
        after = self.after.rstrip("\n")
        out += ["      + " + line for line in after.split("\n")] if after else ["      + (deleted)"]
        return out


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


# ---- generated edits: a lexical pass over one C++ file -------------------------------------

@dataclass
class Token:
    kind: str  # ident, number, string, rawstring, char, punct
    text: str
    start: int
    end: int


PUNCTUATORS = sorted("""<=> <<= >>= ... ->* -> :: ++ -- << >> <= >= == != && || += -= *= /= %=
    &= |= ^= .* ( ) [ ] { } < > = ! ~ + - * / % & | ^ , ; : ? . #""".split(), key=len,
                     reverse=True)
RAW_STRING = re.compile(r'(?:u8|[uUL])?R"([^()\\ \t\n]{0,16})\(')
STRING = re.compile(r'(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*"')
CHAR = re.compile(r"(?:u8|[uUL])?'(?:[^'\\\n]|\\.)+'")
NUMBER = re.compile(r"\.?[0-9](?:'?[0-9A-Za-z_]|[eEpP][+-]|\.)*")
IDENT = re.compile(r"[A-Za-z_]\w*")
INTEGER = re.compile(r"(0[xX][0-9a-fA-F']+|0[bB][01']+|[0-9][0-9']*)([uUlLzZ]*)")


def tokenize(text):
    """C++ tokens, without comments and preprocessor lines (their text is never edited)."""
    tokens = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start, i = True, i + 1
            continue
        if c in " \t\r\f\v" or (c == "\\" and text.startswith("\n", i + 1)):
            i += 1
            continue
        if line_start and c == "#":
            end = i
            while True:  # a directive goes on over its escaped line breaks
                end = text.find("\n", end)
                if end < 0 or text[end - 1] != "\\":
                    break
                end += 1
            i = n if end < 0 else end
            continue
        line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        m = RAW_STRING.match(text, i)
        if m:
            end = text.find(")" + m.group(1) + '"', m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            tokens.append(Token("rawstring", text[i:end], i, end))
            i = end
            continue
        for kind, pattern in (("string", STRING), ("char", CHAR), ("number", NUMBER),
                              ("ident", IDENT)):
            m = pattern.match(text, i)
            if m:
                tokens.append(Token(kind, m.group(), i, m.end()))
                i = m.end()
                break
        else:
            p = next((p for p in PUNCTUATORS if text.startswith(p, i)), c)
            tokens.append(Token("punct", p, i, i + len(p)))
            i += len(p)
    return tokens


CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
           "noexcept", "static_assert", "alignas", "requires", "throw", "new", "delete",
           "typeid", "case", "else", "do", "co_return", "co_await", "co_yield", "operator"}
# Their parentheses hold no behaviour a test can see in a release build (assert is compiled
# out there) or only types and layout.
EXCLUDED_CALLS = {"static_assert", "assert", "alignas", "alignof", "sizeof", "decltype",
                  "noexcept", "_Pragma", "asm", "__attribute__", "__asm__"}
HEADER_QUALIFIERS = {"const", "noexcept", "override", "final", "mutable", "volatile", "&", "&&"}
DECL_SPECIFIERS = {"static", "inline", "constexpr", "consteval", "virtual", "explicit",
                   "friend", "extern", "thread_local"}
# Swapping their arguments changes nothing.
SYMMETRIC_CALLS = {"min", "max", "swap", "gcd", "lcm", "hypot"}
# Statements that start so are not removed (a return of a value, a declaration, a label).
NO_STATEMENT_DROP = {"return", "throw", "case", "default", "else", "do", "using", "typedef",
                     "goto", "co_return", "template", "struct", "class", "enum", "namespace",
                     "static_assert", "try", "catch"} | DECL_SPECIFIERS
COMPARISONS = {"<", ">", "<=", ">=", "==", "!="}
FLIPPED = {"==": "!=", "!=": "==", "<": ">", ">": "<", "<=": ">=", ">=": "<="}
LOOSENED = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
# Order of the rules at one place; also the order within a file.
RULES = ("comparison-flip", "comparison-loosen", "boundary", "operand-drop", "negation-drop",
         "statement-drop", "argument-swap", "constant", "flag-drop", "string", "early-return")


class Source:
    """One file's tokens, the brackets that match, and what kind of braces hold each token."""

    def __init__(self, text):
        self.text = text
        self.tokens = tokenize(text)
        toks = self.tokens
        self.match = {}
        stack = []
        pairs = {")": "(", "]": "[", "}": "{"}
        for i, t in enumerate(toks):
            if t.kind != "punct":
                continue
            if t.text in "([{":
                stack.append(i)
            elif t.text in pairs:
                # A mismatch (e.g. braces opened in both halves of an #if) ends matching here.
                if not stack or toks[stack[-1]].text != pairs[t.text]:
                    stack = []
                    continue
                j = stack.pop()
                self.match[i], self.match[j] = j, i
        self.excluded = set()
        for i, t in enumerate(toks):
            nxt = toks[i + 1] if i + 1 < len(toks) else None
            if t.text in EXCLUDED_CALLS and nxt is not None and nxt.text == "(" and \
                    i + 1 in self.match:
                self.excluded.update(range(i, self.match[i + 1] + 1))
            elif t.text == "[" and nxt is not None and nxt.text == "[" and i in self.match:
                self.excluded.update(range(i, self.match[i] + 1))  # an attribute
            elif t.text == "extern" and nxt is not None and nxt.kind == "string":
                self.excluded.add(i + 1)
            elif t.text == "operator" and nxt is not None:
                self.excluded.add(i + 1)
        # Per token: the kind of the innermost enclosing braces (None: namespace scope) and
        # whether any enclosing braces are code (a function or lambda body, or a block).
        self.inner = [None] * len(toks)
        self.in_code = [False] * len(toks)
        self.functions = {}  # body '{' index -> (name, return type text)
        braces = []  # (kind, in code)
        for i, t in enumerate(toks):
            if t.text == "}" and t.kind == "punct" and braces:
                braces.pop()
            self.inner[i] = braces[-1][0] if braces else None
            self.in_code[i] = bool(braces) and braces[-1][1]
            if t.text == "{" and t.kind == "punct":
                kind = self.brace_kind(i)
                braces.append((kind, kind != "other" or self.in_code[i]))

    def prev(self, i):
        return self.tokens[i - 1].text if i > 0 else ""

    def spaced(self, t):
        """Whitespace on both sides: a binary operator as formatted here (a template's
        angle brackets touch their names)."""
        return (t.start > 0 and self.text[t.start - 1] in " \t\n"
                and t.end < len(self.text) and self.text[t.end] in " \t\n")

    def brace_kind(self, k):
        """'function' (a function's body), 'code' (a block or a lambda's body) or 'other'
        (a namespace, a class, an initializer)."""
        toks = self.tokens
        prev = self.prev(k)
        if self.in_code[k]:
            if prev in (")", "]", "else", "do", "try", ";", "{", "}", ":", "mutable"):
                return "code"
            return "other"
        j = k - 1
        while j >= 0 and toks[j].text in HEADER_QUALIFIERS:
            j -= 1
        if j >= 0 and toks[j].text == ")" and j in self.match and \
                self.prev(self.match[j]) == "noexcept":
            j = self.match[j] - 2
            while j >= 0 and toks[j].text in HEADER_QUALIFIERS:
                j -= 1
        if j < 0 or toks[j].text != ")" or j not in self.match:
            # A trailing return type: known only to be no void function.
            arrow = next((x for x in range(k - 1, max(k - 12, -1), -1) if toks[x].text == "->"),
                         None)
            if arrow is not None and toks[arrow - 1].text == ")" and arrow - 1 in self.match:
                name = self.prev(self.match[arrow - 1])
                return "code" if name == "]" else self.function(k, self.match[arrow - 1], "auto")
            return "other"
        # A constructor's initializers: `) : a_(x), b_{y} {`.
        idx, ctor_paren = j, None
        while idx in self.match and toks[idx].text in (")", "}"):
            q = self.match[idx] - 1
            if q < 0 or toks[q].kind != "ident":
                break
            q -= 1
            while q > 0 and toks[q].text == "::" and toks[q - 1].kind == "ident":
                q -= 2
            if q >= 0 and toks[q].text == ",":
                idx = q - 1
                continue
            if q >= 0 and toks[q].text == ":":
                p = q - 1
                while p >= 0 and toks[p].text in HEADER_QUALIFIERS:
                    p -= 1
                if p >= 0 and toks[p].text == ")" and p in self.match:
                    ctor_paren = self.match[p]
            break
        if ctor_paren is not None:
            return self.function(k, ctor_paren, "")
        open_paren = self.match[j]
        before = self.prev(open_paren)
        if open_paren >= 3 and before == ")" and toks[open_paren - 2].text == "(" and \
                toks[open_paren - 3].text == "operator":
            return self.function(k, open_paren, None)  # operator()
        if open_paren == 0 or before in CONTROL or (toks[open_paren - 1].kind != "ident" and
                                                    self.prev(open_paren - 1) != "operator"):
            return "code"  # a lambda in an initializer, or something this reading misses
        return self.function(k, open_paren, None)

    def function(self, k, open_paren, return_type):
        """Records the function whose body opens at `k`; `return_type` None: read it."""
        toks = self.tokens
        n = open_paren - 1
        if toks[n].text == ")" and self.prev(n) == "(":
            n -= 2  # operator()
        elif self.prev(n) == "operator":
            n -= 1
        name = toks[n].text if toks[n].text != "operator" else "operator" + toks[n + 1].text
        if name != "operator" + toks[n + 1].text or toks[n + 1].kind != "ident":
            conversion = None
        else:
            conversion = toks[n + 1].text  # operator bool(): returns a bool
        if self.prev(n) == "~":
            n -= 1
        while n >= 2 and toks[n - 1].text == "::" and toks[n - 2].kind == "ident":
            n -= 2
        if return_type is None and conversion:
            return_type = conversion
        if return_type is None:
            words = []
            s = n - 1
            while s >= 0 and toks[s].text not in (";", "{", "}") and \
                    not (toks[s].text == ":" and self.prev(s) in ("public", "private",
                                                                  "protected")):
                words.append(s)
                s -= 1
            words.reverse()
            if words and toks[words[0]].text == "template":
                depth, w = 0, 1
                for w in range(1, len(words)):
                    depth += {"<": 1, ">": -1, ">>": -2}.get(toks[words[w]].text, 0)
                    if depth <= 0:
                        break
                words = words[w + 1:]
            return_type = " ".join(toks[w].text for w in words
                                   if w not in self.excluded
                                   and toks[w].text not in DECL_SPECIFIERS)
            if any(toks[w].text == "noreturn" for w in words):
                return_type = "noreturn"
        self.functions[k] = (name, return_type)
        return "function"


def parse_integer(text):
    """(value, base, prefix, suffix) of an integer literal; None for anything else."""
    m = INTEGER.fullmatch(text)
    if not m:
        return None
    digits, suffix = m.group(1).replace("'", ""), m.group(2)
    if digits[:2] in ("0x", "0X"):
        base, prefix = 16, digits[:2]
    elif digits[:2] in ("0b", "0B"):
        base, prefix = 2, digits[:2]
    elif len(digits) > 1 and digits[0] == "0":
        base, prefix = 8, "0"
    else:
        base, prefix = 10, ""
    return int(digits[len(prefix):], base), base, prefix, suffix


def integer_text(parsed, value):
    """The literal `parsed` with another value, in its base and with its suffix."""
    _, base, prefix, suffix = parsed
    if value < 0:
        return None
    return prefix + format(value, {16: "x", 2: "b", 8: "o", 10: "d"}[base]) + suffix


STRING_UNIT = re.compile(r"\\(?:x[0-9a-fA-F]+|[0-7]{1,3}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)|.",
                         re.S)


def altered_string(literal):
    """The literal without its last character (or escape); an empty one gets a '~'."""
    quote = literal.index('"')
    body = literal[quote + 1:-1]
    units = STRING_UNIT.findall(body)
    body = "".join(units[:-1]) if units else "~"
    return literal[:quote + 1] + body + '"'


class Generator:
    """The rules over one file: each yields (start, end, new text, rule) changes."""

    def __init__(self, text):
        self.src = Source(text)
        self.t = self.src.tokens

    def usable(self, i):
        return i not in self.src.excluded

    def changes(self):
        out = []
        for rule in (self.comparisons, self.numbers, self.logic, self.statements,
                     self.arguments, self.flags, self.strings, self.early_returns):
            out.extend(rule())
        order = {r: n for n, r in enumerate(RULES)}
        out.sort(key=lambda c: (c[0], order[c[3]], c[1], c[2]))
        return out

    def comparisons(self):
        src = self.src
        for i, t in enumerate(self.t):
            if t.kind != "punct" or t.text not in COMPARISONS or not self.usable(i):
                continue
            if t.text in ("<", ">") and not src.spaced(t):
                continue
            yield t.start, t.end, FLIPPED[t.text], "comparison-flip"
            if t.text in LOOSENED:
                yield t.start, t.end, LOOSENED[t.text], "comparison-loosen"

    def is_comparison(self, i):
        return 0 <= i < len(self.t) and self.t[i].kind == "punct" and \
            self.t[i].text in COMPARISONS and (self.t[i].text not in ("<", ">") or
                                               self.src.spaced(self.t[i]))

    def numbers(self):
        toks = self.t
        for i, t in enumerate(toks):
            if not self.usable(i):
                continue
            if t.kind == "ident" and t.text in ("true", "false"):
                yield t.start, t.end, "false" if t.text == "true" else "true", "constant"
                continue
            if t.kind == "char":
                m = re.fullmatch(r"'([ -~])'", t.text)
                if m and m.group(1) not in "'\\" and chr(ord(m.group(1)) + 1) not in "'\\":
                    yield t.start, t.end, f"'{chr(ord(m.group(1)) + 1)}'", "constant"
                continue
            parsed = parse_integer(t.text) if t.kind == "number" else None
            if parsed is None or self.array_bound(i):
                continue
            prev = toks[i - 1].text if i > 0 else ""
            nxt = toks[i + 1].text if i + 1 < len(toks) else ""
            binary_before = prev in ("+", "-") and i > 1 and (
                toks[i - 2].kind in ("ident", "number") or toks[i - 2].text in (")", "]"))
            if self.is_comparison(i - 1) or self.is_comparison(i + 1) or binary_before or \
                    prev in ("+=", "-=") or nxt in ("+", "-"):
                for delta in (1, -1):
                    new = integer_text(parsed, parsed[0] + delta)
                    if new is not None:
                        yield t.start, t.end, new, "boundary"
            else:
                yield t.start, t.end, integer_text(parsed, 0 if parsed[0] else 1), "constant"

    def array_bound(self, i):
        """`char buf[64]`, `(&buf)[64]`: a declared size, which another value rarely lets
        build or keeps defined."""
        toks = self.t
        if not (0 < i < len(toks) - 1 and toks[i - 1].text == "[" and toks[i + 1].text == "]"):
            return False
        name = i - 2
        if name < 0 or toks[name].text == ")":
            return True
        if toks[name].kind != "ident":
            return False
        before = toks[name - 1] if name > 0 else None
        return not self.src.in_code[i] or (before is not None and before.text not in CONTROL and
                                           (before.kind == "ident" or before.text in "*&>"))

    def operand(self, i, step, stops):
        """The last token of the operand next to the operator at `i`, going `step`."""
        toks, match = self.t, self.src.match
        j = i + step
        closers, openers = (")]}", "([{") if step < 0 else ("([{", ")]}")
        last = None
        while 0 <= j < len(toks):
            t = toks[j]
            if t.kind == "punct" and t.text in closers and j in match:
                last = j = match[j]
            elif t.kind == "punct" and t.text in openers:
                break
            elif t.text in stops:
                break
            else:
                last = j
            j += step
        return last

    def logic(self):
        toks, src = self.t, self.src
        base_stops = {",", ";", "?", ":", "=", "return", "+=", "-=", "|=", "&=", "<<", "{", "}",
                      "co_return", "throw"}
        for i, t in enumerate(toks):
            if t.kind != "punct" or not self.usable(i):
                continue
            if t.text in ("&&", "||") and src.spaced(t):
                stops = base_stops | ({"&&", "||"} if t.text == "&&" else {"||"})
                left, right = self.operand(i, -1, stops), self.operand(i, 1, stops)
                if left is None or right is None:
                    continue
                # a && b -> b, and a && b -> a
                yield toks[left].start, toks[i + 1].start, "", "operand-drop"
                yield toks[i - 1].end, toks[right].end, "", "operand-drop"
            elif t.text == "!" and i + 1 < len(toks) and toks[i + 1].text != "!" and \
                    src.prev(i) != "!":
                yield t.start, t.end, "", "negation-drop"

    def statements(self):
        """Simple statements on lines of their own, in blocks of code: not declarations, not
        returns of a value (the function would end without one), not throws."""
        toks, src, text = self.t, self.src, self.src.text
        for s, t in enumerate(toks):
            if src.inner[s] not in ("code", "function") or not self.usable(s):
                continue
            if src.prev(s) not in (";", "{", "}", ":"):
                continue
            if src.prev(s) == ":" and not self.after_case_label(s - 1):
                continue
            if not (t.kind == "ident" or t.text in ("++", "--", "*", "::", "(")):
                continue
            if t.text in NO_STATEMENT_DROP:
                if not (t.text == "return" and s + 1 < len(toks) and toks[s + 1].text == ";"):
                    continue
            e, braced = s, False
            while e < len(toks) and toks[e].text != ";":
                if toks[e].kind == "punct" and toks[e].text in "([" and e in src.match:
                    e = src.match[e]
                elif toks[e].text == "{" or toks[e].text == "}":
                    braced = True
                    break
                e += 1
            if braced or e >= len(toks) or self.declaration(s, e):
                continue
            if e + 1 < len(toks) and toks[e + 1].text == "else":
                continue
            line_start = text.rfind("\n", 0, t.start) + 1
            line_end = text.find("\n", toks[e].end)
            line_end = len(text) if line_end < 0 else line_end
            if text[line_start:t.start].strip() or re.sub(r"//.*", "",
                                                          text[toks[e].end:line_end]).strip():
                continue
            yield line_start, min(line_end + 1, len(text)), "", "statement-drop"

    def after_case_label(self, colon):
        j = colon - 1
        while j >= 0 and self.t[j].text not in (";", "{", "}"):
            j -= 1
        return j + 1 < colon and self.t[j + 1].text in ("case", "default")

    def declaration(self, s, e):
        """Whether tokens s..e read as `Type name ...;`."""
        toks, i = self.t, s
        if toks[i].text == "auto":
            return True
        if toks[i].text == "::":
            i += 1
        while i < e and toks[i].kind == "ident" and toks[i + 1].text == "::":
            i += 2
        if i >= e or toks[i].kind != "ident" or toks[i].text in CONTROL | {"break", "continue"}:
            return False
        i += 1
        if toks[i].text == "<":
            depth = 0
            while i < e:
                depth += {"<": 1, ">": -1, ">>": -2}.get(toks[i].text, 0)
                i += 1
                if depth <= 0:
                    break
        while i < e and toks[i].text in ("*", "&", "&&", "const"):
            i += 1
        return i < e and toks[i].kind == "ident"

    def arguments(self):
        toks, src = self.t, self.src
        for p, t in enumerate(toks):
            if t.text != "(" or t.kind != "punct" or p not in src.match or not src.in_code[p] \
                    or not self.usable(p) or p == 0:
                continue
            callee = toks[p - 1]
            if not (callee.kind == "ident" and callee.text not in CONTROL or callee.text == ">"):
                continue
            if callee.text in SYMMETRIC_CALLS or callee.end != t.start:
                continue
            close = src.match[p]
            args, first, j = [], p + 1, p + 1
            template_like = False
            while j <= close:
                x = toks[j]
                if j == close or x.text == ",":
                    if j > first:
                        args.append((first, j - 1))
                    first = j + 1
                elif x.kind == "punct" and x.text in "([{" and j in src.match:
                    j = src.match[j]
                elif x.text in ("<", ">", ">>") and not src.spaced(x):
                    template_like = True
                j += 1
            if template_like or len(args) < 2:
                continue
            for (a0, a1), (b0, b1) in zip(args, args[1:]):
                a_text = src.text[toks[a0].start:toks[a1].end]
                b_text = src.text[toks[b0].start:toks[b1].end]
                # a lambda or braced list in either place rarely builds when moved
                if a_text == b_text or "{" in (toks[x].text for x in range(a0, b1 + 1)):
                    continue
                gap = src.text[toks[a1].end:toks[b0].start]
                yield toks[a0].start, toks[b1].end, b_text + gap + a_text, "argument-swap"

    def flags(self):
        """`A | B`: a bit flag dropped, where both sides are names or numbers."""
        toks, src = self.t, self.src

        def simple(i, step):
            j, last = i + step, None
            while 0 <= j < len(toks) and (toks[j].kind in ("ident", "number") or
                                           toks[j].text == "::"):
                last, j = j, j + step
            if last is None or not (0 <= j < len(toks)):
                return None
            edge = toks[j].text
            fine = ("(", "=", ",", "|", "return", "{") if step < 0 else (")", ";", ",", "|", "}")
            return last if edge in fine else None

        for i, t in enumerate(toks):
            if t.text != "|" or t.kind != "punct" or not src.spaced(t) or not self.usable(i):
                continue
            left, right = simple(i, -1), simple(i, 1)
            if left is None or right is None:
                continue
            yield toks[i - 1].end, toks[right].end, "", "flag-drop"
            yield toks[left].start, toks[i + 1].start, "", "flag-drop"

    def strings(self):
        for i, t in enumerate(self.t):
            if t.kind == "string" and self.usable(i):
                yield t.start, t.end, altered_string(t.text), "string"

    def early_returns(self):
        src = self.src
        for k, (name, return_type) in src.functions.items():
            close = src.match.get(k)
            if close is None or close == k + 1 or name == "main" or return_type == "noreturn":
                continue
            words = return_type.split()
            if not words or words[-1] == "void" or name.startswith("~"):
                returns = ["return;"]
            elif words[-1] in ("&", "&&") or "auto" in words or words[-1] == "decltype":
                continue
            elif words == ["bool"]:
                returns = ["return true;", "return false;"]
            else:
                returns = ["return {};"]
            brace = self.t[k]
            for r in returns:
                yield brace.start, brace.end, "{ " + r, "early-return"


def normalized(text):
    return " ".join(text.split())


def edit_key(path, rule, original, replacement):
    """Stable across line moves: the file, the rule and the texts, not the line number."""
    data = "\0".join((path, rule, normalized(original), normalized(replacement)))
    return hashlib.sha1(data.encode()).hexdigest()[:12]


def edits_for_source(path, text):
    """Every generated edit of one file, in file order, each a snippet found once in it."""
    offsets = [0] + [m.end() for m in re.finditer("\n", text)]
    if offsets[-1] != len(text):
        offsets.append(len(text))

    def line_of(pos):
        lo, hi = 0, len(offsets) - 1
        while lo < hi - 1:
            mid = (lo + hi) // 2
            if offsets[mid] <= pos:
                lo = mid
            else:
                hi = mid
        return lo

    edits, seen = [], set()
    for start, end, new, rule in Generator(text).changes():
        first = line_of(start)
        last = line_of(max(end - 1, start)) + 1
        before = text[offsets[first]:offsets[last]]
        after = text[offsets[first]:start] + new + text[end:offsets[last]]
        if before == after:
            continue
        a, b = first, last
        grow_up = True
        while text.count(text[offsets[a]:offsets[b]]) != 1:
            if (grow_up and a > 0) or b == len(offsets) - 1:
                a -= 1
            else:
                b += 1
            grow_up = not grow_up
            if a < 0:
                break
        if a < 0:
            continue
        original = text[offsets[a]:offsets[b]]
        replacement = text[offsets[a]:offsets[first]] + after + text[offsets[last]:offsets[b]]
        if (original, replacement) in seen:
            continue
        seen.add((original, replacement))
        key = edit_key(path, rule, original, replacement)
        edits.append(Edit(0, path, f"{rule} {key}", original, replacement, "", key=key,
                          line=first + 1, rule=rule, before=before, after=after))
    return edits


def source_files(folders):
    found = []
    for folder in folders:
        top = os.path.join(ROOT, folder)
        if os.path.isfile(top):
            found.append(folder)
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in filenames:
                if name.endswith(SOURCE_SUFFIXES):
                    found.append(os.path.relpath(os.path.join(dirpath, name), ROOT))
    return sorted(set(found))


def changed_files(ref):
    """Files changed since the common ancestor of REF and HEAD, uncommitted ones included."""
    status, base = run(["git", "merge-base", ref, "HEAD"])
    if status != 0:
        sys.exit(f"--changed-since {ref}: {base.strip()}")
    status, out = run(["git", "diff", "--name-only", "--diff-filter=ACMR", base.strip()])
    status2, untracked = run(["git", "ls-files", "--others", "--exclude-standard"])
    if status != 0 or status2 != 0:
        sys.exit(out + untracked)
    return sorted(set(out.split()) | set(untracked.split()))


def in_folders(path, folders):
    return any(path == f or path.startswith(f.rstrip("/") + "/") for f in folders)


def source_text(path):
    """The file's text, or "" when there is none; while a run has its edit in place, the
    backup's."""
    full = os.path.join(ROOT, path)
    for name in (full + ".mutate-backup", full):
        if os.path.exists(name):
            with open(name, encoding="utf-8") as f:
                return f.read()
    return ""


def generated_edits(files):
    edits = []
    for path in files:
        edits.extend(edits_for_source(path, source_text(path)))
    return edits


def sample(edits, size, seed):
    """`size` edits chosen at random by `seed`, in file order, numbered from 1."""
    chosen = edits
    if size is not None and size < len(edits):
        picked = sorted(random.Random(seed).sample(range(len(edits)), size))
        chosen = [edits[i] for i in picked]
    for n, e in enumerate(chosen, 1):
        e.number = n
    return chosen


def read_judgements(path=JUDGEMENTS):
    """Generated edits judged equivalent: blocks of '@ key path | rule', the '-' and '+'
    lines of the edit (for the reader) and '= equivalent: reason'. Returns key -> (path,
    reason)."""
    judged, key, where = {}, None, None
    if not os.path.exists(path):
        return judged
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("@ "):
                head = line[2:].partition(" | ")[0].split()
                if len(head) != 2:
                    sys.exit(f"{path}:{number}: a judgement starts with '@ key path | rule'")
                key, where = head
            elif line.startswith("= "):
                reason = line[2:].removeprefix("equivalent:").strip()
                if key is None or not reason:
                    sys.exit(f"{path}:{number}: '= equivalent: reason' after an '@' line")
                judged[key] = (where, reason)
                key = None
            elif not line.startswith(("-", "+")):
                sys.exit(f"{path}:{number}: unknown line")
    return judged


def judgement_block(e, reason):
    lines = [f"@ {e.key} {e.path} | {e.rule}"]
    lines += ["- " + x for x in e.before.rstrip("\n").split("\n")]
    lines += ["+ " + x for x in e.after.rstrip("\n").split("\n")] if e.after.strip() else ["+"]
    lines.append(f"= equivalent: {reason}")
    return "\n".join(lines) + "\n"


# ---- running ---------------------------------------------------------------------------------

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


def tree_lock():
    """The lock of the run that edits this tree's sources; None while another run holds it."""
    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    f = open(os.path.join(ROOT, "build", "mutate.lock"), "w")
    try:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        f.close()
        return None
    return f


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
    found = re.findall(r"^\s*\d+ - (\S+)(?:\s+#.*?)? \((Failed|Timeout|SEGFAULT|Subprocess aborted|"
                       r"Exception|Child aborted|Not Run)[^)]*\)", output, re.M)
    # A timeout on a busy machine may be no kill: it is named.
    return [name if kind == "Failed" else f"{name} ({kind})" for name, kind in found]


class Killers:
    """The tests that killed each edit, kept in the build folder across runs. A run tries an
    edit first on its own killers, or on those of the latest kills in its file, and only an
    edit those miss meets the whole suite: a kill by some tests is a kill by all of them."""

    def __init__(self, path):
        self.path = path
        self.known = {}  # edit -> its killers
        self.by_file = {}  # file -> the killers of its kills, latest first
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    ident, *tests = line.rstrip("\n").split("\t")
                    if tests:
                        self.known[ident] = tests

    @staticmethod
    def ident(e):
        return e.key or f"{e.path}: {e.description}"

    def likely(self, e, most=4):
        found = list(self.known.get(self.ident(e), []))
        for t in self.by_file.get(e.path, []):
            if t not in found:
                found.append(t)
        return found[:most]

    def record(self, e, tests):
        # A timeout may be the machine's doing: only plain failures are tried first again.
        tests = [t for t in tests if not t.endswith(")")]
        if not tests:
            return
        self.known[self.ident(e)] = tests
        latest = self.by_file.setdefault(e.path, [])
        latest[:0] = [t for t in tests if t not in latest]
        with open(self.path + ".new", "w", encoding="utf-8") as f:
            for ident, names in sorted(self.known.items()):
                f.write("\t".join([ident] + names) + "\n")
        os.replace(self.path + ".new", self.path)


def only_tests(names):
    """A ctest -R pattern for exactly these tests (a parameterized one has its parameter after
    its name, behind a space)."""
    return "^(" + "|".join(re.sub(r"([.^$*+?()\[\]\\|])", r"\\\1", n) for n in names) + ")( |$)"


def cheapest_first(listing, costs, shares=(0.1, 0.4)):
    """The numbers of the tests `listing` (ctest -N's output) names, cheapest first by `costs`
    (CTestCostData.txt: NAME RUNS SECONDS), as groups that take about these shares of the time
    of the tests of known cost, then the rest, tests of unknown cost last. Run group after
    group, a kill by a quick test shows before the slow ones have run."""
    seconds = {}
    for line in costs.splitlines():
        if line.startswith("---"):
            break  # what follows names the tests that failed last
        fields = line.split()
        if len(fields) == 3 and fields[1].isdigit() and int(fields[1]) > 0:
            seconds[fields[0]] = float(fields[2])
    tests = [(int(n), name) for n, name in re.findall(r"Test\s+#(\d+): (\S+)", listing)]
    known = sorted((seconds[name], n) for n, name in tests if name in seconds)
    total = sum(cost for cost, _ in known)
    groups, group, spent = [], [], 0.0
    bounds = [share * total for share in shares]
    for cost, n in known:
        while bounds and group and spent + cost > bounds[0]:
            groups.append(group)
            group = []
            bounds.pop(0)
        group.append(n)
        spent += cost
    group += [n for n, name in tests if name not in seconds]
    return [g for g in groups + [group] if g]


def occurrences(e):
    """How often the edit's original text is in its file (1 when the edit applies)."""
    return source_text(e.path).count(e.original)


def selected(edits, picks, grep):
    chosen, keys = set(), set()
    for p in picks:
        if re.fullmatch(r"[0-9a-f]{12}", p):
            keys.add(p)  # a generated edit's key
            continue
        first, _, last = p.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return [e for e in edits
            if (not (chosen or keys) or e.number in chosen or e.key in keys)
            and (not grep or grep in e.path or grep in e.description)]


def outcome(tested, equivalent, by_time=False):
    """The verdict and its note from the test run's ('killed' or 'survived', detail), the
    recorded reason an edit is equivalent, and whether only timeouts killed it."""
    verdict, detail = tested
    if verdict == "survived" and equivalent:
        return "equivalent", f" ({equivalent})"
    if verdict == "killed" and equivalent:
        if by_time:
            return verdict, detail + " -- marked equivalent: run it again on a quieter machine"
        return verdict, detail + " -- marked equivalent, yet killed: drop the mark"
    return verdict, detail


def generated_selection(args):
    # A change may touch any program; without one, the libraries.
    folders = [os.path.normpath(f) for f in args.under] or \
        list(SOURCE_FOLDERS if args.changed_since else DEFAULT_FOLDERS)
    for f in folders:
        if not os.path.exists(os.path.join(ROOT, f)):
            sys.exit(f"--under {f}: no such file or folder")
    files = [f for f in source_files(folders) if in_folders(f, SOURCE_FOLDERS)]
    if args.changed_since:
        changed = set(changed_files(args.changed_since))
        files = [f for f in files if f in changed]
    return files


def judge(args):
    """Appends the generated edit `key` to the judgements with the reason."""
    key, reason = args.judge
    judged = read_judgements()
    if key in judged:
        sys.exit(f"{key} is recorded already ({judged[key][1]})")
    files = generated_selection(args) if args.under or args.changed_since \
        else source_files(SOURCE_FOLDERS)
    found = [e for e in generated_edits(files) if e.key == key]
    if not found:
        sys.exit(f"no generated edit has the key {key}")
    block = judgement_block(found[0], reason)
    with open(JUDGEMENTS, "a", encoding="utf-8") as f:
        f.write("\n" + block)
    print(block, end="")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("picks", nargs="*",
                        help="edit numbers, ranges (a-b) or keys of generated edits")
    parser.add_argument("--edits", default=os.path.join(ROOT, "tools", "mutations.txt"),
                        help="the hand-written list")
    parser.add_argument("--build-dir", default="build/mutate")
    parser.add_argument("--jobs", type=int, default=2, help="build and test jobs")
    parser.add_argument("--grep", default="")
    # Only for tests without a timeout of their own: the shell completion tests, which start
    # real shells and take several seconds on a busy machine.
    parser.add_argument("--timeout", type=int, default=30, help="seconds per test")
    # A test that only ran out of time on a busy machine is no kill; one that hangs with the
    # edit runs out of time again.
    parser.add_argument("--timeout-runs", type=int, default=2,
                        help="runs of a test that times out before it counts as failed")
    parser.add_argument("--tests", default="", help="only the tests matching this regex (ctest -R)")
    # A kill found without some tests is a kill with all of them; only survivors need the
    # whole suite again. Saves the real shells' minute on edits far from the completions.
    parser.add_argument("--skip-tests", default="", help="leave out the tests matching this regex (ctest -E)")
    parser.add_argument("--check", action="store_true",
                        help="only say which edits are stale (with --generate: which "
                             "judgements match no edit); build and run nothing")
    parser.add_argument("--list", action="store_true",
                        help="print the chosen edits; build and run nothing")
    gen = parser.add_argument_group("generated edits")
    gen.add_argument("--generate", action="store_true",
                     help="edits made from rules over the C++ sources instead of the list")
    gen.add_argument("--under", action="append", default=[], metavar="FOLDER",
                     help="only files under this folder or this file (repeatable; default: "
                          + " and ".join(DEFAULT_FOLDERS) + ", with --changed-since also "
                          "tools)")
    gen.add_argument("--changed-since", metavar="REF",
                     help="only files changed since the common ancestor of REF and HEAD")
    gen.add_argument("--sample", type=int, metavar="N", help="N edits chosen at random")
    gen.add_argument("--seed", type=int, help="the sample's seed (default: a new one, printed)")
    gen.add_argument("--judge", nargs=2, metavar=("KEY", "REASON"),
                     help="record the generated edit KEY as equivalent, with the reason")
    args = parser.parse_args()

    # A backup beside a source is a dead run's edit only while no run holds the lock.
    lock = tree_lock()
    if lock is None and not (args.list or args.check or args.judge):
        sys.exit("another mutation run is editing this tree: wait for it or stop it")
    if lock is not None:
        restore_backups(sorted(set(source_files(SOURCE_FOLDERS))))
    if args.judge:
        return judge(args)
    if args.generate:
        files = generated_selection(args)
        edits = generated_edits(files)
        total = len(edits)
        judged = read_judgements()
        if args.check:
            everywhere = {e.key for e in generated_edits(source_files(SOURCE_FOLDERS))}
            stale = {k: v for k, v in judged.items() if k not in everywhere}
            for key, (path, reason) in sorted(stale.items(), key=lambda kv: kv[1]):
                print(f"{key} {path}: stale judgement (no such edit any more): {reason}")
            print(f"{len(judged) - len(stale)} of {len(judged)} judgements match an edit, "
                  f"{len(stale)} stale")
            return 1 if stale else 0
        seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 10**6)
        for e in edits:
            if e.key in judged:
                e.equivalent = judged[e.key][1]
        edits = sample(edits, args.sample, seed)
        where = ", ".join(args.under or (SOURCE_FOLDERS if args.changed_since
                                         else DEFAULT_FOLDERS)) + \
            (f", changed since {args.changed_since}" if args.changed_since else "")
        print(f"{total} edits generated over {len(files)} files ({where}); "
              + (f"{len(edits)} chosen with --seed {seed}" if args.sample else "all of them"),
              flush=True)
    else:
        edits = read_edits(args.edits)
        if lock is not None:
            restore_backups(sorted({e.path for e in edits}))
    chosen = selected(edits, args.picks, args.grep)
    if args.list:
        for e in chosen:
            note = f" [equivalent: {e.equivalent}]" if e.equivalent else ""
            print(e.label() + note)
            for line in e.diff():
                print(line)
        return 0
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
    make = ["cmake", "--build", build, "-j", str(args.jobs)]
    ctest_common = ["ctest", "--test-dir", build, f"-j{args.jobs}", "--stop-on-failure",
                    "--timeout", str(args.timeout), "--repeat", f"after-timeout:{args.timeout_runs}"]
    ctest_base = ctest_common + (["-E", args.skip_tests] if args.skip_tests else [])
    ctest = ctest_base + (["-R", args.tests] if args.tests else [])
    killers = Killers(os.path.join(ROOT, build, "mutate-killers.txt"))
    status, out = run(make)
    if status != 0:
        sys.exit("the unchanged tree does not build:\n" + out)
    status, out = run(ctest)
    if status != 0:
        sys.exit("the unchanged tree fails its tests:\n" + out)
    # The run just made gave each test its cost.
    cost_path = os.path.join(ROOT, build, "Testing", "Temporary", "CTestCostData.txt")
    _, listing = run(["ctest", "--test-dir", build, "-N"] + ctest[len(ctest_common):])
    costs = ""
    if os.path.exists(cost_path):
        with open(cost_path, encoding="utf-8") as f:
            costs = f.read()
    groups = [ctest_common + ["-I", "0,0,0," + ",".join(map(str, g))]
              for g in cheapest_first(listing, costs)] or [ctest]

    counts = {"killed": 0, "survived": 0, "equivalent": 0, "stale": 0, "unbuildable": 0}
    survivors, timed_out = [], []
    started = time.monotonic()
    try:
        for e in chosen:
            source_path = os.path.join(ROOT, e.path)
            source = open(source_path, encoding="utf-8").read() if os.path.exists(source_path) else ""
            found = source.count(e.original)
            label = e.label()
            if found != 1:
                counts["stale"] += 1
                print(f"{label}: stale ({'not found' if found == 0 else f'found {found} times'})",
                      flush=True)
                continue
            edit_started = time.monotonic()
            with Applied(e.path, source.replace(e.original, e.replacement, 1)):
                status, out = run(make, timeout=600)
                if status != 0:
                    verdict, detail = "unbuildable", ""
                else:
                    first = [] if args.tests else killers.likely(e)
                    status, out = run(ctest_base + ["-R", only_tests(first)], timeout=900) \
                        if first else (0, "")
                    for group in groups:
                        if status != 0:
                            break
                        status, out = run(group, timeout=900)
                    failing = failed_tests(out)
                    if status != 0:
                        killers.record(e, failing)
                    by_time = bool(failing) and all(f.endswith("(Timeout)") for f in failing)
                    if status != 0:
                        tested = "killed", " by " + (", ".join(failing[:3]) or "ctest")
                    else:
                        tested = "survived", ""
                    verdict, detail = outcome(tested, e.equivalent, by_time)
                    if verdict == "killed" and by_time:
                        timed_out.append(e)
            counts[verdict] += 1
            if verdict == "survived":
                survivors.append(e)
            print(f"{label}: {verdict}{detail} [{time.monotonic() - edit_started:.0f} s]",
                  flush=True)
            for line in e.diff():
                print(line, flush=True)
    except KeyboardInterrupt:
        print("interrupted; the edit in place was undone")
    finally:
        run(make)  # leave the build matching the sources

    counted = counts["killed"] + counts["survived"]
    rate = 100.0 * counts["killed"] / counted if counted else 0.0
    minutes = (time.monotonic() - started) / 60
    print(f"\n{counts['killed']} killed, {counts['survived']} survived, "
          f"{counts['equivalent']} equivalent, {counts['unbuildable']} unbuildable, "
          f"{counts['stale']} stale, in {minutes:.1f} min")
    print(f"killed: {counts['killed']}/{counted} non-equivalent edits = {rate:.1f} %")
    if timed_out:
        print(f"{len(timed_out)} of the kills only by a timeout, which a busy machine can cause: "
              "run them again (" + " ".join(e.key or str(e.number) for e in timed_out) + ")")
    for e in survivors:
        print("survivor: " + e.label().strip())
        for line in e.diff():
            print(line)
    return 0 if not survivors else 1


if __name__ == "__main__":
    sys.exit(main())
