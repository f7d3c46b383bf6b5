#pragma once
// Small text helpers shared by the reporters: lossy UTF-8, JSON and XML escaping.

#include <chrono>
#include <string>
#include <string_view>

namespace runner {

/// Appends `bytes` read as UTF-8, each invalid sequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
/// Appends `bytes` as a quoted JSON string (valid for any input).
void append_json_string(std::string& out, std::string_view bytes);
/// Appends `bytes` as XML 1.0 character data or attribute text (valid for any input).
void append_xml_escaped(std::string& out, std::string_view bytes);
/// Like append_xml_escaped, but tab, LF and CR also become references so that attribute
/// value normalisation keeps them.
void append_xml_attribute(std::string& out, std::string_view bytes);
/// Appends `time` as plain decimal seconds without exponent or trailing zeros ("0", "1.5").
void append_seconds(std::string& out, std::chrono::nanoseconds time);

}  // namespace runner
