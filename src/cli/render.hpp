#pragma once
// One-line text form of the records, used in failure messages.

#include <string>
#include <string_view>

#include "vesk/cli/records.hpp"

namespace vesk {

/// Renders a top-level command on one line, e.g. `Send { target: "t", from: None, ... }`.
std::string render(const Commands& command);
/// Renders a live subcommand on one line by the same rules.
std::string render(const LiveCommands& command);
/// Appends the quoted, escaped form of a text value; always valid UTF-8 on one line.
void render_text(std::string& out, std::string_view text);

}  // namespace vesk
