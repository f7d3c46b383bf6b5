// Console list lines and counts.
#include "reports/listing.hpp"

#include <string>

namespace runner {
namespace {

// Writes the console's list mode: one line per case, then a line of counts.
std::string plural(std::size_t count, std::string_view word) {
  std::string text = std::to_string(count);
  text += ' ';
  text += word;
  // Zero takes the plural as well, so 0 and 1 come out as "0 tests, 1 benchmark".
  if (count != 1) text += 's';
  return text;
}

}  // namespace

void write_list_line(Sink& out, const CaseDescriptor& desc) {
  std::string line(desc.name);
  line += ": test\n";
  out.write(line);
}

void write_list_counts(Sink& out, std::size_t tests, std::size_t benchmarks) {
  if (tests == 0 && benchmarks == 0) return;
  std::string text = "\n";
  text += plural(tests, "test");
  text += ", ";
  text += plural(benchmarks, "benchmark");
  text += '\n';
  out.write(text);
}

}  // namespace runner
