// The runner entry: options, worker count, listing or run, exit status.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "reports/reporters.hpp"
#include "entry/protocol_files.hpp"
#include "entry/run_environment.hpp"
#include "entry/run_core.hpp"
#include "runner/runner.hpp"
#include "runner/select.hpp"
#include "core/program_signals.hpp"
#include "core/runtime_private.hpp"
#include "worker/crash_hooks.hpp"

namespace runner {
namespace detail {
namespace {

bool colour_on(const Options& options, const Console& console) {
  switch (options.color) {
    case ColorChoice::always: return true;
    case ColorChoice::never: return false;
    case ColorChoice::automatic: break;
  }
  return console.out_is_terminal && options.capture;
}

/// The console reporter, with the log file's reporter and the XML file's JUnit reporter
/// beside it when there are such files.
std::unique_ptr<Reporter> make_reporters(const Options& options, Sink& out, Sink* log,
                                         Sink* xml, const ReportSettings& settings) {
  std::unique_ptr<Reporter> reporter = make_reporter(options.format, out, settings);
  if (log != nullptr) {
    reporter = make_tee_reporter(std::move(reporter), make_log_reporter(*log, options.report_time));
  }
  if (xml != nullptr) {
    reporter = make_tee_reporter(std::move(reporter), make_junit_reporter(*xml, settings));
  }
  return reporter;
}

ReportSettings settings_for(const Options& options, const Console& console, std::size_t workers) {
  ReportSettings settings;
  settings.color = colour_on(options, console);
  settings.multithreaded = workers > 1;
  settings.show_output = options.show_output;
  settings.report_time = options.report_time;
  settings.time_warn_ms = options.time_warn_ms;
  settings.time_critical_ms = options.time_critical_ms;
  return settings;
}

int list_cases(const Selection& selection, const Options& options, Console& console, Sink* log) {
  const ReportSettings settings = settings_for(options, console, 1);
  std::unique_ptr<Reporter> reporter = make_reporters(options, console.out, log, nullptr, settings);
  reporter->discovery_start();
  std::size_t ignored = 0;
  for (const CaseDescriptor* desc : selection.cases) {
    CaseDescriptor shown = *desc;
    shown.ignored = selection.is_ignored(*desc);
    reporter->discovered(shown);
    if (shown.ignored) ++ignored;
  }
  reporter->discovery_end(selection.cases.size(), 0, ignored);
  return 0;
}

/// The worker count and the time limit into `config`, and no case to run without an entry;
/// false after writing why the run cannot start.
bool prepare_run(const Selection& selection, const Options& options, Console& console,
                 ExecConfig& config) {
  const std::optional<std::size_t> workers = worker_count(options, console);
  if (!workers) return false;
  if (!case_time_limit(console, config.case_time_limit)) return false;
  for (const CaseDescriptor* desc : selection.cases) {
    if (!selection.is_ignored(*desc) && !desc->no_run && desc->entry == nullptr) {
      console.err.write("error: case '" + std::string(desc->name) +
                        "' has no entry function; only plain functions can be run\n");
      console.err.flush();
      return false;
    }
  }
  config.supervise = console.supervise && !options.force_run_in_process;
  // In this process the cases run one at a time: capture takes the process's descriptors.
  config.workers = config.supervise ? *workers : 1;
  return true;
}

int run_selection(const Selection& selection, const Options& options, ExecConfig& config,
                  Console& console, Sink* log, Sink* xml) {
  BatchSink out(console.out);
  std::optional<BatchSink> log_batch;
  ReportOutput output{{&out}};
  if (log != nullptr) output.sinks.push_back(&log_batch.emplace(*log));
  std::optional<BatchSink> xml_batch;
  if (xml != nullptr) output.sinks.push_back(&xml_batch.emplace(*xml));
  const std::unique_ptr<Reporter> reporter =
      make_reporters(options, out, log_batch ? &*log_batch : nullptr,
                     xml_batch ? &*xml_batch : nullptr,
                     settings_for(options, console, config.workers));

  config.capture = options.capture;
  // JUnit shows every case's output; the other formats a passing case's only when asked.
  config.keep_passing_output =
      options.show_output || options.format == Format::junit || xml != nullptr;
  config.clock = console.clock;
  config.long_running_notice = console.long_running_notice;
  // JUnit always carries case times; the other formats show them only when asked.
  config.report_time = options.report_time || options.format == Format::junit || xml != nullptr;
  if (options.ensure_time && options.time_critical_ms) {
    config.ensure_time_limit = std::chrono::milliseconds(*options.time_critical_ms);
  }
  config.fail_fast = options.fail_fast;
  config.ignored = selection.ignored;

  reporter->run_start(selection.cases.size(),
                      options.shuffle ? options.shuffle_seed : std::nullopt);
  output.commit();
  RunSummary summary = execute_cases(selection.cases, config, *reporter, output);
  summary.filtered_out = selection.filtered_out;
  reporter->run_end(summary);
  output.commit();
  return summary.succeeded() ? exit_passed : exit_failed;
}

void write_io_error(Console& console, int error) {
  console.err.write("error: io error when listing tests: " +
                    std::generic_category().message(error) + "\n");
  console.err.flush();
}

/// For a file the build system named in the environment.
void write_file_error(Console& console, std::string_view variable, const std::string& path,
                      int error) {
  console.err.write("error: cannot write " + std::string(variable) + " (" + path +
                    "): " + std::generic_category().message(error) + "\n");
  console.err.flush();
}

}  // namespace

int run_main(Registry registry, std::span<const std::string_view> args, Console& console) {
  OptionsResult parsed = parse_options(args, console.env);
  use_backtrace_setting(console.env ? console.env("TEST_BACKTRACE") : nullptr);
  if (const auto* help = std::get_if<ShowHelp>(&parsed)) {
    console.out.write(help->text);
    console.out.flush();
    if (console.out.error() != 0) {
      write_io_error(console, console.out.error());
      return exit_failed;
    }
    return 0;
  }
  if (const auto* problem = std::get_if<OptionError>(&parsed)) {
    // A refused run has no report: an older one would be read as this run's.
    if (const char* xml = console.env ? console.env("XML_OUTPUT_FILE") : nullptr) {
      remove_report_file(xml);
    }
    console.err.write("error: " + problem->message + "\n");
    console.err.flush();
    return exit_failed;
  }
  const Options& options = std::get<Options>(parsed);
  const auto refuse = [&options] {
    if (options.xml_output_file && !options.list) remove_report_file(*options.xml_output_file);
    return exit_failed;
  };

  // Before anything else, so that any early end of the process leaves it behind.
  const PrematureExitMark premature_exit(options.premature_exit_file.value_or(""));
  if (premature_exit.error() != 0) {
    write_file_error(console, "TEST_PREMATURE_EXIT_FILE", *options.premature_exit_file,
                     premature_exit.error());
    return refuse();
  }
  if (options.shard && options.shard_status_file) {
    if (const int error = touch_file(*options.shard_status_file); error != 0) {
      write_file_error(console, "TEST_SHARD_STATUS_FILE", *options.shard_status_file, error);
      return refuse();
    }
  }

  std::unique_ptr<FdSink> log;
  if (options.logfile) {
    // The pretty and terse run headers start with a line end; anything else would run into
    // the warning. The machine formats keep standard output one valid document.
    const bool machine = options.format == Format::json || options.format == Format::junit;
    std::string warning(logfile_warning());
    if (machine || options.list) warning += '\n';
    (machine ? console.err : console.out).write(warning);
    const int fd = ::open(options.logfile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      write_io_error(console, errno);
      return refuse();
    }
    log = std::make_unique<FdSink>(fd, true);
  }

  const Selection selection = select_cases(registry, options);
  ExecConfig config;
  if (!options.list && !prepare_run(selection, options, console, config)) return refuse();

  // A listing is no run: it leaves the XML file alone.
  std::optional<ReportFile> xml;
  if (options.xml_output_file && !options.list) {
    xml.emplace(*options.xml_output_file);
    if (xml->error() != 0) {
      write_file_error(console, "XML_OUTPUT_FILE", *options.xml_output_file, xml->error());
      return exit_failed;
    }
  }

  const int status =
      options.list ? list_cases(selection, options, console, log.get())
                   : run_selection(selection, options, config, console, log.get(),
                                   xml ? &xml->sink() : nullptr);
  console.out.flush();
  if (log) log->flush();
  const int xml_error = xml ? xml->finish() : 0;
  const int error = console.out.error() != 0 ? console.out.error() : log ? log->error() : 0;
  if (error != 0) {
    write_io_error(console, error);
    return exit_failed;
  }
  if (xml_error != 0) {
    write_file_error(console, "XML_OUTPUT_FILE", *options.xml_output_file, xml_error);
    return exit_failed;
  }
  return status;
}

}  // namespace detail

namespace {

const char* process_env(const char* name) { return std::getenv(name); }

/// A closed standard descriptor gets a read-only stand-in, so that writes to it fail
/// visibly and no file opened later takes its number.
void hold_closed_descriptor(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int stand_in = ::open("/dev/null", O_RDONLY);
  if (stand_in >= 0 && stand_in != fd) {
    ::dup2(stand_in, fd);
    ::close(stand_in);
  }
}

}  // namespace

void run_tests(Registry registry) {
  hold_closed_descriptor(STDOUT_FILENO);
  hold_closed_descriptor(STDERR_FILENO);
  // Each case gets back what the program had; the runner's own writes must see a reader
  // that went away as EPIPE, not end the process silently.
  detail::keep_program_signals();
  std::signal(SIGPIPE, SIG_IGN);
  detail::install_crash_handlers();

  std::vector<std::string_view> args;
  for (const char* arg : detail::process_args()) args.emplace_back(arg);
  detail::FdSink out(STDOUT_FILENO);
  detail::FdSink err(STDERR_FILENO);
  detail::Console console{out, err, process_env, detail::steady_now,
                          ::isatty(STDOUT_FILENO) == 1, long_running_after, true};
  const int status = detail::run_main(registry, args, console);
  out.flush();
  err.flush();
  if (status != 0) {
    std::fflush(nullptr);
    std::exit(detail::exit_failed);
  }
}

}  // namespace runner
