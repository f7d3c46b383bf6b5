#pragma once
// Checks for case bodies. A check that does not hold aborts the running case, like fail(),
// with a message that says what went wrong, at the position of the check's own call.

#include <concepts>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime.hpp"

namespace runner {
namespace detail {

/// Collects what operator<< writes of a value (a string stream, kept out of this header).
class ValueText {
 public:
  ValueText();
  ~ValueText();
  ValueText(const ValueText&) = delete;
  ValueText& operator=(const ValueText&) = delete;
  /// The stream to write the value to.
  std::ostream& stream();
  /// What was written so far.
  std::string take();

 private:
  struct Impl;
  Impl* impl_;
};

/// `text` between double quotes, with quotes, backslashes and control bytes escaped.
std::string quoted(std::string_view text);
/// `c` between single quotes, escaped as in quoted().
std::string quoted(char c);
/// The shortest decimal text that reads back as `value`.
std::string shortest(float value);
std::string shortest(double value);
std::string shortest(long double value);

/// Aborts with "assertion failed", followed by ": " and `message` when there is one.
[[noreturn]] void fail_check(std::string_view message, SourceLocation where);
/// Aborts with the equality report of two values as show() writes them.
[[noreturn]] void fail_equality(const std::string& left, const std::string& right,
                                SourceLocation where);

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) { out << value; };

/// A C string: a pointer to char (which may be null) or an array of char.
template <class T>
concept CString = (std::is_pointer_v<T> || std::is_array_v<T>) &&
                  std::same_as<std::remove_cv_t<std::remove_pointer_t<std::decay_t<T>>>, char>;

/// The integer types that std::cmp_equal takes: no bool, no character types.
template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                       !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                       !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

/// How a check shows a value: texts and characters quoted, bools as words, small integers
/// as numbers, floating-point values with as many digits as tell them apart; anything else
/// as operator<< writes it, or its size when it has no operator<<.
template <class T>
std::string show(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::same_as<T, char>) {
    return quoted(value);
  } else if constexpr (CString<T>) {
    const char* text = value;
    return text == nullptr ? std::string("nullptr") : quoted(std::string_view(text));
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    return quoted(std::string_view(value));
  } else if constexpr (std::same_as<T, signed char> || std::same_as<T, unsigned char>) {
    return std::to_string(static_cast<int>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return shortest(value);
  } else if constexpr (Streamable<T>) {
    ValueText text;
    text.stream() << value;
    return text.take();
  } else {
    return "(a value of " + std::to_string(sizeof(T)) + " bytes without operator<<)";
  }
}

/// Whether the two values are equal: texts by their characters (two C strings too),
/// integers of any signedness by their values, anything else by operator==.
template <class L, class R>
bool equal(const L& left, const R& right) {
  if constexpr (CString<L> && CString<R>) {
    const char* left_text = left;
    const char* right_text = right;
    if (left_text == nullptr || right_text == nullptr) return left_text == right_text;
    return std::string_view(left_text) == std::string_view(right_text);
  } else if constexpr (PlainInteger<L> && PlainInteger<R>) {
    return std::cmp_equal(left, right);
  } else {
    return left == right;
  }
}

}  // namespace detail

/// Aborts the running case unless `condition` holds: "assertion failed", and `message` when
/// one is given.
inline void check(bool condition, std::string_view message = {},
                  SourceLocation where = SourceLocation::current()) {
  if (!condition) detail::fail_check(message, where);
}

/// Aborts the running case unless `left == right`, showing both values:
/// "assertion `left == right` failed", then "  left: " and " right: " on lines of their own.
template <class L, class R>
void check_eq(const L& left, const R& right, SourceLocation where = SourceLocation::current()) {
  if (!detail::equal(left, right)) {
    detail::fail_equality(detail::show(left), detail::show(right), where);
  }
}

}  // namespace runner
