/*
 * Turns an argument vector into a filled result or the first error met. The loop in run() takes
 * one word at a time and, depending on the current mode, hands it on as a long option, a short
 * option bundle, a free word or a help topic. Those handlers settle on an argument index, and
 * store() checks the value and writes it to the result slot with that same index. When a word
 * names a subcommand, the current command is completed first with its defaults and required
 * checks, and only then do the result pointer, argument list and counters switch to a nested
 * result.
 */
#include "args/match.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "args/fail.hpp"
#include "args/help.hpp"
#include "args/text.hpp"

namespace args::detail {

/// One forward pass over the words: every step consumes at least one word, and the state
/// is the current command plus a few switches. Texts for errors are made only on failure.
class Matcher {
 public:
  Matcher(const Tree& tree, std::span<const std::string_view> argv) : tree_(tree), argv_(argv) {}

  MatchOutcome run();

 private:
  using Failure = std::optional<Error>;

  void fill_slots(Matches& result, CommandId id) const;
  // An index into args_ is also the index of its slot, because fill_slots() walks the same
  // argument list in the same order. Both must change together, as descend() does.
  Matches::Slot& slot(std::size_t index) const { return result_->slots_[index]; }

  Failure long_option(std::string_view word);
  Failure short_option(std::string_view word);
  Failure given(std::size_t index, std::optional<std::string_view> attached);
  Failure free_word(std::string_view word);
  Failure help_word(std::string_view word);
  Failure store(std::size_t index, std::string_view value);
  Failure finish_command(bool descending);
  void descend(CommandId entry);

  // Built-in version requests exist at the root only: once a subcommand is entered, "--version" is
  // an unknown argument unless that command declares it.
  bool has_version() const { return command_ == 0 && !tree_.settings(0).version.empty(); }
  // A declared subcommand called "help" wins over the built-in one.
  bool has_help_command(CommandId id) const {
    return tree_.has_subcommands(id) && !tree_.find_subcommand(id, "help");
  }
  std::string program() const { return program_name(tree_, argv_); }
  std::string usage() const { return error_usage(tree_, command_, program()); }
  Error help(CommandId id) const {
    const std::string name = program();
    return fail::display_help(help_text(tree_, id, name), usage_line(tree_, id, name));
  }
  std::string shown(const Arg& arg) const;
  std::string command_path() const;
  std::string suggest_subcommand(CommandId parent, std::string_view word) const;
  std::string suggest_long(std::string_view name) const;

  const Tree& tree_;
  std::span<const std::string_view> argv_;
  // Starts past the program name; with an empty vector the loop in run() simply does not execute.
  std::size_t next_word_ = 1;
  CommandId command_ = 0;
  // Not owned: points into the outcome held by run(), or at a nested result owned by its parent.
  Matches* result_ = nullptr;
  std::span<const Arg> args_;
  std::size_t next_positional_ = 0;  // where the search for the next positional starts
  std::size_t words_ = 0;            // words the current command received
  bool list_open_ = false;           // a trailing list has begun: every word is its value
  bool raw_ = false;                 // after "--": every word is a positional value
  bool help_mode_ = false;           // after the "help" subcommand: words name commands
  CommandId help_target_ = 0;
};

namespace {

/// A word the parser reads as an option or flag rather than as a value.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

std::string_view expected(ValueKind kind) {
  switch (kind) {
    case ValueKind::text:
      return "expected valid UTF-8 text";
    case ValueKind::u64:
      return "expected an unsigned decimal integer up to 18446744073709551615";
    case ValueKind::u32:
      return "expected an unsigned decimal integer up to 4294967295";
    case ValueKind::path:
      return "expected a non-empty path";
    case ValueKind::flag:
      break;
  }
  return "expected no value";
}

}  // namespace

// Meant to run once per Matcher, since the state fields are not reset at the start.
MatchOutcome Matcher::run() {
  // The root's result is built inside the outcome returned: it is never moved.
  MatchOutcome outcome(std::in_place_type<Matches>, MatchesKey(), tree_.name(0),
                       tree_.args(0).size());
  Matches& root = *std::get_if<Matches>(&outcome);
  fill_slots(root, 0);
  result_ = &root;
  args_ = tree_.args(0);
  while (next_word_ < argv_.size()) {
    // The index moves on before the word is handled, so given() finds a separate option value at
    // argv_[next_word_].
    const std::string_view word = argv_[next_word_++];
    Failure failure;
    // The order of these tests matters. After "help", even a word with dashes is looked up as a
    // command name; inside an open list, even "--" is stored as a value.
    if (help_mode_) {
      failure = help_word(word);
    } else if (list_open_) {
      failure = store(next_positional_, word);
    } else if (!raw_ && word == "--") {
      raw_ = true;  // not an argument of the command: "vesk --" still counts as empty
    } else {
      // The word that names a subcommand is counted for the parent too, so a parent being left
      // never looks empty to finish_command().
      ++words_;
      if (!raw_ && word.size() > 2 && word.starts_with("--")) {
        failure = long_option(word);
      } else if (!raw_ && looks_like_option(word)) {
        failure = short_option(word);
      } else {
        failure = free_word(word);
      }
    }
    if (failure) {
      // This assignment destroys the root result that result_ points to, so nothing may touch the
      // matcher's slots afterwards.
      outcome = std::move(*failure);
      return outcome;
    }
  }
  // A help request skips finish_command(), so required arguments are not demanded. With no topic
  // after "help", the target is the command where "help" was met.
  if (help_mode_) {
    outcome = help(help_target_);
  } else if (Failure failure = finish_command(false)) {
    outcome = std::move(*failure);
  }
  return outcome;
}

void Matcher::fill_slots(Matches& result, CommandId id) const {
  std::size_t index = 0;
  for (const Arg& arg : tree_.args(id)) {
    Matches::Slot& s = result.slots_[index++];
    s.id = arg.id;
    s.kind = arg.kind;
    s.many = arg.many;
  }
}

Matcher::Failure Matcher::long_option(std::string_view word) {
  std::string_view name = word.substr(2);
  std::optional<std::string_view> attached;
  // Splits at the first '=' only: "--out=a=b" gives the name "out" and the value "a=b". "--out="
  // gives an empty attached value, which is not the same as none: given() will not take the next
  // word for it.
  if (const auto equals = name.find('='); equals != std::string_view::npos) {
    attached = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  // Positionals and short-only options have an empty long name, so without this test "--=x" would
  // select one of them.
  if (!name.empty()) {
    for (std::size_t i = 0; i < args_.size(); ++i) {
      if (args_[i].long_name == name) return given(i, attached);
    }
  }
  // Declared names were searched first, so a command can define its own "help" or "version"
  // option.
  if (name == "help") return help(command_);
  if (name == "version" && has_version()) return fail::display_version(version_text(tree_));
  std::string word_shown("--");
  word_shown.append(name);
  return fail::unknown_argument(word_shown, suggest_long(name), usage());
}

// With flags a and b and a text option o, "-abofile" sets a and b, then stores "file" for o.
// "-o=file" stores "file" as well, and a bare "-o" takes the next word.
Matcher::Failure Matcher::short_option(std::string_view word) {
  // Flags may be bundled ("-ab"); an option ends the word, taking the rest as its value.
  for (std::size_t j = 1; j < word.size();) {
    const char c = word[j];
    std::size_t index = 0;
    // '\0' marks "no short name", so a NUL byte must never select an argument.
    while (c != '\0' && index < args_.size() && args_[index].short_name != c) ++index;
    // The search loop stops at index 0 for a NUL byte, which would otherwise pick the first
    // argument.
    if (c == '\0') index = args_.size();
    if (index == args_.size()) {
      if (c == 'h') return help(command_);
      if (c == 'V' && has_version()) return fail::display_version(version_text(tree_));
      return fail::unknown_argument(word, {}, usage());
    }
    if (args_[index].kind != ValueKind::flag) {
      std::string_view rest = word.substr(j + 1);
      if (rest.empty()) return given(index, std::nullopt);
      // Drops one '=' only, so "-o==x" stores "=x" and "-o=" passes an empty value instead of
      // consuming the next word.
      if (rest[0] == '=') rest.remove_prefix(1);
      return given(index, rest);
    }
    if (Failure failure = given(index, std::nullopt)) return failure;
    ++j;
    // Catches "-a=1" for a flag a; otherwise '=' would be looked up as the next short name in the
    // bundle.
    if (j < word.size() && word[j] == '=') {
      return fail::flag_with_value(shown(args_[index]), word.substr(j + 1), usage());
    }
  }
  return std::nullopt;
}

Matcher::Failure Matcher::given(std::size_t index, std::optional<std::string_view> attached) {
  const Arg& arg = args_[index];
  Matches::Slot& s = slot(index);
  // Defaults are filled in only when the command is finished, so a present slot here means the
  // user already gave this option.
  if (s.present) return fail::repeated_argument(shown(arg), usage());
  if (arg.kind == ValueKind::flag) {
    // Even an empty attachment is refused: "--flag=" is an error just like "--flag=1".
    if (attached) return fail::flag_with_value(shown(arg), *attached, usage());
    s.present = true;
    s.number = 1;
    return std::nullopt;
  }
  if (attached) return store(index, *attached);
  // "--opt --other" is a forgotten value far more often than a value starting with "-";
  // such a value can still be written attached ("--opt=-x").
  if (next_word_ >= argv_.size() || looks_like_option(argv_[next_word_])) {
    return fail::missing_value(shown(arg), usage());
  }
  // A lone "-" is accepted as a value because it does not count as an option. Advancing the index
  // keeps run() from handling the value again as a word of its own.
  return store(index, argv_[next_word_++]);
}

// Subcommand names take precedence over positionals, so a positional value equal to one has to
// come after "--", where names are no longer looked up.
Matcher::Failure Matcher::free_word(std::string_view word) {
  const bool selects_command = !raw_ && tree_.has_subcommands(command_);
  if (selects_command) {
    if (const auto entry = tree_.find_subcommand(command_, word)) {
      // Must precede descend(), which replaces the command, arguments and slots checked here. The
      // parent's required arguments therefore have to appear before the subcommand's name.
      if (Failure failure = finish_command(true)) return failure;
      descend(*entry);
      return std::nullopt;
    }
    if (word == "help" && has_help_command(command_)) {
      help_mode_ = true;
      help_target_ = command_;
      return std::nullopt;
    }
  }
  while (next_positional_ < args_.size() && !args_[next_positional_].is_positional()) {
    ++next_positional_;
  }
  if (next_positional_ == args_.size()) {
    if (selects_command) {
      return fail::unknown_subcommand(word, suggest_subcommand(command_, word), usage());
    }
    return fail::unknown_argument(word, {}, usage());
  }
  const Arg& arg = args_[next_positional_];
  // The position stays on the list, so later free words join it. For a trailing list, run() also
  // stops recognising options from the next word on.
  if (arg.many) {
    list_open_ = arg.trailing;
    return store(next_positional_, word);
  }
  return store(next_positional_++, word);
}

// Walks down one command per word, so "help a b" ends at b below a. A further "help" is accepted
// and leaves the target where it is.
Matcher::Failure Matcher::help_word(std::string_view word) {
  const auto entry = tree_.find_subcommand(help_target_, word);
  if (!entry && word == "help" && has_help_command(help_target_)) return std::nullopt;
  if (!entry) {
    return fail::unknown_subcommand(word, suggest_subcommand(help_target_, word),
                                    error_usage(tree_, help_target_, program()));
  }
  help_target_ = tree_.resolve(*entry);
  return std::nullopt;
}

// Typed values and declared defaults both pass through here, so a default is held to the same
// checks. A break from the switch means the value was refused.
Matcher::Failure Matcher::store(std::size_t index, std::string_view value) {
  const Arg& arg = args_[index];
  Matches::Slot& s = slot(index);
  switch (arg.kind) {
    case ValueKind::text:
      if (!text::is_utf8(value)) break;
      if (arg.many) {
        // List values share one vector per result; the slot records only that there are some.
        result_->list_.emplace_back(value);
      } else {
        s.text.assign(value);
      }
      s.present = true;
      return std::nullopt;
    case ValueKind::path:
      if (value.empty()) break;
      s.text.assign(value);
      s.present = true;
      return std::nullopt;
    case ValueKind::u64:
    case ValueKind::u32: {
      // The limit of the declared kind keeps a u32 within range for the narrowing cast in
      // take_one().
      const std::uint64_t max = arg.kind == ValueKind::u32
                                    ? std::numeric_limits<std::uint32_t>::max()
                                    : std::numeric_limits<std::uint64_t>::max();
      const auto number = text::parse_unsigned(value, max);
      if (!number) break;
      s.number = *number;
      s.present = true;
      return std::nullopt;
    }
    case ValueKind::flag:
      break;
  }
  return fail::invalid_value(value, shown(arg), expected(arg.kind), usage());
}

Matcher::Failure Matcher::finish_command(bool descending) {
  const CommandSettings& command = tree_.settings(command_);
  // Comes before the required checks, or a command given no words would report a missing argument
  // instead of showing its help.
  if (words_ == 0 && command.show_help_when_empty) return help(command_);
  for (std::size_t i = 0; i < args_.size(); ++i) {
    const Arg& arg = args_[i];
    Matches::Slot& s = slot(i);
    if (s.present) continue;
    // A default is tried before the required test, so an argument that has one is never reported
    // missing. An optional argument without a default stays absent.
    if (arg.default_value) {
      if (Failure failure = store(i, *arg.default_value)) return failure;
    } else if (arg.kind == ValueKind::flag) {
      s.present = true;  // an absent flag is false, never missing
      s.number = 0;
    } else if (arg.required) {
      return fail::missing_required(shown(arg), usage());
    }
  }
  // Skipped while descending, because a subcommand has just been found.
  if (!descending && command.subcommand_required && tree_.has_subcommands(command_)) {
    return fail::missing_subcommand(command_path(), usage());
  }
  return std::nullopt;
}

void Matcher::descend(CommandId entry) {
  // Resolving first makes an alias yield the name and arguments of the command it stands for.
  const CommandId id = tree_.resolve(entry);
  // Built where it stays: no move of a whole result per subcommand.
  std::unique_ptr<Matches> nested(new Matches(tree_.name(id), tree_.args(id).size()));
  fill_slots(*nested, id);
  result_->subcommand_ = std::move(nested);
  result_ = result_->subcommand_.get();
  command_ = id;
  args_ = tree_.args(id);
  // The raw and help switches need no reset: free_word() descends only while raw_ is off, and help
  // mode no longer reaches it.
  next_positional_ = 0;
  words_ = 0;
  list_open_ = false;
}

std::string Matcher::shown(const Arg& arg) const {
  const std::string_view placeholder = arg.placeholder.empty() ? arg.id : arg.placeholder;
  std::string out;
  if (arg.is_positional()) {
    out.append("<").append(placeholder).append(">");
    if (arg.many) out.append("...");
    return out;
  }
  if (!arg.long_name.empty()) {
    out.append("--").append(arg.long_name);
  } else {
    out.append("-").push_back(arg.short_name);
  }
  if (arg.kind != ValueKind::flag) out.append(" <").append(placeholder).append(">");
  return out;
}

std::string Matcher::command_path() const {
  std::string names = program();
  std::vector<std::string_view> chain;
  // Collects names from the current command up to the root, so they are joined in reverse. The
  // root is left out because program() already supplies its name.
  for (CommandId c = command_; c != 0 && c != no_command; c = tree_.command(c).parent) {
    chain.push_back(tree_.command(c).name);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    names += ' ';
    names += *it;
  }
  return names;
}

std::string Matcher::suggest_subcommand(CommandId parent, std::string_view word) const {
  std::vector<std::string_view> candidates;
  std::size_t children = 1;  // and "help"
  for (CommandId c = tree_.command(parent).first_child; c != no_command;
       c = tree_.command(c).next_sibling) {
    ++children;
  }
  candidates.reserve(children);
  for (CommandId c = tree_.command(parent).first_child; c != no_command;
       c = tree_.command(c).next_sibling) {
    // Hidden commands and aliases are not suggested, though free_word() looks words up without
    // this filter.
    if (!tree_.settings(c).hidden && tree_.resolve(c) == c) candidates.push_back(tree_.name(c));
  }
  if (has_help_command(parent)) candidates.push_back("help");
  return std::string(text::closest(word, candidates));
}

// Offers the current command's long names plus the built-in ones that long_option() would accept
// here. The dashes are added only when there is a match, so an empty result still means no
// suggestion.
std::string Matcher::suggest_long(std::string_view name) const {
  std::vector<std::string_view> candidates;
  for (const Arg& arg : args_) {
    if (!arg.long_name.empty()) candidates.push_back(arg.long_name);
  }
  candidates.push_back("help");
  if (has_version()) candidates.push_back("version");
  const std::string_view best = text::closest(name, candidates);
  return best.empty() ? std::string() : std::string("--").append(best);
}

}  // namespace args::detail

namespace args {

MatchOutcome match(const Tree& tree, std::span<const std::string_view> argv) {
  return detail::Matcher(tree, argv).run();
}

}  // namespace args
