#!/usr/bin/env python3
"""The edit generator of tools/mutate.py on small C++ texts."""

import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mutate  # noqa: E402


def generate(text, path="x.cpp"):
    return mutate.edits_for_source(path, text)


def applied(text, e):
    assert text.count(e.original) == 1, e
    return text.replace(e.original, e.replacement, 1)


def results(text, rule):
    """The whole text after each edit of `rule`."""
    return {applied(text, e) for e in generate(text) if e.rule == rule}


class GeneratorTest(unittest.TestCase):
    def test_comparisons_only_in_code(self):
        text = ("#if A > B\n"
                "// a < b in a comment\n"
                "static_assert(N > 0);\n"
                "std::vector<int> v;\n"
                "bool f(int a, int b) {\n"
                "  const char* s = \"a < b\";\n"
                "  return a < b;\n"
                "}\n")
        flipped = results(text, "comparison-flip")
        self.assertEqual(flipped, {text.replace("return a < b", "return a > b")})
        self.assertEqual(results(text, "comparison-loosen"),
                         {text.replace("return a < b", "return a <= b")})

    def test_each_edit_unique_and_applies(self):
        text = ("void f(int x) {\n  if (x == 0) return;\n  g();\n}\n"
                "void h(int x) {\n  if (x == 0) return;\n  k();\n}\n")
        edits = generate(text)
        self.assertTrue(edits)
        for e in edits:
            self.assertEqual(text.count(e.original), 1, e)
            self.assertNotEqual(applied(text, e), text)
        keys = [e.key for e in edits]
        self.assertEqual(len(keys), len(set(keys)))

    def test_key_survives_line_moves(self):
        body = "int f(int n) {\n  if (n > 2) n = 0;\n  return n;\n}\n"
        moved = "int g() {\n  return 1;\n}\n\n" + body
        before = {(e.rule, e.after) for e in generate(body)}
        keys = {e.key for e in generate(body)}
        moved_keys = {e.key for e in generate(moved) if (e.rule, e.after) in before}
        self.assertEqual(keys, moved_keys)
        self.assertNotEqual(keys, {e.key for e in generate(body, "y.cpp")})

    def test_statement_drop(self):
        text = ("void f(std::vector<int>& v, int x) {\n"
                "  std::size_t n = v.size();\n"
                "  v.push_back(x);\n"
                "  for (int i : v) {\n"
                "    if (i < 0) break;\n"
                "    use(i);\n"
                "  }\n"
                "}\n"
                "int g() {\n  return 1;\n}\n")
        dropped = {e.before.strip() for e in generate(text) if e.rule == "statement-drop"}
        self.assertEqual(dropped, {"v.push_back(x);", "if (i < 0) break;", "use(i);"})

    def test_early_return_fits_the_type(self):
        text = ("void a(int x) {\n  use(x);\n}\n"
                "bool b(int x) {\n  return x > 1;\n}\n"
                "std::string c() {\n  return \"c\";\n}\n"
                "int& d(int& x) {\n  return x;\n}\n"
                "auto l = [](int x) {\n  return x;\n};\n"
                "Foo::Foo(int x) : x_(x) {\n  use(x);\n}\n")
        inserted = sorted(e.after.strip() for e in generate(text) if e.rule == "early-return")
        self.assertEqual(inserted, [
            "Foo::Foo(int x) : x_(x) { return;", "bool b(int x) { return false;",
            "bool b(int x) { return true;", "std::string c() { return {};",
            "void a(int x) { return;"])

    def test_operand_and_argument_rules(self):
        text = ("bool f(int a, int b) {\n  if (a > 0 && b > 0 || a == b) g(a, b);\n"
                "  return std::max(a, b) > 0;\n}\n")
        lines = {e.after.strip() for e in generate(text)
                 if e.rule in ("operand-drop", "argument-swap")}
        self.assertEqual(lines, {
            "if (b > 0 || a == b) g(a, b);", "if (a > 0 || a == b) g(a, b);",
            "if (a == b) g(a, b);", "if (a > 0 && b > 0) g(a, b);",
            "if (a > 0 && b > 0 || a == b) g(b, a);"})

    def test_literals(self):
        text = ("int f(int n) {\n  if (n < 2) return 0x10;\n"
                "  put(\"ab\\n\", '-', \"\", true);\n  return n;\n}\n")
        after = {e.after.strip() for e in generate(text)
                 if e.rule in ("boundary", "constant", "string")}
        self.assertEqual(after, {
            "if (n < 3) return 0x10;", "if (n < 1) return 0x10;", "if (n < 2) return 0x0;",
            "put(\"ab\", '-', \"\", true);", "put(\"ab\\n\", '.', \"\", true);",
            "put(\"ab\\n\", '-', \"~\", true);", "put(\"ab\\n\", '-', \"\", false);"})

    def test_sample_repeats_with_its_seed(self):
        text = "".join(f"int f{i}(int n) {{\n  return n < {i} ? n + {i} : g(n, {i});\n}}\n"
                       for i in range(30))
        edits = generate(text)
        first = [e.key for e in mutate.sample(generate(text), 20, 5)]
        self.assertEqual(first, [e.key for e in mutate.sample(generate(text), 20, 5)])
        self.assertEqual(len(set(first)), 20)
        self.assertLess(len(first), len(edits))
        self.assertEqual(first, [e.key for e in edits if e.key in first])  # in file order

    def test_judgement_makes_a_survivor_equivalent(self):
        text = "int f(int n) {\n  return n + 1;\n}\n"
        e = next(e for e in generate(text) if e.rule == "boundary")
        with tempfile.TemporaryDirectory() as d:
            ledger = os.path.join(d, "judgements.txt")
            with open(ledger, "w", encoding="utf-8") as f:
                f.write("# note\n" + mutate.judgement_block(e, "the value is never read"))
            judged = mutate.read_judgements(ledger)
        self.assertEqual(judged, {e.key: ("x.cpp", "the value is never read")})
        reason = judged[e.key][1]
        self.assertEqual(mutate.outcome(("survived", ""), reason),
                         ("equivalent", " (the value is never read)"))
        self.assertIn("drop the mark", mutate.outcome(("killed", " by t"), reason)[1])
        self.assertNotIn("drop the mark", mutate.outcome(("killed", " by t"), reason, True)[1])
        self.assertEqual(mutate.outcome(("survived", ""), ""), ("survived", ""))


class KillersTest(unittest.TestCase):
    def test_own_killers_then_the_files_and_they_persist(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "killers.txt")
            one = mutate.Edit(1, "a.cpp", "one", "x", "y", "")
            two = mutate.Edit(2, "a.cpp", "two", "x", "y", "")
            other = mutate.Edit(3, "b.cpp", "three", "x", "y", "")
            k = mutate.Killers(path)
            self.assertEqual(k.likely(one), [])
            k.record(one, ["Suite.Fast", "Suite.Slow (Timeout)"])
            k.record(other, ["Suite.Other"])
            self.assertEqual(k.likely(one), ["Suite.Fast"])  # a timeout is not tried first
            self.assertEqual(k.likely(two), ["Suite.Fast"])  # the file's latest kill
            k.record(two, ["Suite.Two"])
            self.assertEqual(k.likely(one), ["Suite.Fast", "Suite.Two"])
            again = mutate.Killers(path)
            self.assertEqual(again.likely(one), ["Suite.Fast"])
            self.assertEqual(again.likely(other), ["Suite.Other"])

    def test_cheap_tests_come_first_in_groups(self):
        listing = ("Test project /x\n  Test  #1: slow\n  Test  #2: quick\n  Test  #3: P/T.row"
                   "  # GetParam() = row\n  Test  #4: middling\n  Test  #5: quicker\n")
        # The cost file: a parameterized test never gets a cost; after "---", the failures.
        costs = "slow 4 8.0\nquick 4 0.5\nP/T.row 0 0\nmiddling 2 1.5\nquicker 9 0.1\n---\nslow\n"
        self.assertEqual(mutate.cheapest_first(listing, costs), [[5, 2], [4], [1, 3]])
        self.assertEqual(mutate.cheapest_first(listing, ""), [[1, 2, 3, 4, 5]])
        self.assertEqual(mutate.cheapest_first("", costs), [])

    def test_pattern_names_whole_tests_only(self):
        pattern = mutate.only_tests(["P/Truth.Every/holes", "a.b"])
        for name, chosen in [("P/Truth.Every/holes  # GetParam() = holes", True),
                             ("P/Truth.Every/holes", True), ("a.b", True),
                             ("P/Truth.Every/holes_more", False), ("axb", False),
                             ("xa.b", False)]:
            self.assertEqual(bool(re.match(pattern, name)), chosen, name)


if __name__ == "__main__":
    unittest.main()
