// Backtraces through the toolchain's libbacktrace when the build found it (static, reads
// debug information only when a trace is printed), else through glibc's backtrace().

#include "core/trace.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#if RUNNER_HAVE_LIBBACKTRACE
#include <backtrace.h>
#else
#include <execinfo.h>
#endif

namespace runner::detail {
namespace {

/// Frames from here on belong to the runner, not to the case.
constexpr std::string_view boundary = "runner::detail::call_case_entry";

/// The readable form of a symbol name (unchanged when it is not a mangled name).
std::string demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && plain ? plain : name;
  std::free(plain);
  return result;
}

void append_frame(std::string& out, std::size_t index, const std::string& function,
                  const char* file, int line) {
  char number[32];
  std::snprintf(number, sizeof number, "%4zu: ", index);
  out += number;
  out += function;
  out += '\n';
  if (file != nullptr && *file != '\0') {
    out += "             at ";
    out += file;
    if (line > 0) {
      out += ':';
      out += std::to_string(line);
    }
    out += '\n';
  }
}

#if RUNNER_HAVE_LIBBACKTRACE

void ignore_error(void*, const char*, int) {}

backtrace_state* state() {
  // Thread-safe state; created on first use, kept for the life of the process.
  static backtrace_state* const shared = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
  return shared;
}

int keep_pc(void* data, std::uintptr_t pc) {
  auto* trace = static_cast<Trace*>(data);
  if (trace->size == trace->pcs.size()) return 1;
  trace->pcs[trace->size++] = pc;
  return 0;
}

struct Printer {
  std::string& out;
  std::size_t index = 0;
  bool stop = false;
  bool found = false;
  const char* symbol = nullptr;
};

void keep_symbol(void* data, std::uintptr_t, const char* symname, std::uintptr_t, std::uintptr_t) {
  static_cast<Printer*>(data)->symbol = symname;
}

int print_location(void* data, std::uintptr_t pc, const char* file, int line,
                   const char* function) {
  auto* p = static_cast<Printer*>(data);
  if (p->stop) return 1;
  std::string name;
  if (function != nullptr) {
    name = demangle(function);
  } else {
    p->symbol = nullptr;
    backtrace_syminfo(state(), pc, keep_symbol, ignore_error, p);
    name = p->symbol ? demangle(p->symbol) : "<unknown>";
  }
  if (name.starts_with(boundary)) {
    p->stop = true;
    return 1;
  }
  p->found = true;
  append_frame(p->out, p->index++, name, file, line);
  return 0;
}

#endif

}  // namespace

__attribute__((noinline)) Trace capture_trace(int skip) {
  Trace trace;
#if RUNNER_HAVE_LIBBACKTRACE
  backtrace_simple(state(), skip + 1, keep_pc, ignore_error, &trace);
#else
  void* frames[64 + 8];
  const int n = ::backtrace(frames, 64 + 8);
  for (int i = skip + 1; i < n && trace.size < trace.pcs.size(); ++i) {
    trace.pcs[trace.size++] = reinterpret_cast<std::uintptr_t>(frames[i]);
  }
#endif
  return trace;
}

void append_trace(std::string& out, const Trace& trace) {
  out += "stack backtrace:\n";
#if RUNNER_HAVE_LIBBACKTRACE
  Printer printer{out};
  for (std::size_t i = 0; i < trace.size && !printer.stop; ++i) {
    printer.found = false;
    backtrace_pcinfo(state(), trace.pcs[i], print_location, ignore_error, &printer);
    if (!printer.found && !printer.stop) {
      // No debug information: at least the symbol table's name.
      printer.symbol = nullptr;
      backtrace_syminfo(state(), trace.pcs[i], keep_symbol, ignore_error, &printer);
      const std::string name = printer.symbol ? demangle(printer.symbol) : "<unknown>";
      if (name.starts_with(boundary)) break;
      append_frame(out, printer.index++, name, nullptr, 0);
    }
  }
#else
  void* frames[64];
  for (std::size_t i = 0; i < trace.size; ++i) frames[i] = reinterpret_cast<void*>(trace.pcs[i]);
  char** names = ::backtrace_symbols(frames, static_cast<int>(trace.size));
  for (std::size_t i = 0; i < trace.size; ++i) {
    // Entries read "object(symbol+offset) [address]"; the symbol is shown readable.
    std::string entry = names ? names[i] : "<unknown>";
    const std::size_t open = entry.find('(');
    const std::size_t plus = entry.find('+', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      const std::string symbol = demangle(entry.substr(open + 1, plus - open - 1).c_str());
      if (symbol.starts_with(boundary)) break;
      entry = symbol + "  (" + entry + ")";
    }
    append_frame(out, i, entry, nullptr, 0);
  }
  std::free(names);
#endif
}

}  // namespace runner::detail
