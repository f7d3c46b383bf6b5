#pragma once
// Roff markup for manual pages written beside manual_page() (pages of programs whose
// options are not an args tree), with the same escaping. Private to this build.

#include <string>
#include <string_view>

namespace args::man {

/// `text` escaped: backslashes, hyphens, non-ASCII characters, a leading '.' or '\''.
std::string escaped(std::string_view text);
/// `text` escaped, in lines of at most 80 bytes broken between words.
std::string paragraph(std::string_view text);
/// `text` escaped, in bold.
std::string bold(std::string_view text);
/// `text` escaped, in italics.
std::string italic(std::string_view text);

}  // namespace args::man
