// The argument-parser engine on a small grammar of its own: value forms and kinds, lists,
// defaults, help and version outcomes, suggestions, the match result and validation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "args/help.hpp"
#include "args/match.hpp"
#include "args/text.hpp"
#include "args/tree.hpp"

namespace {

using args::Arg;
using args::ErrorKind;
using Kind = args::ValueKind;
using Id = std::string_view;

/// The message of the defect `ask` throws; "no exception" when it throws none.
template <class Ask>
std::string defect_of(Ask&& ask) {
  try {
    // Only std::logic_error is caught, so another exception, such as the std::runtime_error that
    // accepted() throws for a refused line, passes through and fails the test instead of being
    // read as a defect message.
    ask();
  } catch (const std::logic_error& error) {
    return error.what();
  }
  // A call that throws nothing yields this fixed text, so a comparison with an expected message
  // fails and shows why in its output.
  return "no exception";
}

// An argument with neither a long nor a short name is positional, and positionals fill in table
// order: "run a b" sets target to "a" and mode to "b". The default makes mode optional, so usage
// shows it as [MODE]. Defaults are written as text and converted during matching, so "+007"
// becomes 7 while help still prints it as declared.
constexpr Arg run_args[] = {
    {.id = "target", .placeholder = "TARGET", .kind = Kind::text, .required = true},
    {.id = "mode", .placeholder = "MODE", .kind = Kind::text, .default_value = "fast"},
    {.id = "count",
     .placeholder = "COUNT",
     .kind = Kind::u64,
     .help = "How many times",
     .long_name = "count",
     .short_name = 'c',
     .default_value = "+007"},
    {.id = "level", .placeholder = "LEVEL", .kind = Kind::u32, .long_name = "level"},
    {.id = "file", .placeholder = "FILE", .kind = Kind::path, .long_name = "file"},
    {.id = "note",
     .placeholder = "NOTE",
     .kind = Kind::text,
     .long_name = "note",
     .short_name = 'n'},
    {.id = "verbose",
     .placeholder = "VERBOSE",
     .kind = Kind::flag,
     .help = "Say more",
     .long_name = "verbose",
     .short_name = 'v'},
    {.id = "dry", .placeholder = "DRY", .kind = Kind::flag, .long_name = "dry"},
};
// Members are matched with the declared arguments by id. A member that names no argument makes
// validate() throw, so an id renamed in run_args has to be renamed here too.
constexpr Id run_group[] = {"target", "mode", "count", "level", "file", "note", "verbose", "dry"};

// The trailing list comes last because a list positional must be the last positional. Once its
// first word is taken, later words belong to it even when they look like options.
constexpr Arg collect_args[] = {
    {.id = "head", .placeholder = "HEAD", .kind = Kind::text, .required = true},
    {.id = "flag", .placeholder = "FLAG", .kind = Kind::flag, .long_name = "flag"},
    {.id = "rest", .placeholder = "REST", .kind = Kind::text, .many = true, .trailing = true},
};

// This is the same kind of list without the trailing setting, so options are still recognised
// between its words. The two tables differ here on purpose, and the list tests compare the
// behaviours.
constexpr Arg pile_args[] = {
    {.id = "items", .placeholder = "ITEMS", .kind = Kind::text, .many = true},
    {.id = "flag", .placeholder = "FLAG", .kind = Kind::flag, .long_name = "flag"},
};

// The flag makes it possible to write a "group" line that is not empty and yet names no
// subcommand. That separates the missing_subcommand error from the help shown for a bare "group".
constexpr Arg group_args[] = {
    {.id = "loud", .placeholder = "LOUD", .kind = Kind::flag, .long_name = "loud"},
};

/// "tool": run (alias "go"), collect (trailing list), pile (plain list), secret (hidden),
/// group (requires a subcommand, help when empty) with "alpha" and "beta".
args::Tree build_tool() {
  // The number is room set aside, not a limit, since a tree grows past it. The tool needs nine
  // entries: the root, seven further commands and one for the alias "go", because an alias takes
  // an entry of its own.
  args::Tree tree("tool", 16);
  args::Command root = tree.root();
  args::Command run = root.new_command("run");
  // The alias has to be declared before the command is attached on the next line, because the
  // builder throws when alias() is called on an attached command.
  run.group("Run", run_group).args(run_args).about("Run a target").alias("go");
  root.subcommand(run);
  args::Command collect = root.new_command("collect");
  collect.args(collect_args).about("Collect words");
  root.subcommand(collect);
  args::Command pile = root.new_command("pile");
  pile.args(pile_args).about("Pile words up");
  root.subcommand(pile);
  args::Command secret = root.new_command("secret");
  secret.about("Not for you").hidden();
  root.subcommand(secret);
  args::Command group = root.new_command("group");
  group.args(group_args);
  args::Command alpha = group.new_command("alpha");
  alpha.about("First");
  group.subcommand(alpha);
  args::Command beta = group.new_command("beta");
  beta.about("Second");
  group.subcommand(beta);
  // The two settings cover different lines. A bare "group" shows help although a subcommand is
  // required, while "group --loud" is not empty and is refused with missing_subcommand.
  group.subcommand_required().show_help_when_empty().about("A group of two");
  root.subcommand(group);
  // Only the root is given a version, so "-V" and "--version" are answered at the top level and
  // are unknown arguments after "run".
  root.about("A tool to test the parser").version("2.0").show_help_when_empty();
  return tree;
}

args::MatchOutcome parse(std::vector<std::string_view> words, std::string_view program = "tool") {
  // The matcher expects the program name as the first word, as in argv. The vector is taken by
  // value, so the insertion does not touch the caller's list.
  words.insert(words.begin(), program);
  // The tree dies when this function returns, so the outcome handed back must not refer to it. The
  // tests that read messages, usage and values afterwards depend on that.
  const args::Tree tree = build_tool();
  return args::match(tree, words);
}

/// The match result of an accepted line, or a test failure showing the refusal.
args::Matches accepted(args::MatchOutcome outcome) {
  // A refusal becomes a std::runtime_error and not a std::logic_error. Tests that expect a
  // logic_error from a wrong lookup therefore cannot pass merely because the line itself was
  // refused.
  if (const auto* error = std::get_if<args::Error>(&outcome)) {
    throw std::runtime_error("refused: " + std::string(args::kind_name(error->kind)) + ": " +
                             error->message);
  }
  // std::get on a named variant yields an lvalue, so without std::move the result would be copied
  // out of the outcome instead of moved.
  return std::move(std::get<args::Matches>(outcome));
}

/// The nested result of the subcommand an accepted line names.
args::Matches accepted_sub(std::vector<std::string_view> words) {
  args::Matches root = accepted(parse(std::move(words)));
  // The nested result is taken out of the root result, which is a local that ends with this
  // function, and is then moved on to the caller.
  auto sub = root.take_subcommand();
  if (!sub) throw std::runtime_error("no subcommand matched");
  return std::move(sub->matches);
}

args::Error refused(args::MatchOutcome outcome) {
  // Help and version requests also arrive as args::Error, with the kinds display_help and
  // display_version. This helper therefore serves those tests as well, and only a line that
  // matched fully makes it throw.
  if (!std::holds_alternative<args::Error>(outcome)) throw std::runtime_error("accepted");
  return std::get<args::Error>(std::move(outcome));
}

args::Error refused(std::vector<std::string_view> words) {
  return refused(parse(std::move(words)));
}

TEST(ArgsValues, OptionValueFormsAllGiveTheValue) {
  // All seven spellings must yield 5. In "-c=5" the equals sign is a separator and not part of the
  // value. In "-vc5" the letter v is a flag, so reading goes on to c, which takes a value and
  // claims the rest of the word, "5". Options may stand before or after the positional.
  const std::vector<std::vector<std::string_view>> forms = {
      {"run", "t", "--count", "5"}, {"run", "t", "--count=5"}, {"run", "t", "-c", "5"},
      {"run", "t", "-c5"},          {"run", "t", "-c=5"},      {"run", "--count", "5", "t"},
      {"run", "-vc5", "t"},
  };
  for (const auto& words : forms) {
    SCOPED_TRACE(testing::PrintToString(words));
    // Values can be taken out of a result only once, so a new line is parsed for each spelling.
    args::Matches run = accepted_sub(words);
    EXPECT_EQ(run.take_one<Kind::u64>("count"), 5u);
    EXPECT_EQ(run.take_one<Kind::text>("target"), "t");
  }
}

TEST(ArgsValues, UnsignedFormsAndLimits) {
  struct Case {
    std::string_view option;
    std::string_view value;
    // The field is 64 bits wide so that one table can serve both the u64 and the u32 option.
    std::optional<std::uint64_t> expected;  // nothing: invalid-value
  };
  // One leading plus sign is allowed and leading zeros stay decimal, so "010" is 10 and not 8. The
  // limits are tested on both sides: 2^64-1 passes and 2^64 fails for --count, and 2^32-1 passes
  // and 2^32 fails for --level. Spaces, a bare sign, a doubled sign, hexadecimal and exponent
  // forms are refused.
  const Case cases[] = {
      {"--count", "+5", 5},
      {"--count", "010", 10},
      {"--count", "0", 0},
      {"--count", "18446744073709551615", 18446744073709551615u},
      {"--count", "18446744073709551616", std::nullopt},
      {"--count", "99999999999999999999999", std::nullopt},
      {"--count", "-5", std::nullopt},
      {"--count", "0x10", std::nullopt},
      {"--count", " 5", std::nullopt},
      {"--count", "5 ", std::nullopt},
      {"--count", "", std::nullopt},
      {"--count", "+", std::nullopt},
      {"--count", "++5", std::nullopt},
      {"--count", "1e3", std::nullopt},
      {"--level", "4294967295", 4294967295u},
      {"--level", "4294967296", std::nullopt},
  };
  for (const Case& c : cases) {
    // The value is attached with "=" so that "-5" and the empty value reach the number conversion.
    // As a word of its own, one that starts with a hyphen can be refused as a missing value, which
    // has the same error kind and would hide what is tested. The string is a named local because
    // parse() receives only a view of it.
    const std::string word = std::string(c.option) + "=" + std::string(c.value);
    SCOPED_TRACE(word);
    args::MatchOutcome outcome = parse({"run", "t", word});
    if (!c.expected) {
      const args::Error error = refused(std::move(outcome));
      EXPECT_EQ(error.kind, ErrorKind::invalid_value);
      // The kind alone does not tell the user which option was wrong, so the message must also
      // contain the option's name.
      EXPECT_NE(error.message.find(c.option), std::string::npos) << error.message;
      continue;
    }
    // take_subcommand() returns a temporary that lives until the end of this statement, which is
    // long enough for its matches to be moved into the local.
    args::Matches run = std::move(accepted(std::move(outcome)).take_subcommand()->matches);
    // The value must be asked for with exactly the declared kind, hence the two branches. The
    // narrowing cast loses nothing, because the one accepted --level row is the largest 32-bit
    // number.
    if (c.option == "--level") {
      EXPECT_EQ(run.take_one<Kind::u32>("level"), static_cast<std::uint32_t>(*c.expected));
    } else {
      EXPECT_EQ(run.take_one<Kind::u64>("count"), *c.expected);
    }
  }
}

TEST(ArgsValues, TextMustBeUtf8AndPathMustBeNonEmpty) {
  // The line holds three limits at once: a two-byte character in a text, an empty text given by
  // "--note=", and a path whose bytes are not UTF-8. A text must be valid UTF-8 but may be empty,
  // while a path may hold other bytes but must not be empty.
  args::Matches run = accepted_sub({"run", "caf\xC3\xA9", "--note=", "--file", "\xFF\xFE"});
  EXPECT_EQ(run.take_one<Kind::text>("target"), "caf\xC3\xA9");
  // An option given with an empty value yields an empty string, which differs from the nullopt of
  // an option that was not given.
  EXPECT_EQ(run.take_one<Kind::text>("note"), "");
  EXPECT_EQ(run.take_one<Kind::path>("file"), std::filesystem::path("\xFF\xFE"));

  // The sequences decode to code points that UTF-8 forbids in that form. C0 AF and E0 80 AF both
  // carry the bits of 0x2F, which needs just one byte. ED A0 80 gives 0xD800, the first surrogate,
  // and F4 90 80 80 gives 0x110000, one past the last code point.
  const std::vector<std::vector<std::string_view>> rejected = {
      {"run", "\xFF"},                   // not UTF-8 at all
      {"run", "\xC0\xAF"},               // overlong encoding of '/'
      {"run", "\xED\xA0\x80"},           // a surrogate
      {"run", "\xE0\x80\xAF"},           // overlong three-byte encoding of '/'
      {"run", "\xF4\x90\x80\x80"},       // past U+10FFFF
      {"run", "t", "--note", "ab\xE2"},  // cut-off sequence
      {"run", "t", "--file="},           // empty path
  };
  for (const auto& words : rejected) {
    SCOPED_TRACE(testing::PrintToString(words));
    const args::Error error = refused(words);
    EXPECT_EQ(error.kind, ErrorKind::invalid_value);
    // The offending bytes are shown replaced, so the message stays printable text.
    EXPECT_EQ(error.message.find('\xFF'), std::string::npos);
  }
}

TEST(ArgsValues, DefaultsAreConvertedAndFlagsDefaultToFalse) {
  args::Matches run = accepted_sub({"run", "t"});
  EXPECT_EQ(run.take_one<Kind::text>("mode"), "fast");
  EXPECT_EQ(run.take_one<Kind::u64>("count"), 7u);  // declared as "+007"
  EXPECT_EQ(run.take_one<Kind::flag>("verbose"), false);
  // An option with neither a value on the line nor a default yields nullopt and not zero, so a
  // caller can tell "not given" from "given as 0".
  EXPECT_EQ(run.take_one<Kind::u32>("level"), std::nullopt);
  EXPECT_EQ(run.take_one<Kind::text>("note"), std::nullopt);

  // Values on the line replace the defaults even when they look empty: "--count 0" gives 0 and not
  // the default 7, so what counts is whether the option was given and not its value. The line also
  // uses the alias, which leads to the same arguments.
  args::Matches given = accepted_sub({"go", "t", "slow", "--count", "0", "-v"});
  EXPECT_EQ(given.take_one<Kind::text>("mode"), "slow");
  EXPECT_EQ(given.take_one<Kind::u64>("count"), 0u);
  EXPECT_EQ(given.take_one<Kind::flag>("verbose"), true);
}

TEST(ArgsValues, DefaultTheKindRejectsIsAnInvalidValue) {
  // Static storage keeps the table alive for as long as the tree may look at it.
  static constexpr Arg bad[] = {
      {.id = "n", .placeholder = "N", .kind = Kind::u64, .long_name = "n", .default_value = "x"},
  };
  args::Tree tree("t");
  tree.root().args(bad);
  const std::string_view argv[] = {"t"};
  // The line gives no value for the option, so the failing conversion is that of the default "x"
  // itself. The tree is matched without a call to validate(), and the bad default comes back as an
  // ordinary refusal and not as an exception.
  const args::Error error = refused(args::match(tree, argv));
  EXPECT_EQ(error.kind, ErrorKind::invalid_value);
}

TEST(ArgsLists, TrailingListTakesEveryWordOnceBegun) {
  // The first "--flag" stands before the list and is read as an option. The word "h" fills head
  // and "a" begins the list, after which "-x", the second "--flag", "--" and "--help" are plain
  // items. The "--" is kept in the list instead of being consumed as a separator.
  args::Matches collect =
      accepted_sub({"collect", "--flag", "h", "a", "-x", "--flag", "--", "--help", "b"});
  EXPECT_EQ(collect.take_one<Kind::flag>("flag"), true);
  EXPECT_EQ(collect.take_one<Kind::text>("head"), "h");
  EXPECT_EQ(collect.take_all("rest"),
            (std::vector<std::string>{"a", "-x", "--flag", "--", "--help", "b"}));
  EXPECT_EQ(collect.take_all("rest"), std::nullopt);  // taken
}

TEST(ArgsLists, HyphenWordCannotStartTheList) {
  // After "h" has filled head, the list has not begun, so "-x" is looked up as an option. The
  // command has no such short name, which makes it an unknown argument.
  EXPECT_EQ(refused({"collect", "h", "-x", "a"}).kind, ErrorKind::unknown_argument);
  // Before the list begins, an option is still an option.
  args::Matches collect = accepted_sub({"collect", "h", "--flag", "a"});
  EXPECT_EQ(collect.take_one<Kind::flag>("flag"), true);
  EXPECT_EQ(collect.take_all("rest"), std::vector<std::string>{"a"});
  // After "--" a hyphen word is a value and may begin the list.
  EXPECT_EQ(accepted_sub({"collect", "h", "--", "-x"}).take_all("rest"),
            std::vector<std::string>{"-x"});
  // A list that received no word yields nullopt and not an empty vector.
  EXPECT_EQ(accepted_sub({"collect", "h"}).take_all("rest"), std::nullopt);
}

TEST(ArgsLists, PlainListStopsForOptions) {
  // The flag between the two words is recognised, and the list then continues with "b". In the
  // trailing list of "collect" the same flag would have become an item.
  args::Matches pile = accepted_sub({"pile", "a", "--flag", "b"});
  EXPECT_EQ(pile.take_one<Kind::flag>("flag"), true);
  EXPECT_EQ(pile.take_all("items"), (std::vector<std::string>{"a", "b"}));
}

TEST(ArgsErrors, KindsWhereTheyArise) {
  struct Case {
    std::vector<std::string_view> words;
    ErrorKind kind;
  };
  // In the "surplus" row, "t" and "extra" fill the two positionals and the third word has no place
  // left. Repeating an option or flag counts as an unknown argument, while a flag given a value is
  // an invalid value. The last row passes a length because a view made from the bare literal would
  // stop at the NUL. The command declares no short names, and a NUL after the hyphen must not
  // match one either.
  const Case cases[] = {
      {{"nope"}, ErrorKind::unknown_subcommand},
      {{"run"}, ErrorKind::missing_required_argument},
      {{"run", "t", "extra", "surplus"}, ErrorKind::unknown_argument},
      {{"run", "t", "--bogus"}, ErrorKind::unknown_argument},
      {{"run", "t", "-x"}, ErrorKind::unknown_argument},
      {{"run", "t", "-V"}, ErrorKind::unknown_argument},  // version is the root's only
      {{"run", "t", "--version"}, ErrorKind::unknown_argument},
      {{"run", "t", "--count"}, ErrorKind::invalid_value},          // value missing
      {{"run", "t", "--note", "--dry"}, ErrorKind::invalid_value},  // value missing
      {{"run", "t", "--count", "1", "--count", "2"}, ErrorKind::unknown_argument},
      {{"run", "t", "--dry", "--dry"}, ErrorKind::unknown_argument},
      {{"run", "t", "--dry=yes"}, ErrorKind::invalid_value},
      {{"run", "t", "-v=yes"}, ErrorKind::invalid_value},
      {{"run", "t", "--=x"}, ErrorKind::unknown_argument},
      {{"group", "--loud"}, ErrorKind::missing_subcommand},
      {{"group", "gamma"}, ErrorKind::unknown_subcommand},
      {{"--", "run"}, ErrorKind::unknown_argument},  // after "--" no word selects a command
      {{"secret", "x"}, ErrorKind::unknown_argument},
      {{"help", "nope"}, ErrorKind::unknown_subcommand},
      {{"collect", std::string_view("-\0", 2), "x"}, ErrorKind::unknown_argument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const args::Error error = refused(c.words);
    EXPECT_EQ(error.kind, c.kind) << error.message;
    // Failure messages are meant to fit on one line, so a line break would be wrong here. The help
    // text, which also travels in the message field, is exempt and has its own test.
    EXPECT_EQ(error.message.find('\n'), std::string::npos) << error.message;
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test that does not scan the rest of the text.
    EXPECT_EQ(error.usage.rfind("Usage: tool", 0), 0u) << error.usage;
  }
}

TEST(ArgsErrors, LoneDoubleHyphenMakesWordsPositional) {
  // The "--" is consumed and the word after it becomes a positional, so it is not looked up as an
  // option despite its hyphens.
  args::Matches run = accepted_sub({"run", "--", "--dash"});
  EXPECT_EQ(run.take_one<Kind::text>("target"), "--dash");
  // An option value may still start with a hyphen when attached.
  EXPECT_EQ(accepted_sub({"run", "t", "--note=-x"}).take_one<Kind::text>("note"), "-x");
  // Since n takes a value, everything after it in the word is that value. The second hyphen is
  // therefore data and not the start of another option.
  EXPECT_EQ(accepted_sub({"run", "t", "-n-x"}).take_one<Kind::text>("note"), "-x");
}

TEST(ArgsErrors, MessagesNameTheWordAndSuggestCloseVisibleNames) {
  EXPECT_NE(refused({"rnu"}).message.find("did you mean 'run'?"), std::string::npos);
  EXPECT_NE(refused({"run", "t", "--cuont"}).message.find("did you mean '--count'?"),
            std::string::npos);
  EXPECT_NE(refused({"group", "alpah"}).message.find("'alpha'"), std::string::npos);
  // These words are too far from all the names on offer. A wrong guess would mislead more than
  // none, so the message must leave the hint out.
  for (const args::Error& far : {refused({"zzzzzz"}), refused({"run", "t", "--zzzzzz"})}) {
    EXPECT_EQ(far.message.find("did you mean"), std::string::npos) << far.message;
  }
  // "help" is offered too; a missing letter (an insertion) is one edit.
  EXPECT_NE(refused({"hlep"}).message.find("did you mean 'help'?"), std::string::npos);
  EXPECT_NE(refused({"group", "hepl"}).message.find("did you mean 'help'?"), std::string::npos);
  EXPECT_NE(refused({"colect"}).message.find("did you mean 'collect'?"), std::string::npos);
  // Hidden commands are never offered.
  EXPECT_EQ(refused({"secrets"}).message.find("secret'"), std::string::npos);
  // Control characters in a word do not break the one-line message.
  const args::Error odd = refused({"a\nb\x1b\x7f"});
  // The line feed is written as \n, and the escape and delete bytes are written in hexadecimal, so
  // the word can be shown on one line without acting on a terminal.
  EXPECT_NE(odd.message.find("'a\\nb\\x1b\\x7f'"), std::string::npos) << odd.message;
  // A carriage return has its own escape; an ASCII byte never completes a cut sequence.
  const args::Error cut = refused({"a\r\xe2\x82z"});
  // E2 82 starts a three-byte character, but "z" cannot be its last byte. Both cut-off bytes are
  // replaced by U+FFFD separately, and "z" survives as itself instead of being swallowed.
  EXPECT_NE(cut.message.find("'a\\r\xef\xbf\xbd\xef\xbf\xbdz'"), std::string::npos) << cut.message;
  // Of two equally close names the first declared is offered; a name two substitutions
  // away is still close.
  EXPECT_NE(refused({"fele"}).message.find("did you mean 'pile'?"), std::string::npos);
  EXPECT_NE(refused({"run", "t", "--cxxnt"}).message.find("did you mean '--count'?"),
            std::string::npos);

  // Each kind of refusal in its own words.
  const std::pair<std::vector<std::string_view>, std::string> exact[] = {
      {{"run", "t", "--dry", "--dry"}, "'--dry' may be given only once"},
      {{"run", "t", "--dry=yes"}, "'--dry' is a flag and takes no value, not 'yes'"},
      {{"run", "t", "--count"}, "'--count <COUNT>' needs a value"},
      {{"run"}, "missing the required argument '<TARGET>'"},
      {{"collect", "h", "\xff"},
       "'\xef\xbf\xbd' is not a valid value for '<REST>...': expected valid UTF-8 text"},
      {{"group", "--loud"}, "'tool group' needs one of its subcommands"},
  };
  for (const auto& [words, message] : exact) {
    EXPECT_EQ(refused(words).message, message) << testing::PrintToString(words);
  }
}

// The positional is optional, so a line may name the subcommand at once. A word that is a
// subcommand's name selects it instead of filling head, and another word fills head first.
constexpr Arg nest_root_args[] = {
    {.id = "head", .placeholder = "HEAD", .kind = Kind::text},
};
// The name "at" has just two letters, as many as the smallest edit limit. The limit alone would
// therefore offer it for an unrelated two-letter word.
constexpr Arg nest_sub_args[] = {
    {.id = "item", .placeholder = "ITEM", .kind = Kind::text, .required = true},
    {.id = "at", .placeholder = "AT", .kind = Kind::text, .long_name = "at"},
};

// A parent with a positional of its own before its subcommand, and a two-letter option.
// The suggestion is the one a full edit-distance table for every name gives: ruling names
// out by the bytes they share must never drop one within reach, however the bytes repeat,
// move or run past one byte's count.
TEST(ArgsErrors, SuggestionEqualsTheFullTableForEveryName) {
  // With 300 equal bytes the count of one letter exceeds 255, the most that an 8-bit counter can
  // hold. A shortcut that counts shared bytes must still find this name.
  const std::string long_name(300, 'x');
  const std::string long_typo = std::string(299, 'x') + "y";
  const std::vector<std::string_view> names = {
      "stop", "pool", "poll", "setup", "cafe", "caf\xC3\xA9", "aaaa", "ab", "list-working",
      "session-resume", long_name};
  // The reference: every name through the whole table, the rule of closest() otherwise.
  const auto reference = [&](std::string_view typed) {
    // An empty best means that no name has qualified yet, and best_distance has no meaning until
    // one has.
    std::string_view best;
    std::size_t best_distance = 0;
    for (std::string_view name : names) {
      // Short names allow two edits and longer ones a third of their length: "stop" allows 2,
      // "list-working" with 12 bytes allows 4, and the 300-byte name allows 100.
      const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
      const std::size_t distance = args::text::edit_distance(typed, name);
      // The second condition drops names that would have to be replaced whole. The empty word is
      // two edits from "ab", which is within the limit of 2 but not below the name's length of 2,
      // so it gets no suggestion.
      if (distance > limit || distance >= name.size()) continue;
      // The strict comparison keeps the earlier name when two are equally close, so the order of
      // the names is part of the rule.
      if (best.empty() || distance < best_distance) {
        best = name;
        best_distance = distance;
      }
    }
    return best;
  };
  // The words cover swapped, missing, added and moved letters, repeated bytes, a cut-off UTF-8
  // character, the empty word and a word 20 bytes shorter than the long name. The words that
  // should get no suggestion matter too, as both functions must then return an empty view.
  const std::vector<std::string_view> typed_words = {
      "tsop", "spot", "pos", "poool", "lopo", "stup", "setpu", "cafe\xC3", "caf\xC3", "aaa",
      "aaaaaa", "ba", "a", "", "list-workign", "sesion-resume", "resume-session", "foobar",
      long_typo, std::string_view(long_name).substr(0, 280), "\xFF\xFF\xFF"};
  for (std::string_view typed : typed_words) {
    // Only the first 20 bytes are printed on failure, because two of the words are hundreds of
    // bytes long.
    EXPECT_EQ(args::text::closest(typed, names), reference(typed)) << typed.substr(0, 20);
  }
  // Some of them are suggestions at all, the swapped letters and the long word among them.
  EXPECT_EQ(args::text::closest("tsop", names), "stop");
  EXPECT_EQ(args::text::closest("list-workign", names), "list-working");
  EXPECT_EQ(args::text::closest(long_typo, names), long_name);
  EXPECT_EQ(args::text::closest("foobar", names), "");
}

// Each lead byte's range at both ends, and the second byte's where the lead narrows it: the
// last of a range is UTF-8, the next is not.
TEST(ArgsText, Utf8RangesEndWhereTheyShould) {
  // The refused neighbours are mostly longer forms of smaller numbers: C1 BF would give 0x7F, E0
  // 9F BF gives 0x7FF and F0 8F BF BF gives 0xFFFF, all of which have a shorter encoding. ED 9F BF
  // is 0xD7FF, just below the surrogates, and F4 8F BF BF is 0x10FFFF, the last code point.
  const std::pair<std::string_view, bool> table[] = {
      {"\x7f", true},          {"\x80", false},         {"\xc1\xbf", false},
      {"\xc2\x80", true},      {"\xdf\xbf", true},      {"\xe0\x9f\xbf", false},
      {"\xe0\xa0\x80", true},  {"\xed\x9f\xbf", true},  {"\xed\xa0\x80", false},
      {"\xef\xbf\xbf", true},  {"\xf0\x8f\xbf\xbf", false}, {"\xf0\x90\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true}, {"\xf4\x90\x80\x80", false}, {"\xf5\x80\x80\x80", false},
      {"\xff", false},
  };
  for (const auto& [bytes, valid] : table) {
    // The bytes are printed through quoted(), because the invalid rows would otherwise put broken
    // text into the failure output.
    EXPECT_EQ(args::text::is_utf8(bytes), valid) << args::text::quoted(bytes);
  }
}

TEST(ArgsErrors, SubcommandPositionalsStartAfresh) {
  args::Tree tree("nest", 4);
  args::Command root = tree.root();
  root.args(nest_root_args);
  root.subcommand(args::SubcommandDecl{.name = "sub", .about = "Sub", .args = nest_sub_args});
  const auto run = [&](std::vector<std::string_view> words) {
    words.insert(words.begin(), "nest");
    return args::match(tree, words);
  };
  // "h" is no subcommand name, so it fills the root's head, and "sub" then selects the command.
  // The count of positionals starts again there. If it carried on from the root, "i" would be
  // taken as a second positional and would miss item.
  args::Matches matched = accepted(run({"h", "sub", "i"}));
  EXPECT_EQ(matched.take_one<Kind::text>("head"), "h");
  EXPECT_EQ(matched.take_subcommand()->matches.take_one<Kind::text>("item"), "i");
  // A name that would have to be replaced whole is no suggestion; one edit away is.
  EXPECT_EQ(refused(run({"sub", "i", "--xy"})).message.find("did you mean"), std::string::npos);
  // "ax" is one edit from "at", which is less than the name's two letters. "xy" above needs two
  // edits and is dropped by that rule.
  EXPECT_NE(refused(run({"sub", "i", "--ax"})).message.find("did you mean '--at'?"),
            std::string::npos);
}

TEST(ArgsOutcomes, HelpAndVersion) {
  for (const auto& words :
       std::vector<std::vector<std::string_view>>{{}, {"--help"}, {"-h"}, {"help"}, {"--"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    // An empty line and a lone "--" both count as empty, so the root's show_help_when_empty
    // setting applies to them just as an explicit request would.
    const args::Error help = refused(words);
    EXPECT_EQ(help.kind, ErrorKind::display_help);
    EXPECT_EQ(help.message.rfind("A tool to test the parser\n\nUsage: tool [COMMAND]\n", 0), 0u)
        << help.message;
  }
  for (const auto& words : std::vector<std::vector<std::string_view>>{
           {"run", "--help"}, {"go", "-h"}, {"help", "run"}, {"help", "go"},
           {"run", "--bogus-later", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    const args::Error help = refused(words);
    // This row sits among the help requests to show that words are handled from left to right: the
    // unknown option is reported before "-h" is reached. Every row has at least two words, so the
    // index is valid.
    if (words[1] == "--bogus-later") {
      EXPECT_EQ(help.kind, ErrorKind::unknown_argument);  // the first bad word ends the parse
      continue;
    }
    EXPECT_EQ(help.kind, ErrorKind::display_help);
    EXPECT_NE(help.message.find("Usage: tool run [OPTIONS] <TARGET> [MODE]"), std::string::npos);
    // Help prints the default as it was declared, "+007", and not the converted number 7.
    EXPECT_NE(help.message.find("  -c, --count <COUNT>  How many times [default: +007]"),
              std::string::npos)
        << help.message;
    // The descriptions share one column. The widest entry, "-c, --count <COUNT>", has 19
    // characters and "-v, --verbose" has 13, so six spaces of padding and the gap of two make the
    // eight spaces expected here.
    EXPECT_NE(help.message.find("  -v, --verbose        Say more"), std::string::npos);
    // A long-only option's name sits below the long names of those with a short one.
    EXPECT_NE(help.message.find("\n      --level <LEVEL>\n"), std::string::npos) << help.message;
  }
  EXPECT_NE(refused({"collect", "--help"}).message.find("Usage: tool collect [OPTIONS] <HEAD> "
                                                       "[REST]..."),
            std::string::npos);
  // "help" is itself accepted as a topic and gives the same text as the root's own help.
  EXPECT_EQ(refused({"help", "help"}).message, refused({"--help"}).message);
  // The words after "help" are followed as a path, so the text is that of the nested command and
  // its usage line shows all the names leading to it.
  const args::Error nested = refused({"help", "group", "beta"});
  EXPECT_EQ(nested.kind, ErrorKind::display_help);
  EXPECT_EQ(nested.message.rfind("Second\n\nUsage: tool group beta", 0), 0u) << nested.message;
  EXPECT_EQ(refused({"group"}).message.rfind("A group of two\n\nUsage: tool group", 0), 0u);

  for (const auto& words : std::vector<std::vector<std::string_view>>{{"-V"}, {"--version"}}) {
    const args::Error version = refused(words);
    EXPECT_EQ(version.kind, ErrorKind::display_version);
    // The name in front of the version comes from the program word, and the number is the one set
    // on the root.
    EXPECT_EQ(version.message, "tool 2.0");
  }
}

TEST(ArgsOutcomes, HelpListsVisibleCommandsOnly) {
  const std::string help = refused({"--help"}).message;
  // Names are padded to the longest visible one, "collect" with seven letters, plus two spaces.
  // That gives "run" six spaces before its description. The leading line break in each probe ties
  // the match to the start of a line.
  for (std::string_view line : {"\n  run      Run a target\n", "\n  collect  Collect words\n",
                                "\n  group    A group of two\n", "\n  -V, --version  "}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << "\nin:\n" << help;
  }
  EXPECT_EQ(help.find("secret"), std::string::npos) << help;
  // The two spaces of indentation tie the probe to the start of a listed name, where the alias
  // "go" would appear if aliases were listed.
  EXPECT_EQ(help.find("  go"), std::string::npos) << help;
  EXPECT_EQ(refused({"run", "--help"}).message.find("--version"), std::string::npos);
}

TEST(ArgsOutcomes, ProgramNameIsTheLastPathComponentWhenItIsText) {
  const auto usage_of = [](std::string_view program) {
    // "run" without its target is refused, which is a simple way to get a usage line that carries
    // the program name.
    return refused(parse({"run"}, program)).usage;
  };
  EXPECT_EQ(usage_of("/usr/local/bin/tool-dev").rfind("Usage: tool-dev run", 0), 0u);
  EXPECT_EQ(usage_of("tool").rfind("Usage: tool run", 0), 0u);
  // A last component that is not valid UTF-8 cannot be shown, so the name declared for the root is
  // used instead. The trailing slash in the next line leaves an empty component and leads to the
  // same fallback.
  EXPECT_EQ(usage_of("bin/\xFF").rfind("Usage: tool run", 0), 0u);
  EXPECT_EQ(usage_of("dir/").rfind("Usage: tool run", 0), 0u);
  const args::Tree tree = build_tool();
  // With no words at all there is not even a program name. The matcher must accept that and treat
  // it as an empty line.
  EXPECT_EQ(refused(args::match(tree, {})).kind, ErrorKind::display_help);
}

TEST(ArgsMatches, TakingMovesValuesOut) {
  args::Matches root = accepted(parse({"go", "t", "--note", "hi"}));
  EXPECT_EQ(root.peek_subcommand(), "run");  // an alias reports the primary name
  EXPECT_EQ(root.peek_subcommand(), "run");  // peeking changes nothing
  auto sub = root.take_subcommand();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->name, "run");
  // Taking the subcommand removes it from the parent result, so a later peek or take reports
  // nothing.
  EXPECT_EQ(root.peek_subcommand(), std::nullopt);
  EXPECT_FALSE(root.take_subcommand());

  args::Matches& run = sub->matches;
  EXPECT_EQ(run.peek_subcommand(), std::nullopt);
  EXPECT_EQ(run.take_one<Kind::text>("note"), "hi");
  EXPECT_EQ(run.take_one<Kind::text>("note"), std::nullopt);
  // A flag that was not given still holds the value false, so the first take succeeds. The nullopt
  // in the next line means that the value was already taken and says nothing about the flag being
  // absent.
  EXPECT_EQ(run.take_one<Kind::flag>("dry"), false);
  EXPECT_EQ(run.take_one<Kind::flag>("dry"), std::nullopt);
}

TEST(ArgsMatches, AskingOutsideTheGrammarIsADefect) {
  args::Matches run = accepted_sub({"run", "t"});
  EXPECT_THROW(run.take_one<Kind::text>("nope"), std::logic_error);
  EXPECT_THROW(run.take_one<Kind::text>("count"), std::logic_error);  // declared u64
  // The default 7 would fit into 32 bits, but the declared kind decides and not the size of the
  // value.
  EXPECT_THROW(run.take_one<Kind::u32>("count"), std::logic_error);
  EXPECT_THROW(run.take_all("target"), std::logic_error);  // not a list
  EXPECT_THROW(accepted_sub({"collect", "h", "a"}).take_one<Kind::text>("rest"), std::logic_error);
  // The message names what was declared and what was asked for.
  const std::string declared = "internal consistency: argument '";
  // The same result is asked several times because a refused lookup leaves it unchanged. The full
  // texts are compared, since they have to tell a developer which argument and which two kinds
  // disagree.
  EXPECT_EQ(defect_of([&] { run.take_one<Kind::flag>("mode"); }),
            declared + "mode' of command 'run' is declared as text, but was asked for as flag");
  EXPECT_EQ(defect_of([&] { run.take_one<Kind::u32>("count"); }),
            declared + "count' of command 'run' is declared as u64, but was asked for as u32");
  EXPECT_EQ(defect_of([&] { run.take_one<Kind::path>("count"); }),
            declared + "count' of command 'run' is declared as u64, but was asked for as path");
  EXPECT_EQ(defect_of([&] { run.take_all("target"); }),
            declared + "target' of command 'run' is declared as text, but was asked for as a "
                       "list of text");
  EXPECT_EQ(defect_of([] { accepted_sub({"collect", "h", "a"}).take_one<Kind::text>("rest"); }),
            declared + "rest' of command 'collect' is declared as a list of text, but was asked "
                       "for as text");
  EXPECT_EQ(defect_of([&] { run.take_one<Kind::text>("nope"); }),
            "internal consistency: command 'run' declares no argument 'nope'");
}

// Values taken in order are found by the view of the declaration's own id; an id with the
// same bytes held elsewhere, or the wrong kind at the slot next in order, must still be
// told apart the way any other lookup is.
TEST(ArgsMatches, InOrderTakesCheckIdsAndKindsLikeAnyOther) {
  args::Matches run = accepted_sub({"run", "t", "--level", "9", "--note", "n"});
  // The string holds the same bytes in its own storage, so a lookup that compared only addresses
  // would miss it.
  const std::string target = "target";  // same bytes, another address
  EXPECT_EQ(run.take_one<Kind::text>(target), "t");
  // The failed lookup must not use up the value or move past it: the next line still gets "fast"
  // for the same argument.
  EXPECT_THROW(run.take_one<Kind::u64>("mode"), std::logic_error);  // next in order, declared text
  EXPECT_EQ(run.take_one<Kind::text>(std::string("mode")), "fast");
  EXPECT_EQ(run.take_one<Kind::u64>("count"), 7u);
  // The view covers five of the six bytes and no NUL follows them, so the id has to be compared by
  // its length. The shortened ids below check the same thing, and "not" must not match as a prefix
  // of "note".
  EXPECT_EQ(run.take_one<Kind::u32>(std::string_view("level-", 5)), 9u);
  EXPECT_THROW(run.take_one<Kind::text>(std::string_view("filed", 4)), std::logic_error);
  EXPECT_EQ(run.take_one<Kind::text>("note"), "n");
  EXPECT_THROW(run.take_one<Kind::text>(std::string_view("note", 3)), std::logic_error);
  EXPECT_EQ(run.take_one<Kind::text>("note"), std::nullopt);  // taken once
}

TEST(ArgsMatches, ResultOutlivesTheTree) {
  // The text is long enough to be held on the heap in common string implementations. A result that
  // kept only a view would then see the overwriting below.
  std::string first = "target-that-is-long-enough-to-leave-small-string-storage";
  const std::vector<std::string_view> argv = {"tool", "run", first};
  // The lambda limits the tree's lifetime, so the tree is already gone when the outcome is read.
  args::MatchOutcome outcome = [&] {
    const args::Tree tree = build_tool();
    return args::match(tree, argv);
  }();
  // Assigning the same number of characters overwrites the existing buffer in place. The view in
  // argv still points at valid memory but now reads only the letter x.
  first.assign(first.size(), 'x');  // the result owns copies, not views of the words
  args::Matches run = std::move(accepted(std::move(outcome)).take_subcommand()->matches);
  EXPECT_EQ(run.take_one<Kind::text>("target"),
            "target-that-is-long-enough-to-leave-small-string-storage");
}

TEST(ArgsTree, BuildsAreEqualAndValid) {
  EXPECT_EQ(build_tool(), build_tool());
  EXPECT_NO_THROW(args::validate(build_tool()));
  args::Tree other = build_tool();
  // A command that was created but not attached is already part of the tree and makes it unequal.
  other.root().new_command("extra");
  EXPECT_NE(other, build_tool());
}

TEST(ArgsTree, OneStepSubcommandEqualsTheSteps) {
  // An aliased command, a hidden one after it (linked past the alias entry), and a nested one.
  args::Tree steps("tool", 16);
  args::Command root = steps.root();
  args::Command run = root.new_command("run");
  run.group("Run", run_group).args(run_args).about("Run a target").alias("go");
  root.subcommand(run);
  args::Command secret = root.new_command("secret");
  secret.about("Not for you").hidden();
  root.subcommand(secret);
  args::Command group = root.new_command("group");
  args::Command alpha = group.new_command("alpha");
  alpha.args(group_args).about("First");
  group.subcommand(alpha);
  root.subcommand(group);

  // Commands are created here in the same order as above. The links that equality compares are
  // entry numbers, so another order of creation would give an unequal tree even if it matched the
  // same lines.
  args::Tree one_step("tool", 16);
  args::Command root2 = one_step.root();
  root2.subcommand(args::SubcommandDecl{.name = "run",
                                        .about = "Run a target",
                                        .group_id = "Run",
                                        .members = run_group,
                                        .args = run_args,
                                        .alias = "go"});
  root2.subcommand(args::SubcommandDecl{.name = "secret", .about = "Not for you", .hidden = true});
  args::Command group2 = root2.new_command("group");
  group2.subcommand(args::SubcommandDecl{.name = "alpha", .about = "First", .args = group_args});
  root2.subcommand(group2);

  EXPECT_EQ(one_step, steps);
  EXPECT_NO_THROW(args::validate(one_step));
}

TEST(ArgsTree, ValidateFindsMalformedDeclarations) {
  // The tables have static storage because the trees built from them are examined after
  // with_args() has returned. Each breaks one rule and is otherwise kept minimal, so the message
  // can be tied to that rule.
  static constexpr Arg flag_positional[] = {{.id = "f", .kind = Kind::flag}};
  static constexpr Arg duplicate_id[] = {{.id = "a"}, {.id = "a", .long_name = "a"}};
  static constexpr Arg list_not_last[] = {{.id = "l", .many = true}, {.id = "p"}};
  static constexpr Arg reserved_help[] = {{.id = "x", .kind = Kind::flag, .short_name = 'h'}};
  static constexpr Arg list_of_numbers[] = {{.id = "n", .kind = Kind::u64, .many = true}};
  static constexpr Arg flag_default[] = {
      {.id = "f", .kind = Kind::flag, .long_name = "f", .default_value = "true"}};
  static constexpr Arg trailing_single[] = {{.id = "t", .trailing = true}};
  static constexpr Arg same_long[] = {{.id = "a", .long_name = "same"}, {.id = "b", .long_name = "same"}};
  static constexpr Arg same_short[] = {{.id = "a", .short_name = 's'}, {.id = "b", .short_name = 's'}};
  static constexpr Id unknown_member[] = {"missing"};
  static constexpr Arg no_id[] = {{.id = "", .long_name = "x"}};
  static constexpr Arg required_flag[] = {
      {.id = "f", .kind = Kind::flag, .required = true, .long_name = "f"}};

  // The declarations go on a subcommand and not on the root, so the expected message must name
  // command 's'. It also shows that validate() looks below the root.
  const auto with_args = [](std::span<const Arg> declarations) {
    args::Tree tree("t");
    args::Command root = tree.root();
    args::Command sub = root.new_command("s");
    sub.args(declarations);
    root.subcommand(sub);
    return tree;
  };
  // Each defect says what is wrong, for the command it is in.
  const auto defect = [](const args::Tree& tree) { return defect_of([&] { args::validate(tree); }); };
  using Table = std::span<const Arg>;
  const std::pair<Table, std::string_view> rows[] = {
      {flag_positional, "a flag needs a name"},
      {duplicate_id, "duplicate argument id 'a'"},
      {list_not_last, "a list positional must be the last positional"},
      {reserved_help, "help and version names are provided by the parser"},
      {list_of_numbers, "only text positionals take several values"},
      {flag_default, "a flag has no default and is never required"},
      {trailing_single, "only a list positional is trailing"},
      {same_long, "duplicate long name 'same'"},
      {same_short, "duplicate short name"},
      {no_id, "an argument needs an id"},
      {required_flag, "a flag has no default and is never required"},
  };
  for (const auto& [bad, what] : rows) {
    EXPECT_EQ(defect(with_args(bad)), "internal consistency: command 's': " + std::string(what));
  }
  // --version and -V are the parser's at the root only: a subcommand may declare its own.
  static constexpr Arg own_version[] = {{.id = "v", .kind = Kind::flag, .long_name = "version", .short_name = 'V'}};
  EXPECT_NO_THROW(args::validate(with_args(own_version)));
  // The table that a subcommand may use is refused on the root, where "--version" and "-V" would
  // clash with the parser's own.
  args::Tree root_version("t");
  root_version.root().args(own_version);
  EXPECT_EQ(defect(root_version),
            "internal consistency: command 't': help and version names are provided by the parser");

  args::Tree member_tree("t");
  member_tree.root().group("G", unknown_member);
  EXPECT_EQ(defect(member_tree),
            "internal consistency: command 't': group member 'missing' is no argument");

  args::Tree unattached("t");
  unattached.root().new_command("lost");
  EXPECT_EQ(defect(unattached), "internal consistency: command 'lost': declared but never attached");

  // Two commands attached to each other: each has a parent, neither is reached from the root.
  args::Tree cycle("t");
  args::Command x = cycle.root().new_command("x");
  args::Command y = cycle.root().new_command("y");
  // Both calls succeed, because at the time of each the command being attached has no parent yet.
  // The loop can therefore be noticed only when the whole tree is checked.
  x.subcommand(y);
  y.subcommand(x);
  EXPECT_EQ(defect(cycle), "internal consistency: command 't': unreachable commands");

  args::Tree twice("t");
  args::Command root = twice.root();
  // The builder accepts the second command of the same name, as it is a different, unattached
  // command. Duplicate names are found by validate() and not while building.
  root.subcommand(root.new_command("same"));
  root.subcommand(root.new_command("same"));
  EXPECT_EQ(defect(twice), "internal consistency: command 't': duplicate subcommand name 'same'");

  args::Tree nameless("t");
  nameless.root().subcommand(nameless.root().new_command(""));
  EXPECT_EQ(defect(nameless), "internal consistency: command 't': a subcommand needs a name");
}

// A name's length is kept in 16 bits: the image refuses a longer name or alias, as the
// builder does, and takes one of the largest length whole.
TEST(ArgsTree, ImageRefusesNamesPastSixteenBits) {
  // 0xFFFF is 65535, the largest number that 16 bits hold, and 0x10000 is one more.
  const std::string largest(0xFFFF, 'n');
  const std::string past(0x10000, 'n');
  const args::CommandDecl root{.name = "t"};
  // Three entries leave room for the root, one command and its alias, so the refusals below come
  // from the length and not from a full image.
  args::TreeImage<3> image(root);
  // The returned number is the command's place in the image. The root has 0, so the first command
  // added gets 1.
  EXPECT_EQ(image.add(0, args::CommandDecl{.name = largest}), 1);
  EXPECT_EQ(image.nodes()[1].name(), largest);
  EXPECT_THROW(args::TreeImage<3>(root).add(0, args::CommandDecl{.name = past}), std::logic_error);
  EXPECT_THROW(args::TreeImage<3>(root).add(0, args::CommandDecl{.name = "x", .alias = past}),
               std::logic_error);
  EXPECT_THROW(args::TreeImage<3>(args::CommandDecl{.name = past}), std::logic_error);
}

// Equality of two commands sees every field, as the tree's image is held equal to the steps
// by it: a command that differs in any one field is another command.
TEST(ArgsTree, CommandsThatDifferInAnyOneFieldAreUnequal) {
  // The changes below are plain function pointers, so their lambdas cannot capture. Static tables
  // can be used in them without a capture.
  static constexpr Arg one[] = {{.id = "a"}};
  static constexpr std::string_view member[] = {"a"};
  using Change = void (*)(args::CommandData&);
  // Each row must set a value that differs from the field's default, or the changed command would
  // equal the base and the check would fail. A field added to CommandData needs a row here.
  const Change changes[] = {
      [](args::CommandData& c) { c.name = "m"; },
      [](args::CommandData& c) { c.about = "a"; },
      [](args::CommandData& c) { c.version = "1"; },
      [](args::CommandData& c) { c.group_id = "g"; },
      [](args::CommandData& c) { c.has_group = true; },
      [](args::CommandData& c) { c.hidden = true; },
      [](args::CommandData& c) { c.show_help_when_empty = true; },
      [](args::CommandData& c) { c.subcommand_required = true; },
      [](args::CommandData& c) { c.alias_of = 1; },
      [](args::CommandData& c) { c.parent = 1; },
      [](args::CommandData& c) { c.first_child = 1; },
      [](args::CommandData& c) { c.last_child = 1; },
      [](args::CommandData& c) { c.next_sibling = 1; },
      [](args::CommandData& c) { c.next_alias = 1; },
      [](args::CommandData& c) { c.args = one; },
      [](args::CommandData& c) { c.members = member; },
  };
  const args::CommandData base{.name = "n"};
  EXPECT_TRUE(base == args::CommandData{.name = "n"});
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    // Every round starts from a new copy of the base, so exactly one field differs at the
    // comparison.
    args::CommandData changed = base;
    changes[i](changed);
    EXPECT_FALSE(changed == base) << "field " << i;
  }
}

// Constant tables linked in one step give the tree the steps give, and a tree larger than
// the room a tree keeps in itself grows, moves and still matches every command.
TEST(ArgsTree, TablesEqualTheStepsAndLargeTreesGrowAndMove) {
  // 60 commands, every seventh with an alias: more than a tree keeps room for in itself.
  std::vector<std::string> names;
  std::vector<std::string> alias_names;
  for (int i = 0; i < 60; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "command-number-%d", i);
    names.emplace_back(text);
    std::snprintf(text, sizeof text, "a%d", i);
    // Multiples of 7 from 0 to 56 get an alias, which makes nine. With the root, the command
    // "first" and the 60 numbered commands, the tree has 71 entries.
    alias_names.emplace_back(i % 7 == 0 ? text : "");
  }
  // The table stores views of the strings, so it is filled only after both name vectors are
  // complete. Adding more names later could move the strings and leave the views dangling.
  std::vector<args::CommandDecl> table;
  for (std::size_t i = 0; i < names.size(); ++i) {
    table.push_back(args::CommandDecl{
        .name = names[i],
        .alias = alias_names[i],
        .settings = {.about = "About", .args = run_args, .hidden = i % 2 == 0}});
  }

  args::Tree steps("tool");
  args::Command root = steps.root();
  // One command is attached beforehand, so that add_all() has to link its table after an existing
  // child and not only into an empty list.
  root.subcommand(root.new_command("first"));
  for (const args::CommandDecl& decl : table) {
    args::Command c = root.new_command(decl.name);
    c.about("About").args(run_args).hidden(decl.settings.hidden);
    // An empty alias in a declaration stands for none, so the step-by-step version must skip the
    // call to end up with the same entries.
    if (!decl.alias.empty()) c.alias(decl.alias);
    root.subcommand(c);
  }

  args::Tree tables("tool");
  args::Command root2 = tables.root();
  root2.subcommand(root2.new_command("first"));
  root2.add_all(table);

  EXPECT_EQ(tables, steps);
  // Trees are unequal when one command differs, or when one has a command more.
  args::Tree other_about("tool");
  other_about.root().subcommand(other_about.root().new_command("first")).add_all(table);
  other_about.root().about("Another");
  EXPECT_FALSE(other_about == steps);
  args::Tree one_more("tool");
  one_more.root().subcommand(one_more.root().new_command("first")).add_all(table);
  one_more.root().subcommand(one_more.root().new_command("last"));
  EXPECT_FALSE(one_more == steps);
  EXPECT_NO_THROW(args::validate(tables));
  // The commands lie outside the tree's own storage at this size, so the move has to carry them
  // along. The lookups that follow use the moved tree only.
  const args::Tree moved = std::move(tables);
  EXPECT_EQ(moved, steps);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::optional<args::CommandId> found = moved.find_subcommand(0, names[i]);
    ASSERT_TRUE(found) << names[i];
    EXPECT_EQ(moved.name(*found), names[i]);
  }
  const std::optional<args::CommandId> alias = moved.find_subcommand(0, "a56");
  ASSERT_TRUE(alias);
  // Lookup returns the entry of the alias itself, and resolve() leads from there to the command it
  // stands for.
  EXPECT_EQ(moved.name(moved.resolve(*alias)), "command-number-56");
  // The extra word fills the required target of run_args. Without it the line would be refused for
  // a missing argument.
  const std::string_view argv[] = {"tool", "a56", "x"};
  args::MatchOutcome outcome = args::match(moved, argv);
  ASSERT_TRUE(std::holds_alternative<args::Matches>(outcome));
  EXPECT_EQ(std::get<args::Matches>(outcome).peek_subcommand(), "command-number-56");
}

// Every alias of a command selects it, in declaration order; trees that differ in one
// setting of one command compare unequal (the slice checks below rest on it).
TEST(ArgsTree, AliasesAndTreeEquality) {
  args::Tree tree("t");
  args::Command sub = tree.root().new_command("sub");
  sub.alias("one").alias("two");
  tree.root().subcommand(sub);
  EXPECT_NO_THROW(args::validate(tree));
  for (const char* alias : {"one", "two"}) {
    const std::optional<args::CommandId> found = tree.find_subcommand(0, alias);
    ASSERT_TRUE(found) << alias;
    // The name is read after resolve(), because the entry that was found belongs to the alias.
    EXPECT_EQ(tree.name(tree.resolve(*found)), "sub") << alias;
  }

  const auto tree_with = [](const args::SubcommandDecl& decl) {
    args::Tree t("tool");
    t.root().subcommand(decl);
    return t;
  };
  const args::Tree base = tree_with({.name = "x", .about = "A"});
  EXPECT_EQ(base, tree_with({.name = "x", .about = "A"}));
  // The alternatives change the name, the description, the hidden setting or the alias, one at a
  // time. An alias also adds an entry to the tree.
  for (const args::SubcommandDecl& other :
       {args::SubcommandDecl{.name = "y", .about = "A"}, args::SubcommandDecl{.name = "x", .about = "B"},
        args::SubcommandDecl{.name = "x", .about = "A", .hidden = true},
        args::SubcommandDecl{.name = "x", .about = "A", .alias = "z"}}) {
    EXPECT_NE(base, tree_with(other)) << other.name << " " << other.about << " " << other.alias;
  }
}

// Declarations for the image below: commands with and without aliases, one hidden.
constexpr args::CommandDecl image_table[] = {
    {.name = "alpha", .settings = {.about = "A", .args = run_args}},
    {.name = "beta", .alias = "b", .settings = {.hidden = true}},
    {.name = "gamma", .alias = "g"},
    {.name = "delta"},
};
// Four commands and two aliases make six entries.
static_assert(args::entries(image_table) == 6);

// An image worked out at compile time gives the tree of the same steps taken at run time,
// also when a command's own subcommands come between two of its parent's.
constexpr args::CommandDecl image_root{.name = "tool", .settings = {.about = "T"}};
constexpr args::CommandDecl image_nested[] = {{.name = "inner", .alias = "i"}, {.name = "other"}};
// The sum is 10: one for the root, six for the table above, and three for "inner", its alias "i"
// and "other". A change to image_nested means changing the 3 as well.
constexpr std::size_t image_entries = 1 + args::entries(image_table) + 3;
constexpr args::TreeImage<image_entries> tree_image = [] {
  args::TreeImage<image_entries> image(image_root);
  image.add_all(0, std::span(image_table).first(2));
  // The returned number is needed as the parent of the nested commands. "delta" is added only
  // after them, so its sibling link has to lead from "gamma" across the entries that lie in
  // between.
  const args::CommandId gamma = image.add(0, image_table[2]);
  image.add_all(gamma, image_nested);
  image.add(0, image_table[3]);
  return image;
}();
static_assert(tree_image.complete());

TEST(ArgsTree, ImageGivesTheTreeOfTheSameSteps) {
  args::Tree steps(image_root, image_entries);
  steps.root().add_all(std::span(image_table).first(2));
  args::Command gamma = steps.root().add(image_table[2]);
  gamma.add_all(image_nested);
  steps.root().add(image_table[3]);
  const args::Tree copied(tree_image, 4);  // less room than entries: the copy grows it
  EXPECT_EQ(copied, steps);
  EXPECT_NO_THROW(args::validate(copied));
  // The number obtained from the stepwise tree is used in the copy. That works because equal trees
  // number their entries alike.
  const std::optional<args::CommandId> inner = copied.find_subcommand(gamma.id(), "i");
  ASSERT_TRUE(inner);
  EXPECT_EQ(copied.name(copied.resolve(*inner)), "inner");
  // The entry that was found is the alias "i" and has not been resolved, so this also shows that
  // an alias entry has the same parent as its command.
  EXPECT_EQ(copied.parent(*inner), gamma.id());
  ASSERT_TRUE(copied.find_subcommand(0, "delta"));
  // A lookup covers only the direct children of the given command and does not go down to those of
  // "gamma".
  EXPECT_FALSE(copied.find_subcommand(0, "inner"));
}

// Lookup starts at a command's first child; children created before their parent, or
// attached after other commands were created, are still found.
TEST(ArgsTree, FindsSubcommandsWhereverTheyWereCreated) {
  args::Tree tree("tool");
  args::Command root = tree.root();
  args::Command early = root.new_command("early");  // created before its parent
  args::Command group = root.new_command("group");
  args::Command late = root.new_command("late");
  // The children are attached in the opposite order to their creation, so the first child has a
  // higher number than the second. A search that only ran upwards from the first child would miss
  // "early".
  group.subcommand(late);
  group.subcommand(early);
  root.subcommand(group);
  root.subcommand(root.new_command("after"));
  for (std::string_view name : {"early", "late"}) {
    const std::optional<args::CommandId> found = tree.find_subcommand(group.id(), name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(tree.name(*found), name);
  }
  EXPECT_EQ(tree.find_subcommand(0, "group"), group.id());
  EXPECT_TRUE(tree.find_subcommand(0, "after"));
  EXPECT_FALSE(tree.find_subcommand(0, "early"));
  EXPECT_FALSE(tree.find_subcommand(late.id(), "early"));
  EXPECT_FALSE(tree.find_subcommand(group.id(), "absent"));
}

TEST(ArgsTree, BuilderRefusesMisuse) {
  args::Tree tree("t");
  args::Command root = tree.root();
  args::Command sub = root.new_command("s");
  root.subcommand(sub);
  const std::string attach = "internal consistency: command 't': only a new, unattached command "
                             "of this tree can be attached";
  EXPECT_EQ(defect_of([&] { root.subcommand(sub); }), attach);  // attached twice would loop
  // The root counts as neither new nor attachable, so it cannot become its own child. The message
  // names the command that was asked to do the attaching.
  EXPECT_EQ(defect_of([&] { root.subcommand(tree.root()); }), attach);
  EXPECT_EQ(defect_of([&] { sub.alias("late"); }),
            "internal consistency: command 's': aliases must precede attaching");
  // The first table is accepted even though the command is already attached. A second one is
  // refused, whatever it contains, instead of being appended or replacing the first.
  sub.args(run_args);
  EXPECT_EQ(defect_of([&] { sub.args(collect_args); }),
            "internal consistency: command 's': a command's arguments are declared as one table");
  static constexpr Id members[] = {"target"};
  sub.group("G", members);
  EXPECT_EQ(defect_of([&] { sub.group("H", members); }),
            "internal consistency: command 's': a command declares at most one argument group");
  const std::string long_name(0x10000, 'n');
  const args::CommandDecl too_long[] = {{.name = long_name}};
  // The message quotes only the first 32 bytes of the name, so the error stays readable when the
  // name itself is the problem.
  EXPECT_EQ(defect_of([&] { root.add_all(too_long); }),
            "internal consistency: command '" + long_name.substr(0, 32) +
                "': a name is longer than 65535 bytes");
}

}  // namespace
