#pragma once
// The usage text that --help prints, made from the option table.

#include <string>
#include <string_view>

namespace runner {

/// The full usage text for `program` (element 0 of the arguments).
std::string help_text(std::string_view program);

}  // namespace runner
