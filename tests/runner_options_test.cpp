// The runner's command line: accepted options, every refusal message, help, selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "entry/run_core.hpp"
#include "options/option_table.hpp"
#include "runner/options.hpp"
#include "runner/report.hpp"
#include "runner/select.hpp"

namespace runner {
namespace {

/// The environment a test case sees; set per case, read through `fake_env`.
std::map<std::string, std::string>& environment() {
  // One map serves the whole program, because `fake_env` is a plain function with no parameter
  // through which a test could hand it its own variables. Whoever assigns to the map changes what
  // every later lookup sees.
  static std::map<std::string, std::string> env;
  return env;
}

// Follows the `getenv` contract: null for an unset name, a pointer to "" for one set to nothing.
// The cases with an empty TEST_NOCAPTURE or TEST_UNSTABLE need that difference. The pointer refers
// to the map's own string, so it is good only until `environment()` is next assigned.
const char* fake_env(const char* name) {
  const auto it = environment().find(name);
  return it == environment().end() ? nullptr : it->second.c_str();
}

// Runs the real parser on `words` as if they followed the program name "cli_parse". The arguments
// are views of the strings in `words`, which the caller keeps alive for the length of the call.
OptionsResult parse(const std::vector<std::string>& words,
                    const std::map<std::string, std::string>& env = {}) {
  // Assigned rather than merged, so variables of an earlier case never leak into this one. With
  // the default `env` the parser sees no variables at all.
  environment() = env;
  std::vector<std::string_view> args{"cli_parse"};
  for (const auto& w : words) args.emplace_back(w);
  return parse_options(args, fake_env);
}

// For lines that must parse. It uses only non-fatal checks, since the fatal gtest ones cannot be
// used in a function that returns a value.
Options accepted(const std::vector<std::string>& words,
                 const std::map<std::string, std::string>& env = {}) {
  const OptionsResult r = parse(words, env);
  if (const auto* e = std::get_if<OptionError>(&r)) ADD_FAILURE() << "refused: " << e->message;
  // Also catches an unexpected help result, which is not an OptionError and would pass the check
  // above unnoticed.
  EXPECT_TRUE(std::holds_alternative<Options>(r));
  // After a failure the caller gets default options, so its remaining checks still run instead of
  // `std::get` throwing.
  return std::holds_alternative<Options>(r) ? std::get<Options>(r) : Options{};
}

// Used only to name the failing case in a message. Words are not quoted, so one holding a space
// looks like two.
std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Half of what experimental options need: it makes `-Z unstable-options` acceptable but does not
// replace it on the command line.
const std::map<std::string, std::string> unstable{{"TEST_UNSTABLE", "1"}};

// Binary mode keeps line ends as they are, so comparisons are byte for byte. A file that cannot be
// opened gives an empty string rather than an error, and callers have to allow for that.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One refused command line: the words after the program name, the complete environment for that
// parse, and the whole expected message, not a fragment of it.
struct ErrorCase {
  std::vector<std::string> words;
  std::map<std::string, std::string> env;
  std::string message;
};

TEST(RunnerOptions, EveryRefusalHasItsExactMessage) {
  // Some rows differ by one detail. In "-qx" the q is valid, so only x is named. A sign is allowed
  // before a number, so "+0" is refused as zero while "+" alone is an invalid digit. TEST_UNSTABLE
  // opens the way for `-Z` only when it is exactly "1": "0", "yes" and "" are all refused. The
  // first `--report-time` row has a bad TEST_TIME_WARN_MS too, yet the missing `-Z` is what gets
  // reported.
  const std::vector<ErrorCase> cases = {
      {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"--bogus=1"}, {}, "Unrecognized option: 'bogus'"},
      {{"-x"}, {}, "Unrecognized option: 'x'"},
      {{"-qx"}, {}, "Unrecognized option: 'x'"},
      {{"-q\xF0\x9F\x98\x80"}, {}, "Unrecognized option: '\xF0\x9F\x98\x80'"},  // a whole character
      {{"-q\xE2\x82\xAC"}, {}, "Unrecognized option: '\xE2\x82\xAC'"},  // three bytes
      {{"-q\xC3\xA9x"}, {}, "Unrecognized option: '\xC3\xA9'"},  // two, then more
      {{"--Z"}, {}, "Unrecognized option: 'Z'"},
      // An empty long name is no name: never another option's (Z has no long name).
      {{"--=x"}, {}, "Unrecognized option: ''"},
      {{"--=unstable-options"}, unstable, "Unrecognized option: ''"},
      {{"--format"}, {}, "Argument to option 'format' missing"},
      {{"list", "--skip"}, {}, "Argument to option 'skip' missing"},
      {{"-Z"}, unstable, "Argument to option 'Z' missing"},
      {{"--list", "--list"}, {}, "Option 'list' given more than once"},
      {{"-h", "--help"}, {}, "Option 'help' given more than once"},
      {{"-q", "-q"}, {}, "Option 'quiet' given more than once"},
      {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
      {{"--color=never", "--color", "never"}, {}, "Option 'color' given more than once"},
      {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
      {{"--help="}, {}, "Option 'help' does not take an argument"},
      // Scan problems come before duplicates, whatever their order on the line.
      {{"--list", "--list", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "abc"}, {},
       "argument for --test-threads must be a number > 0 (error: invalid digit in string)"},
      {{"--test-threads=-1"}, {},
       "argument for --test-threads must be a number > 0 (error: invalid digit in string)"},
      {{"--test-threads="}, {},
       "argument for --test-threads must be a number > 0 (error: cannot parse a number from an "
       "empty string)"},
      {{"--test-threads", "99999999999999999999"}, {},
       "argument for --test-threads must be a number > 0 (error: number too large for its type)"},
      // 2^64, one past the largest value; 2^64 - 1 itself is accepted (below).
      {{"--test-threads", "18446744073709551616"}, {},
       "argument for --test-threads must be a number > 0 (error: number too large for its type)"},
      {{"--test-threads", "+"}, {},
       "argument for --test-threads must be a number > 0 (error: invalid digit in string)"},
      {{"--color", "red"}, {}, "argument for --color must be auto, always, or never (was red)"},
      {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
      {{"--format", "xml"}, {},
       "argument for --format must be pretty, terse, json or junit (was xml)"},
      {{"--include-ignored", "--ignored"}, {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"-Z", "unstable-options"}, {},
       "the option `Z` is only accepted in experimental builds (TEST_UNSTABLE=1)"},
      {{"-Zunstable-options"}, {{"TEST_UNSTABLE", "0"}},
       "the option `Z` is only accepted in experimental builds (TEST_UNSTABLE=1)"},
      {{"-Zunstable-options"}, {{"TEST_UNSTABLE", "yes"}},
       "the option `Z` is only accepted in experimental builds (TEST_UNSTABLE=1)"},
      {{"-Zunstable-options"}, {{"TEST_UNSTABLE", ""}},
       "the option `Z` is only accepted in experimental builds (TEST_UNSTABLE=1)"},
      {{"-Z", "other"}, unstable, "Unrecognized option to `Z`"},
      {{"--shuffle-seed", "x"}, unstable,
       "argument for --shuffle-seed must be a number (error: invalid digit in string)"},
      {{"--shuffle-seed", "+"}, unstable,
       "argument for --shuffle-seed must be a number (error: invalid digit in string)"},
      {{"--shuffle-seed", "18446744073709551616"}, unstable,
       "argument for --shuffle-seed must be a number (error: number too large for its type)"},
      {{"--report-time"}, {{"TEST_UNSTABLE", "1"}, {"TEST_TIME_WARN_MS", "soon"}},
       "The \"report-time\" flag is only accepted with experimental options enabled "
       "(-Z unstable-options)"},
      {{"-Zunstable-options", "--ensure-time"},
       {{"TEST_UNSTABLE", "1"}, {"TEST_TIME_WARN_MS", "soon"}},
       "TEST_TIME_WARN_MS must be a number of milliseconds (was soon)"},
      {{"-Zunstable-options", "--report-time"},
       {{"TEST_UNSTABLE", "1"}, {"TEST_TIME_WARN_MS", "900"}, {"TEST_TIME_CRITICAL_MS", "100"}},
       "TEST_TIME_WARN_MS must not be greater than TEST_TIME_CRITICAL_MS"},
      {{"-Zunstable-options", "--shuffle"}, {{"TEST_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", "-3"}},
       "TEST_SHUFFLE_SEED must be a number (was -3)"},
  };
  for (const auto& c : cases) {
    const OptionsResult r = parse(c.words, c.env);
    // Fatal, because `std::get` on the next line would throw if the line had been accepted. A
    // wrong message is not fatal, so one run shows all the wrong texts up to the first accepted
    // line.
    ASSERT_TRUE(std::holds_alternative<OptionError>(r)) << joined(c.words);
    EXPECT_EQ(std::get<OptionError>(r).message, c.message) << joined(c.words);
  }
}

TEST(RunnerOptions, ExperimentalFlagsAndFormatsNeedTheGate) {
  // Each row holds the words and the start of the message; the rest is the same for all. The noun
  // depends on the kind: "flag" without a value, "option" with one, "format" for a value of
  // `--format`.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--force-run-in-process"}, "The \"force-run-in-process\" flag"},
      {{"--exclude-expected-failures"}, "The \"exclude-expected-failures\" flag"},
      {{"--fail-fast"}, "The \"fail-fast\" flag"},
      {{"--report-time"}, "The \"report-time\" flag"},
      {{"--ensure-time"}, "The \"ensure-time\" flag"},
      {{"--shuffle"}, "The \"shuffle\" flag"},
      {{"--shuffle-seed=4"}, "The \"shuffle-seed\" option"},
      {{"--format=json"}, "The \"json\" format"},
      {{"--format", "junit"}, "The \"junit\" format"},
  };
  const std::string tail = " is only accepted with experimental options enabled (-Z unstable-options)";
  for (const auto& [words, head] : cases) {
    // Refused without Z, even where the toolchain would allow it...
    const OptionsResult r = parse(words, unstable);
    ASSERT_TRUE(std::holds_alternative<OptionError>(r)) << joined(words);
    EXPECT_EQ(std::get<OptionError>(r).message, head + tail);
    // ...and accepted with it.
    std::vector<std::string> gated = words;
    // The environment must still be `unstable` here, since `-Z` itself is refused without
    // TEST_UNSTABLE=1. The two words go in front of the tested option, leaving that option's own
    // words next to each other.
    gated.insert(gated.begin(), {"-Z", "unstable-options"});
    EXPECT_TRUE(std::holds_alternative<Options>(parse(gated, unstable))) << joined(words);
  }
}

// The gate refuses whatever the table's experimental column marks, so the column itself is
// pinned here: an option unmarked by mistake would otherwise be let through silently. Of
// several refused options the first in the table is named, wherever each stands on the
// line, and a malformed value of a later one does not jump ahead of it.
TEST(RunnerOptions, GateGuardsExactlyTheseOptionsAndNamesTheFirstInTableOrder) {
  // Listed in table order, which the comparison below checks along with the names. Marking,
  // unmarking or moving an experimental option in the table means changing this list too.
  const std::vector<std::string_view> expected = {
      "force-run-in-process", "exclude-expected-failures", "fail-fast", "report-time",
      "ensure-time",          "shuffle",                   "shuffle-seed"};
  std::vector<std::string_view> marked;
  for (const OptionSpec& spec : option_table) {
    if (spec.experimental) marked.push_back(spec.long_name);
  }
  // Fatal because the loops below dereference `find_long` for each of these names, which needs
  // every one of them to be in the table.
  ASSERT_EQ(marked, expected);

  // Spells an option as a single word: "--shuffle" for a flag, "--shuffle-seed=x" for one with a
  // placeholder. A flag must not get the value, or the parser would refuse it for taking no
  // argument before the gate is reached.
  const auto word = [](std::string_view name, std::string_view value) {
    std::string w("--");
    w += name;
    if (!option_spec(*find_long(name)).placeholder.empty()) {
      w += '=';
      w += value;
    }
    return w;
  };
  const std::string tail = " is only accepted with experimental options enabled (-Z unstable-options)";
  // Covers each pair once; seven options make 6+5+4+3+2+1 = 21 lines.
  for (std::size_t first = 0; first < expected.size(); ++first) {
    for (std::size_t later = first + 1; later < expected.size(); ++later) {
      // The option later in the table is put first on the line, so naming options by their place
      // on the line would fail. It also gets the malformed value: "--shuffle-seed=x --fail-fast"
      // must be refused for fail-fast, not for the seed.
      const std::vector<std::string> words = {word(expected[later], "x"), word(expected[first], "4")};
      const OptionsResult r = parse(words, unstable);
      ASSERT_TRUE(std::holds_alternative<OptionError>(r)) << joined(words);
      const bool flag = option_spec(*find_long(expected[first])).placeholder.empty();
      EXPECT_EQ(std::get<OptionError>(r).message,
                "The \"" + std::string(expected[first]) + "\" " + (flag ? "flag" : "option") + tail)
          << joined(words);
    }
  }
}

// Problems of different kinds on one line: the one reported is always the same, in this
// order: -Z, the gate (a malformed --shuffle-seed before its own refusal), the times, the
// seed, --ignored, --test-threads, --color, --format, then the sharding variables.
TEST(RunnerOptions, OfSeveralProblemsTheSameOneIsReported) {
  const std::string tail = " is only accepted with experimental options enabled (-Z unstable-options)";
  const std::map<std::string, std::string> bad_warn{{"TEST_UNSTABLE", "1"}, {"TEST_TIME_WARN_MS", "soon"}};
  const std::string bad_seed = "argument for --shuffle-seed must be a number (error: invalid digit in string)";
  // Each row sets two or more problems against each other, and the expected message shows which
  // one wins. For example, "--include-ignored --ignored --shuffle-seed=x" has a clash, an ungated
  // option and a bad number, and the bad number is reported. Moving a check in the parser to
  // another place changes these results even if each check stays correct.
  const std::vector<ErrorCase> cases = {
      {{"--fail-fast", "-Zunstable-options"}, {},
       "the option `Z` is only accepted in experimental builds (TEST_UNSTABLE=1)"},
      {{"--fail-fast", "-Zother"}, unstable, "Unrecognized option to `Z`"},
      {{"--test-threads=0", "--fail-fast"}, {}, "The \"fail-fast\" flag" + tail},
      {{"--format=json", "--shuffle"}, unstable, "The \"shuffle\" flag" + tail},
      {{"--color=red", "--shuffle-seed=4"}, unstable, "The \"shuffle-seed\" option" + tail},
      {{"--include-ignored", "--ignored", "--shuffle-seed=x"}, {}, bad_seed},
      {{"-Zunstable-options", "--shuffle-seed=x", "--report-time"}, bad_warn,
       "TEST_TIME_WARN_MS must be a number of milliseconds (was soon)"},
      {{"-Zunstable-options", "--include-ignored", "--ignored", "--shuffle-seed=x"}, unstable, bad_seed},
      {{"-Zunstable-options", "--include-ignored", "--ignored"},
       {{"TEST_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", "x"}}, "TEST_SHUFFLE_SEED must be a number (was x)"},
      {{"--test-threads=0", "--include-ignored", "--ignored"}, {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--color=red", "--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
      {{"--format=xml", "--color=red"}, {}, "argument for --color must be auto, always, or never (was red)"},
      {{"--format=json"}, {{"TEST_TOTAL_SHARDS", "x"}, {"TEST_SHARD_INDEX", "0"}}, "The \"json\" format" + tail},
  };
  for (const auto& c : cases) {
    const OptionsResult r = parse(c.words, c.env);
    ASSERT_TRUE(std::holds_alternative<OptionError>(r)) << joined(c.words);
    EXPECT_EQ(std::get<OptionError>(r).message, c.message) << joined(c.words);
  }
}

/// The items the manual page names under "Experimental options" (one a line between .RS
/// and .RE, in bold, ending in ',' or '.'), as plain text: "--fail-fast", "--format json".
std::vector<std::string> page_experimental_items(const std::string& page) {
  // If the heading is absent, `find` gives npos and the `min` turns it into the page's length, so
  // `substr` returns an empty text instead of throwing. The result is then an empty list.
  std::istringstream lines(page.substr(std::min(page.find(".SS \"Experimental options\"\n"), page.size())));
  std::vector<std::string> items;
  std::string line;
  bool inside = false;
  // Stops at the first .RE after the heading, or at the end of the text. In the pattern below the
  // font escapes stand before the lone backslash, because alternatives are tried in order: with
  // the backslash first, "\fB" would leave "fB" behind.
  while (std::getline(lines, line) && line != ".RE") {
    // Fonts, escapes and the list's punctuation dropped: "\fB\-\-fail\-fast\fR," is --fail-fast.
    if (inside) items.push_back(std::regex_replace(line, std::regex(R"(\\f[BR]|\\|[,.]$)"), ""));
    // Updated after the line was handled, so the .RS line itself is not collected as an item.
    inside = inside || line == ".RS";
  }
  return items;
}

// The table's experimental column and the manual page mark exactly what the gate refuses:
// the column the options, the page the options and the formats.
TEST(RunnerOptions, TableAndPageMarkExactlyWhatTheGateRefuses) {
  // Tells whether the gate is what refuses a line. `-Z` is deliberately not given, and any other
  // refusal counts as not gated, so callers must supply values that are otherwise valid.
  const auto gated = [](const std::vector<std::string>& words) {
    const OptionsResult r = parse(words, unstable);
    const auto* error = std::get_if<OptionError>(&r);
    return error != nullptr &&
           error->message.find("only accepted with experimental options enabled") != std::string::npos;
  };
  // Filled in table order, then in the order of the format values. The page has to list its items
  // in the same order, since the final comparison is of whole lists.
  std::vector<std::string> refused;
  for (const OptionSpec& spec : option_table) {
    // Hidden options are neither tried nor expected on the page.
    if (spec.hidden) continue;
    // An option without a long name is spelled with one dash and its short name, such as "-Z"; the
    // others become "--" and the long name. In both cases the name that is missing adds nothing.
    std::string name = spec.long_name.empty() ? "-" : "--";
    if (spec.long_name.empty()) name += spec.short_name;
    name += spec.long_name;
    std::vector<std::string> words{name};
    // A placeholder that lists its values gives the first; a named one takes a number.
    const std::string_view placeholder = spec.placeholder;
    if (!placeholder.empty()) {
      // A '|' or '-' in the placeholder marks literal values: "a|b" gives "a", and one with a '-'
      // but no '|' is used whole, since `substr` up to npos runs to the end. Any other placeholder
      // gets "1", which is also a valid seed; a malformed seed would be reported ahead of the
      // gate.
      const bool listed = placeholder.find_first_of("|-") != std::string_view::npos;
      words.emplace_back(listed ? placeholder.substr(0, placeholder.find('|')) : "1");
    }
    EXPECT_EQ(gated(words), spec.experimental) << joined(words);
    if (gated(words)) refused.push_back(name);
  }
  std::string_view values = option_spec(OptionId::format).placeholder;
  while (!values.empty()) {
    const std::string value(values.substr(0, values.find('|')));
    // Drops the value and the '|' after it. The last value has no '|', so the `min` keeps the view
    // from being cut past its end: "a|bc" leaves "bc", then 3 is limited to 2 and the loop ends.
    values.remove_prefix(std::min(value.size() + 1, values.size()));
    // Written with a space, as the items on the page are.
    if (gated({"--format", value})) refused.push_back("--format " + value);
  }
  const std::string page = read_file(std::string(CLI_PARSE_BINARY_DIR) + "/completions/cli_parse.1");
  ASSERT_FALSE(page.empty()) << "cli_parse.1 is written by the build (target cli_parse_docs)";
  EXPECT_EQ(page_experimental_items(page), refused);
}

// Settings that were not given stay empty optionals, so later code can tell "not set" from any
// chosen value. The time thresholds are empty too: their defaults appear only once times are asked
// for.
TEST(RunnerOptions, DefaultsWithoutOptions) {
  const Options o = accepted({});
  EXPECT_FALSE(o.list);
  EXPECT_TRUE(o.filters.empty());
  EXPECT_TRUE(o.capture);
  EXPECT_TRUE(o.run_cases);
  EXPECT_FALSE(o.run_benchmarks);
  EXPECT_EQ(o.run_ignored, RunIgnored::no);
  EXPECT_EQ(o.color, ColorChoice::automatic);
  EXPECT_EQ(o.format, Format::pretty);
  EXPECT_FALSE(o.test_threads.has_value());
  EXPECT_FALSE(o.logfile.has_value());
  EXPECT_FALSE(o.shuffle);
  EXPECT_FALSE(o.report_time);
  EXPECT_FALSE(o.time_warn_ms.has_value());
}

TEST(RunnerOptions, WordsValuesAndFilters) {
  // `--skip` is given twice and collects both values. The attached "--exact" is only a skip
  // pattern; the separate word after it is what turns exact matching on. A lone "-" is a filter,
  // and after "--" everything is, so "--list" and "-q" switch nothing on.
  const Options o = accepted({"parse_live", "--skip", "stop", "--skip=--exact", "--exact",
                              "--test-threads", "+3", "--logfile=out.log", "--color", "never",
                              "-", "--", "--list", "-q"});
  EXPECT_EQ(o.filters, (std::vector<std::string>{"parse_live", "-", "--list", "-q"}));
  EXPECT_EQ(o.skip, (std::vector<std::string>{"stop", "--exact"}));
  EXPECT_TRUE(o.exact);
  EXPECT_FALSE(o.list);
  EXPECT_EQ(o.test_threads, std::optional<std::size_t>(3));
  EXPECT_EQ(o.logfile, std::optional<std::string>("out.log"));
  EXPECT_EQ(o.color, ColorChoice::never);
  // The `-q` after "--" would have made this terse.
  EXPECT_EQ(o.format, Format::pretty);

  // An attached value keeps every later '='.
  EXPECT_EQ(accepted({"--skip=a=b"}).skip, std::vector<std::string>{"a=b"});
  EXPECT_EQ(accepted({"--logfile=x=y"}).logfile, std::optional<std::string>("x=y"));

  // A value-taking option takes the next word whatever it looks like.
  EXPECT_EQ(accepted({"--logfile", "--list"}).logfile, std::optional<std::string>("--list"));
  // The same line seen from the other side: the word was used up as the file name and does not act
  // as an option as well.
  EXPECT_FALSE(accepted({"--logfile", "--list"}).list);
}

TEST(RunnerOptions, FormatQuietAndRunModes) {
  EXPECT_EQ(accepted({"-q"}).format, Format::terse);
  // An explicit `--format` wins over `--quiet`, and giving both is not an error.
  EXPECT_EQ(accepted({"--quiet", "--format=pretty"}).format, Format::pretty);
  EXPECT_EQ(accepted({"--format", "terse"}).format, Format::terse);
  EXPECT_EQ(accepted({"-Zunstable-options", "-q", "--format=json"}, unstable).format, Format::json);
  // In a cluster, `q` takes no value, so scanning goes on to `Z`, which takes the rest of the
  // word, "unstable-options", as its value.
  EXPECT_EQ(accepted({"-qZunstable-options", "--format=junit"}, unstable).format, Format::junit);
  EXPECT_EQ(accepted({"--color=always"}).color, ColorChoice::always);

  // Cases run by default, `--bench` alone turns them off, and `--test` beside it keeps them on.
  EXPECT_FALSE(accepted({"--bench"}).run_cases);
  EXPECT_TRUE(accepted({"--bench", "--test"}).run_cases);
  EXPECT_TRUE(accepted({"--test"}).run_cases);
  EXPECT_EQ(accepted({"--ignored"}).run_ignored, RunIgnored::only);
  EXPECT_EQ(accepted({"--include-ignored"}).run_ignored, RunIgnored::yes);
  EXPECT_TRUE(accepted({"--show-output"}).show_output);
  EXPECT_TRUE(accepted({"--list"}).list);
}

TEST(RunnerOptions, CaptureSwitches) {
  EXPECT_FALSE(accepted({"--no-capture"}).capture);
  EXPECT_FALSE(accepted({"--nocapture"}).capture);
  // The two spellings count as separate options when duplicates are looked for, so one of each is
  // fine while `--nocapture` twice is refused.
  EXPECT_FALSE(accepted({"--nocapture", "--no-capture"}).capture);
  EXPECT_FALSE(accepted({}, {{"TEST_NOCAPTURE", "1"}}).capture);
  // Being set is what counts here: any of these values turns capture off except "0". This differs
  // from TEST_UNSTABLE, where an empty value does not enable anything.
  EXPECT_FALSE(accepted({}, {{"TEST_NOCAPTURE", ""}}).capture);
  EXPECT_TRUE(accepted({}, {{"TEST_NOCAPTURE", "0"}}).capture);
}

TEST(RunnerOptions, ExperimentalSettings) {
  const Options timed =
      accepted({"-Z", "unstable-options", "--ensure-time", "--fail-fast", "--force-run-in-process",
                "--exclude-expected-failures"},
               {{"TEST_UNSTABLE", "1"}, {"TEST_TIME_WARN_MS", "20"}, {"TEST_TIME_CRITICAL_MS", "40"}});
  EXPECT_TRUE(timed.ensure_time);
  EXPECT_TRUE(timed.report_time) << "a time limit implies showing times";
  EXPECT_EQ(timed.time_warn_ms, std::optional<std::uint64_t>(20));
  EXPECT_EQ(timed.time_critical_ms, std::optional<std::uint64_t>(40));
  EXPECT_TRUE(timed.fail_fast);
  EXPECT_TRUE(timed.force_run_in_process);
  EXPECT_TRUE(timed.exclude_expected_failures);

  // Only a warning threshold above the critical one is refused, so 300 and 300 pass where 900 and
  // 100 do not.
  const Options equal = accepted({"-Zunstable-options", "--report-time"},
                                 {{"TEST_UNSTABLE", "1"}, {"TEST_TIME_WARN_MS", "300"},
                                  {"TEST_TIME_CRITICAL_MS", "300"}});
  EXPECT_EQ(equal.time_warn_ms, equal.time_critical_ms) << "one threshold for both is allowed";

  // With no variables set, asking for times brings in the defaults of 500 and 1000 milliseconds.
  const Options defaults = accepted({"-Zunstable-options", "--report-time"}, unstable);
  EXPECT_EQ(defaults.time_warn_ms, std::optional<std::uint64_t>(500));
  EXPECT_EQ(defaults.time_critical_ms, std::optional<std::uint64_t>(1000));

  // Giving a seed turns shuffling on by itself; `--shuffle` is not needed.
  const Options seeded = accepted({"-Zunstable-options", "--shuffle-seed", "42"}, unstable);
  EXPECT_TRUE(seeded.shuffle);
  EXPECT_EQ(seeded.shuffle_seed, std::optional<std::uint64_t>(42));
  // The largest values fit exactly: the overflow check is not off by one.
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(accepted({"-Zunstable-options", "--shuffle-seed", "18446744073709551615"}, unstable)
                .shuffle_seed,
            std::optional<std::uint64_t>(largest));
  EXPECT_EQ(accepted({"--test-threads", "18446744073709551615"}).test_threads,
            std::optional<std::size_t>(largest));

  EXPECT_FALSE(accepted({"-Zunstable-options", "--report-time"}, unstable).ensure_time)
      << "showing times sets no limit";

  // No seed is given here, so the parser picks one. Its value cannot be predicted, and only its
  // presence is checked.
  const Options chosen = accepted({"-Zunstable-options", "--shuffle"}, unstable);
  EXPECT_TRUE(chosen.shuffle);
  EXPECT_TRUE(chosen.shuffle_seed.has_value()) << "the header must be able to show the seed";

  // Behind the gate, a seed in the environment also turns shuffling on by itself.
  const Options from_env = accepted({"-Zunstable-options"},
                                    {{"TEST_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", "7"}});
  EXPECT_TRUE(from_env.shuffle);
  EXPECT_EQ(from_env.shuffle_seed, std::optional<std::uint64_t>(7));
  EXPECT_TRUE(accepted({"-Zunstable-options"}, {{"TEST_UNSTABLE", "1"}, {"TEST_SHUFFLE", "1"}}).shuffle);
  EXPECT_FALSE(accepted({"-Zunstable-options"}, {{"TEST_UNSTABLE", "1"}, {"TEST_SHUFFLE", "0"}}).shuffle);
  // Without the gate the environment cannot switch experimental behaviour on.
  EXPECT_FALSE(accepted({}, {{"TEST_SHUFFLE", "1"}, {"TEST_SHUFFLE_SEED", "7"}}).shuffle);
}

TEST(RunnerOptions, HelpTextMatchesGolden) {
  // Help wins over everything but scan problems.
  const OptionsResult r = parse({"--format=bogus", "-h", "-Z", "x"});
  // The line also holds an unknown format and a bad `-Z` value, either of which would be refused
  // without `-h`.
  ASSERT_TRUE(std::holds_alternative<ShowHelp>(r));
  const std::string& text = std::get<ShowHelp>(r).text;
  const std::string golden = std::string(CLI_PARSE_SOURCE_DIR) + "/tests/golden/formats/help.txt";
  // Setting UPDATE_GOLDEN to anything, even nothing, rewrites the expected text. It is read from
  // the real environment, not through `fake_env`. The temporary stream is closed at the end of
  // this statement, so the comparison below reads the finished file and passes in that run.
  if (std::getenv("UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, read_file(golden));
  EXPECT_EQ(text.find("nocapture"), std::string::npos) << "the alias stays unlisted";

  // Without even a program name there is nothing to parse: the defaults hold.
  EXPECT_TRUE(std::holds_alternative<Options>(parse_options({}, fake_env)));
}

// --- selection -------------------------------------------------------------------------

CaseDescriptor named(std::string_view name) {
  // Only the name and kind are set; each test sets the further fields it is about on the result.
  CaseDescriptor d;
  d.name = name;
  d.kind = CaseKind::integration;
  return d;
}

// Gives every test the same six cases in a known order. Index 4, "parse_send", is ignored and
// index 5 is expected to fail. Tests rely on these positions and on the total of six in their
// counts.
class RunnerSelection : public ::testing::Test {
 protected:
  RunnerSelection() {
    for (const auto name : {"parse_list", "parse_live_list", "parse_live_list_psyches",
                            "parse_live_start", "parse_send", "reject_unknown_subcommand"}) {
      descs_.push_back(named(name));
    }
    descs_[4].ignored = true;
    descs_[4].ignore_message = "slow";
    descs_[5].expected_failure = ExpectedFailure::yes;
    // Pointers are taken only after the last `push_back`, since growing the vector would move the
    // descriptors. Changing an element of `descs_` later is fine and is seen through `registry_`.
    for (const auto& d : descs_) registry_.push_back(&d);
  }

  // Returns the selected names in selection order. They are copied into strings, and the count is
  // written only when the caller asks for it.
  std::vector<std::string> names(const Options& o, std::size_t* filtered_out = nullptr) const {
    const Selection s = select_cases(registry_, o);
    if (filtered_out != nullptr) *filtered_out = s.filtered_out;
    std::vector<std::string> out;
    for (const CaseDescriptor* c : s.cases) out.emplace_back(c->name);
    return out;
  }

  // Builds options directly instead of parsing them, so these tests depend on selection alone.
  static Options with(std::vector<std::string> filters, std::vector<std::string> skip = {},
                      bool exact = false) {
    Options o;
    o.filters = std::move(filters);
    o.skip = std::move(skip);
    o.exact = exact;
    return o;
  }

  std::vector<CaseDescriptor> descs_;
  std::vector<const CaseDescriptor*> registry_;
};

TEST_F(RunnerSelection, FiltersSkipsAndExactMatching) {
  using V = std::vector<std::string>;
  std::size_t out = 0;
  // Filters match anywhere in a name. Three of the six names contain "parse_live", so the other
  // three are counted as filtered out.
  EXPECT_EQ(names(with({"parse_live"}), &out),
            (V{"parse_live_list", "parse_live_list_psyches", "parse_live_start"}));
  EXPECT_EQ(out, 3u);
  EXPECT_EQ(names(with({"parse_live_list"})), (V{"parse_live_list", "parse_live_list_psyches"}));
  EXPECT_EQ(names(with({"parse_live_list"}, {}, true)), (V{"parse_live_list"}));
  EXPECT_EQ(names(with({"parse_live"}, {}, true)), V{}) << "exact never falls back to substrings";
  EXPECT_EQ(names(with({}, {"parse_live"}), &out),
            (V{"parse_list", "parse_send", "reject_unknown_subcommand"}));
  EXPECT_EQ(out, 3u);
  // Exact matching applies to skips too: "parse_live_list" goes, while "parse_live_list_psyches",
  // which only contains it, stays.
  EXPECT_EQ(names(with({}, {"parse_live_list"}, true)),
            (V{"parse_list", "parse_live_list_psyches", "parse_live_start", "parse_send",
               "reject_unknown_subcommand"}));
  // Several filters select the union, in registry order.
  EXPECT_EQ(names(with({"send", "parse_list"})), (V{"parse_list", "parse_send"}));
  // An empty selection is a normal result, with all cases counted as filtered out.
  EXPECT_EQ(names(with({"nothing_matches"}), &out), V{});
  EXPECT_EQ(out, descs_.size());
}

TEST_F(RunnerSelection, IgnoredMarks) {
  Options o;
  Selection all = select_cases(registry_, o);
  ASSERT_EQ(all.cases.size(), 6u);
  // The question is put to the selection, not to the descriptor, because the run mode can lift the
  // mark for one selection.
  EXPECT_TRUE(all.is_ignored(*all.cases[4])) << "the mark stays without ignored options";

  o.run_ignored = RunIgnored::only;
  Selection only = select_cases(registry_, o);
  ASSERT_EQ(only.cases.size(), 1u);
  EXPECT_EQ(only.cases[0]->name, "parse_send");
  // The one case chosen because of its mark loses it in the selection, as otherwise asking for
  // ignored cases would pick it and still not run it.
  EXPECT_FALSE(only.is_ignored(*only.cases[0]));
  EXPECT_EQ(only.filtered_out, 5u);

  o.run_ignored = RunIgnored::yes;
  Selection every = select_cases(registry_, o);
  ASSERT_EQ(every.cases.size(), 6u);
  for (const CaseDescriptor* c : every.cases) EXPECT_FALSE(every.is_ignored(*c)) << c->name;
  EXPECT_TRUE(descs_[4].ignored) << "the program's own descriptors never change";
  EXPECT_EQ(every.cases[4], &descs_[4]) << "the selection points at them, no copies";
}

TEST_F(RunnerSelection, BenchmarksOnlyMarksEveryCaseIgnoredButListsThemPlain) {
  Options o;
  // Cases are not removed in this mode: they stay in the selection, marked as ignored. The listing
  // below keeps the same setting and shows that the extra mark is not applied there.
  o.run_cases = false;
  const Selection benches = select_cases(registry_, o);
  for (const CaseDescriptor* c : benches.cases) EXPECT_TRUE(benches.is_ignored(*c)) << c->name;
  o.list = true;
  const Selection listed = select_cases(registry_, o);
  EXPECT_FALSE(listed.is_ignored(*listed.cases[0]));
}

TEST_F(RunnerSelection, ExpectedFailuresCanBeLeftOut) {
  // Changed through `descs_` after the registry was built, which works because the registry holds
  // pointers. Together with index 5 this makes two cases to leave out, hence the count of 2.
  descs_[0].expected_failure = ExpectedFailure::yes_with_message;  // both kinds of mark
  descs_[0].expected_message = "unknown";
  Options o;
  o.exclude_expected_failures = true;
  std::size_t out = 0;
  EXPECT_EQ(names(o, &out), (std::vector<std::string>{"parse_live_list", "parse_live_list_psyches",
                                                      "parse_live_start", "parse_send"}));
  EXPECT_EQ(out, 2u);
}

TEST_F(RunnerSelection, ShuffleIsAReproduciblePermutation) {
  std::vector<CaseDescriptor> many;
  std::vector<std::string> storage;
  // The names run from case_100 to case_139. Their equal width makes alphabetical order the same
  // as creation order, which the sorted comparison below needs. All strings are in place before
  // `named` takes views of them.
  for (int i = 0; i < 40; ++i) storage.push_back("case_" + std::to_string(100 + i));
  for (const auto& n : storage) many.push_back(named(n));
  std::vector<const CaseDescriptor*> registry;
  for (const auto& d : many) registry.push_back(&d);

  Options o;
  o.shuffle = true;
  o.shuffle_seed = 1;
  // Captures `o` by reference and leaves the seed changed, so the seed has to be set again before
  // `o` is used directly.
  const auto order = [&](std::uint64_t seed) {
    o.shuffle_seed = seed;
    std::vector<std::string> out;
    for (const CaseDescriptor* c : select_cases(registry, o).cases) out.emplace_back(c->name);
    return out;
  };
  // One seed gives one order, on every platform and from one version to the next.
  std::vector<const CaseDescriptor*> five(registry.begin(), registry.begin() + 5);
  std::vector<std::string> pinned;
  // Shuffles in place, which is why it gets a copy of the first five pointers and not the registry
  // itself.
  shuffle_cases(five, 1);
  for (const CaseDescriptor* c : five) pinned.emplace_back(c->name);
  // A fixed result for seed 1. Any change to the algorithm that alters it would also make seeds
  // noted from earlier runs give a different order.
  EXPECT_EQ(pinned, (std::vector<std::string>{"case_103", "case_100", "case_104", "case_102",
                                              "case_101"}));

  const auto first = order(1);
  EXPECT_EQ(first, order(1));
  EXPECT_NE(first, order(2));
  EXPECT_NE(first, storage);
  // Sorting must give back all 40 names, so nothing was lost or repeated by the shuffle.
  auto sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, storage);

  // A case's place relative to another does not depend on what else was selected.
  o.shuffle_seed = 1;
  // Selects the ten cases case_110 to case_119. Their order must match the one they have within
  // the full shuffle of 40. A shuffle by successive swaps would generally fail this, as its steps
  // depend on how many cases there are.
  o.filters = {"case_11"};
  std::vector<std::string> subset;
  for (const CaseDescriptor* c : select_cases(registry, o).cases) subset.emplace_back(c->name);
  std::vector<std::string> expected;
  for (const auto& n : first) {
    // `rfind` with position 0 can match only at the start, so this is a prefix test.
    if (n.rfind("case_11", 0) == 0) expected.push_back(n);
  }
  EXPECT_EQ(subset, expected);

  // A listing shows the registry order whatever the seed.
  o.filters.clear();
  o.list = true;
  std::vector<std::string> listed;
  for (const CaseDescriptor* c : select_cases(registry, o).cases) listed.emplace_back(c->name);
  EXPECT_EQ(listed, storage);
}

// --- the entry: what the options decide about a run -------------------------------------

EntryResult sleeps_a_little() {
  // At least 20 ms, well over the 1 ms thresholds used below, so the case is over the limit on a
  // fast machine too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::nullopt;
}

/// A run of `cases` in this process; its exit status and standard output.
std::pair<int, std::string> run_cases(const std::vector<CaseDescriptor>& cases,
                                      std::vector<std::string_view> args,
                                      const std::map<std::string, std::string>& env) {
  // The registry points at the caller's descriptors, which outlive the run.
  std::vector<const CaseDescriptor*> registry;
  for (const CaseDescriptor& c : cases) registry.push_back(&c);
  // The entry expects the program's name first, as in `argv`, so callers pass only the options.
  args.insert(args.begin(), "runner_options_test");
  environment() = env;
  StringSink out;
  StringSink err;
  // The run reads its variables through `fake_env`, so the real environment of the test program
  // cannot change the outcome.
  detail::Console console{out, err, fake_env};
  const int status = detail::run_main(registry, args, console);
  // Both sinks are returned as one text, output first and errors after it, not in the order they
  // were written.
  return {status, out.text + err.text};
}

TEST(RunnerEntry, NoRunCaseNeedsNoEntryAndOnlyEnsureTimeSetsALimit) {
  CaseDescriptor compiled_only = named("compiled_only");
  // No entry function is set, so the run must not try to call one; the case still counts as
  // passed.
  compiled_only.no_run = true;
  const auto [status, out] = run_cases({compiled_only}, {"--test-threads", "1"}, {});
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("1 passed"), std::string::npos) << out;

  CaseDescriptor slow = named("slow");
  slow.entry = sleeps_a_little;
  // Both thresholds are 1 ms, which is allowed because they are equal. The same environment serves
  // both runs below, so the flag is the only difference between them.
  const std::map<std::string, std::string> strict{
      {"TEST_UNSTABLE", "1"}, {"TEST_TIME_WARN_MS", "1"}, {"TEST_TIME_CRITICAL_MS", "1"}};
  const auto [shown, shown_out] =
      run_cases({slow}, {"-Zunstable-options", "--report-time", "--test-threads", "1"}, strict);
  EXPECT_EQ(shown, 0) << "times shown, no limit: " << shown_out;
  const auto [limited, limited_out] =
      run_cases({slow}, {"-Zunstable-options", "--ensure-time", "--test-threads", "1"}, strict);
  // The case itself reports no failure, so going over the time limit is what makes the run end
  // with status 101.
  EXPECT_EQ(limited, 101) << limited_out;
}

}  // namespace
}  // namespace runner
