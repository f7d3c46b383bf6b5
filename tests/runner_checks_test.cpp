// The checks of case bodies, called in this process: which hold, what the others say, and
// that each names the line of its own call.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/runtime_private.hpp"
#include "runner/checks.hpp"

namespace {

// Puts one table through one loop: a row holds a check as a closure, the line of its call and the
// message it should fail with, and abort_of turns the thrown CaseAbort into a value that the loop
// can compare. The texts expected of check_eq come from equality, so a row spells out only how the
// two operands are printed. Point and Opaque stand for user types that can and cannot be written
// to a stream.
struct Point {
  int x;
  int y;
  bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << '(' << p.x << ", " << p.y << ')';
}

/// Comparable, but not writable to a stream.
struct Opaque {
  // Its four bytes appear in the expected text "(a value of 4 bytes without operator<<)", so
  // another width here needs another text there.
  std::int32_t value;
  bool operator==(const Opaque&) const = default;
};

struct Row {
  const char* what;
  /// The line of the call (for a failure).
  std::uint32_t line;
  std::function<void()> call;
  /// The message of the failure, or none when the check holds.
  std::optional<std::string> message;
};

/// What `call` failed with: its message and position; none when it returned.
std::optional<runner::detail::CaseAbort> abort_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const runner::detail::CaseAbort& abort) {
    // Returned as a copy, because the exception object ends with the handler. Any other exception
    // type passes through to the test framework.
    return abort;
  }
  return std::nullopt;
}

// The extra space before "left" puts both values in the same column.
std::string equality(std::string_view left, std::string_view right) {
  return "assertion `left == right` failed\n  left: " + std::string(left) +
         "\n right: " + std::string(right);
}

TEST(RunnerChecks, HoldOrFailWithTheirValuesAtTheirOwnLine) {
  // Captured by reference, it reaches check_eq as an array in one row and, through the unary plus,
  // as a pointer in another.
  const char typed[] = {'a', 'b', 'c', '\0'};  // not the literal's storage
  const char* none = nullptr;
  const std::string opaque = "(a value of 4 bytes without operator<<)";
  // __LINE__ must stay on the same source line as the call in its lambda, since the two are
  // compared. Rows that hold carry 0, which is not looked at.
  const Row rows[] = {
      {"equal integers", 0, [] { runner::check_eq(2 + 2, 4); }, std::nullopt},
      {"unequal integers", __LINE__, [] { runner::check_eq(6, 7); }, equality("6", "7")},
      {"mixed signedness, equal", 0, [] { runner::check_eq(std::size_t{3}, 3); }, std::nullopt},
      {"-1 is not the largest unsigned", __LINE__, [] { runner::check_eq(-1, 4294967295u); },
       equality("-1", "4294967295")},
      {"text against a literal", 0, [] { runner::check_eq(std::string("a\"b"), "a\"b"); },
       std::nullopt},
      {"escaped texts", __LINE__, [] { runner::check_eq(std::string("t\t\"q\"\n"), "\x01\\"); },
       equality(R"("t\t\"q\"\n")", R"("\x01\\")")},
      {"C strings by their characters", 0, [&typed] { runner::check_eq(typed, "abc"); },
       std::nullopt},
      {"C strings that differ", __LINE__, [&typed] { runner::check_eq(+typed, "abd"); },
       equality(R"("abc")", R"("abd")")},
      {"a null C string", __LINE__, [&none] { runner::check_eq(none, "x"); },
       equality("nullptr", R"("x")")},
      {"characters", __LINE__, [] { runner::check_eq('a', '\''); }, equality("'a'", R"('\'')")},
      {"bools", __LINE__, [] { runner::check_eq(true, false); }, equality("true", "false")},
      {"bytes as numbers", __LINE__, [] { runner::check_eq(std::uint8_t{65}, std::uint8_t{66}); },
       equality("65", "66")},
      {"doubles, shortest", __LINE__, [] { runner::check_eq(0.1 + 0.2, 0.3); },
       equality("0.30000000000000004", "0.3")},
      {"floats", __LINE__, [] { runner::check_eq(1.5f, 2.25f); }, equality("1.5", "2.25")},
      {"a type with operator<<", __LINE__, [] { runner::check_eq(Point{1, 2}, Point{1, 3}); },
       equality("(1, 2)", "(1, 3)")},
      {"a type without operator<<", __LINE__, [] { runner::check_eq(Opaque{1}, Opaque{2}); },
       equality(opaque, opaque)},
      {"a check that holds", 0, [] { runner::check(1 < 2); }, std::nullopt},
      {"a check that fails", __LINE__, [] { runner::check(2 < 1); }, "assertion failed"},
      {"a check with its message", __LINE__, [] { runner::check(false, "the queue is drained"); },
       "assertion failed: the queue is drained"},
      {"fail", __LINE__, [] { runner::fail("no unit named 'parsec'"); }, "no unit named 'parsec'"},
  };
  for (const Row& row : rows) {
    const std::optional<runner::detail::CaseAbort> abort = abort_of(row.call);
    if (!row.message) {
      // The message is streamed only when the expectation fails, and then abort does hold a value.
      EXPECT_FALSE(abort) << row.what << ": " << abort->message;
      continue;
    }
    // Ends the test here if nothing was thrown, as the lines below dereference abort.
    ASSERT_TRUE(abort) << row.what;
    EXPECT_EQ(abort->message, *row.message) << row.what;
    EXPECT_STREQ(abort->where.file, __FILE__) << row.what;
    EXPECT_EQ(abort->where.line, row.line) << row.what;
  }
}

}  // namespace
