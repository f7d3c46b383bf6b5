#pragma once
// The parse entry: an argument vector in, a Cli record or a parse error out.

#include <span>
#include <string_view>
#include <variant>

#include "vesk/args/error.hpp"
#include "vesk/cli/records.hpp"

namespace vesk {

/// A parse's answer: the record, or the error (help and version requests included).
using ParseResult = std::variant<Cli, args::Error>;

/// Parses `argv` (element 0 is the program name) against a freshly built vesk tree.
ParseResult parse_command_line(std::span<const std::string_view> argv);

}  // namespace vesk
