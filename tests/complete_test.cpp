// The completion and manual-page writers on a small tree of their own, with what vesk's
// grammar lacks: a list of paths, a path option with a short name, an alias, a group two
// levels deep with a hidden member that has a subcommand of its own, a required positional
// before an optional one, and texts holding quotes, brackets, colons, backslashes (one at
// the very end), a leading dot and non-ASCII characters. Each script is loaded into its
// real shell (skipped when the shell is missing).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "args/complete.hpp"
#include "args/tree.hpp"
#include "run_command.hpp"

namespace {

using args::Arg;
using Kind = args::ValueKind;
namespace fs = std::filesystem;

constexpr std::string_view awkward = ".Leading dot, it's \"quoted\" [x]: a\\b \u00e9\u2014done";

constexpr Arg pack_args[] = {
    {.id = "files", .placeholder = "FILE", .kind = Kind::path, .required = true,
     .help = awkward, .many = true},
    {.id = "out", .placeholder = "OUT", .kind = Kind::path, .help = awkward, .long_name = "out",
     .short_name = 'o'},
    // Its first 80 bytes fill a manual-page line exactly.
    {.id = "level", .placeholder = "LEVEL", .kind = Kind::u32,
     .help = "How hard to pack: 0 stores the files as they are and 9 makes the smallest output "
             "(slowest).",
     .long_name = "level"},
};
// An option of the root that takes a value: its value is never the subcommand.
constexpr Arg root_args[] = {
    {.id = "config", .placeholder = "CONFIG", .kind = Kind::path, .help = "Settings file",
     .long_name = "config"},
};
constexpr Arg inner_args[] = {
    {.id = "target", .placeholder = "TARGET", .kind = Kind::text, .required = true},
    {.id = "name", .placeholder = "NAME", .kind = Kind::text},
    {.id = "force", .placeholder = "FORCE", .kind = Kind::flag, .help = "Overwrite, even below C:\\",
     .long_name = "force"},
};

args::Tree toy_tree() {
  args::Tree tree("toy", 8);
  args::Command root = tree.root();
  root.about(awkward).version("0.1").args(root_args);
  root.subcommand(
      args::SubcommandDecl{.name = "pack", .about = awkward, .args = pack_args, .alias = "p"});
  args::Command deep = root.new_command("deep-group");
  deep.about("'Deep' group: a quote first");
  deep.subcommand(args::SubcommandDecl{.name = "inner", .about = "Inner", .args = inner_args});
  args::Command secret = deep.new_command("secret");
  secret.about("Hidden").hidden();
  secret.subcommand(args::SubcommandDecl{.name = "vault", .about = "Below a hidden command"});
  deep.subcommand(secret);
  root.subcommand(deep);
  return tree;
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (const auto tab = line.find('\t'); tab != std::string::npos) line.resize(tab);
    if (!line.empty()) out.insert(line);
    start = end + 1;
  }
  return out;
}

class CompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("complete_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    std::ofstream(dir_ / "work" / "a.txt") << "a";
    std::ofstream(dir_ / "work" / "b.txt") << "b";
    write("toy.bash", args::bash_completion(tree_));
    write("_toy", zsh_);
    write("toy.fish", fish_);
    write("toy.1", page_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::set<std::string> bash(const std::string& line) {
    const auto [out, status] = run_command(
        "cd '" + path("work") + "' && bash --norc --noprofile -c '"
        "source \"$1\"; line=$2; read -ra COMP_WORDS <<<\"$line\"; "
        "[[ $line == *\" \" ]] && COMP_WORDS+=(\"\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
        "_toy; printf \"%s\\n\" \"${COMPREPLY[@]}\"' _ '" + path("toy.bash") + "' '" + line + "'");
    EXPECT_EQ(status, 0) << line;
    return lines(out);
  }
  std::set<std::string> fish(const std::string& line) {
    const auto [out, status] = run_command(
        "cd '" + path("work") +
        "' && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' '" + path("toy.fish") +
        "' '" + line + "'");
    EXPECT_EQ(status, 0) << line;
    return lines(out);
  }

  args::Tree tree_ = toy_tree();
  std::string zsh_ = args::zsh_completion(tree_);
  std::string fish_ = args::fish_completion(tree_);
  std::string page_ = args::manual_page(tree_, "2026-01-31");
  fs::path dir_;
};

using Set = std::set<std::string>;

TEST_F(CompleteTest, BashFollowsListsPathsAndNestedGroups) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  EXPECT_EQ(run_command("bash -n '" + path("toy.bash") + "'").second, 0);
  EXPECT_EQ(bash("toy "), (Set{"pack", "deep-group", "help"}));
  EXPECT_EQ(bash("toy pack "), (Set{"a.txt", "b.txt"}));
  EXPECT_EQ(bash("toy pack a.txt "), (Set{"a.txt", "b.txt"}));  // a list takes more
  EXPECT_EQ(bash("toy pack a.txt -o "), (Set{"a.txt", "b.txt"}));
  EXPECT_EQ(bash("toy pack --level "), Set{});  // a number: nothing to offer
  EXPECT_EQ(bash("toy pack --level 3 b"), (Set{"b.txt"}));
  // "--level=" as bash splits it: the '=' is skipped, the value still comes next.
  EXPECT_EQ(bash("toy pack --level = "), Set{});
  EXPECT_EQ(bash("toy pack --level = 3 b"), (Set{"b.txt"}));
  EXPECT_EQ(bash("toy pack -"), (Set{"--out", "-o", "--level", "--help", "-h"}));
  EXPECT_EQ(bash("toy p "), (Set{"a.txt", "b.txt"}));  // an alias completes as its command
  EXPECT_EQ(bash("toy deep-group "), (Set{"inner", "help"}));
  EXPECT_EQ(bash("toy deep-group secret -"), (Set{"--help", "-h"}));
  EXPECT_EQ(bash("toy deep-group inner x --"), (Set{"--force", "--help"}));
  EXPECT_EQ(bash("toy deep-group inner -- --"), Set{});
  EXPECT_EQ(bash("toy --config pack "), (Set{"pack", "deep-group", "help"}));  // a value
}

TEST_F(CompleteTest, FishFollowsListsPathsAndNestedGroups) {
  if (!have("fish")) GTEST_SKIP() << "fish is not installed";
  EXPECT_EQ(run_command("fish --no-execute '" + path("toy.fish") + "'").second, 0);
  EXPECT_EQ(fish("toy "), (Set{"pack", "deep-group", "help"}));
  EXPECT_EQ(fish("toy pack "), (Set{"a.txt", "b.txt"}));
  EXPECT_EQ(fish("toy pack a.txt "), (Set{"a.txt", "b.txt"}));
  EXPECT_EQ(fish("toy pack a.txt -o "), (Set{"a.txt", "b.txt"}));
  EXPECT_EQ(fish("toy pack --level "), Set{});  // a number: no file names
  EXPECT_EQ(fish("toy pack --level 3 b"), (Set{"b.txt"}));
  EXPECT_EQ(fish("toy deep-group "), (Set{"inner", "help"}));
  EXPECT_EQ(fish("toy deep-group inner x --"), (Set{"--force", "--help"}));
  EXPECT_EQ(fish("toy --config pack "), (Set{"pack", "deep-group", "help"}));  // a value
  // The about text arrives whole as the description.
  const auto [out, status] = run_command(
      "fish --no-config -c 'source $argv[1]; complete -C \"toy pa\"' '" + path("toy.fish") + "'");
  EXPECT_NE(out.find("pack\t.Leading dot, it's \"quoted\" [x]: a\\b"), std::string::npos) << out;
  // So does one ending in a backslash, which must not escape the closing quote.
  const auto [force, ran] = run_command(
      "fish --no-config -c 'source $argv[1]; complete -C \"toy deep-group inner --f\"' '" +
      path("toy.fish") + "'");
  EXPECT_EQ(force, "--force\tOverwrite, even below C:\\\n");
}

// What running a shell does not show: zsh descriptions and positional specs, the functions
// an alias and a hidden command's subcommands (do not) get, and whole manual-page lines.
TEST_F(CompleteTest, ScriptAndPageTexts) {
  // zsh: brackets and backslashes escaped inside a description; a required positional is
  // written with one colon, an optional one with two.
  EXPECT_NE(zsh_.find(R"('(-o --out)-o[.Leading dot, it'\''s "quoted" \[x\]: a\\b )"),
            std::string::npos)
      << zsh_;
  EXPECT_NE(zsh_.find("':TARGET: ' \\\n    '::NAME: '"), std::string::npos) << zsh_;
  // An alias dispatches to its command's function and gets none of its own.
  const args::CommandId alias = *tree_.find_subcommand(0, "p");
  EXPECT_NE(zsh_.find("('pack'|'p') _toy_c" + std::to_string(tree_.resolve(alias)) + " "),
            std::string::npos)
      << zsh_;
  EXPECT_EQ(zsh_.find("_toy_c" + std::to_string(alias) + "() {"), std::string::npos) << zsh_;
  // fish: every backslash escaped, the last one before the closing quote too.
  EXPECT_NE(fish_.find("-d 'Overwrite, even below C:\\\\'\n"), std::string::npos) << fish_;
  // Manual page: nothing of a hidden command or of what is below it; a line that fills the
  // width exactly stays whole.
  EXPECT_EQ(page_.find("secret"), std::string::npos) << page_;
  EXPECT_EQ(page_.find("vault"), std::string::npos) << page_;
  EXPECT_NE(page_.find("\nHow hard to pack: 0 stores the files as they are and 9 makes the "
                       "smallest output\n(slowest).\n"),
            std::string::npos)
      << page_;
}

TEST_F(CompleteTest, ZshScriptCompletesAndManualPageLintsClean) {
  if (have("zsh")) {
    EXPECT_EQ(run_command("zsh -n '" + path("_toy") + "'").second, 0);
    // Sourced after compinit rather than found in $fpath, it registers itself for toy.
    const auto [function, status] = run_command(
        "zsh -fc 'autoload -Uz compinit; compinit -u -D; source \"$1\"; print -r -- $_comps[toy]' "
        "_ '" + path("_toy") + "'");
    EXPECT_EQ(function, "_toy_c0\n");
    EXPECT_EQ(status, 0);
    // What zsh's own completion offers: a subcommand found after the root's option and its
    // value, and the option's value never taken for the subcommand.
    const auto zsh = [&](const std::string& line) {
      const auto [out, status] = run_command("cd '" + path("work") + "' && zsh " ZSH_CANDIDATES " '" +
                                             path("_toy") + "' '" + line + "'");
      EXPECT_EQ(status, 0) << line;
      return lines(out);
    };
    EXPECT_EQ(zsh("toy --config x pack "), (Set{"a.txt", "b.txt"}));
    EXPECT_EQ(zsh("toy --config pack "), (Set{"pack", "deep-group", "help"}));
  }
  if (!have("mandoc")) GTEST_SKIP() << "mandoc is not installed";
  const auto [messages, status] = run_command("mandoc -T lint -W all '" + path("toy.1") + "' 2>&1");
  EXPECT_EQ(messages, "");
  EXPECT_EQ(status, 0);
  const auto [text, shown] = run_command("mandoc -T utf8 '" + path("toy.1") + "' | col -bx");
  EXPECT_NE(text.find(".Leading dot, it's \"quoted\" [x]: a\\b \u00e9\u2014done"), std::string::npos)
      << text;
  EXPECT_NE(text.find("toy pack [OPTIONS] <FILE>..."), std::string::npos) << text;
  EXPECT_NE(text.find("toy deep-group inner"), std::string::npos) << text;
  // A line that starts with a quote is text, not a request, and options keep their hyphens.
  EXPECT_NE(text.find("'Deep' group: a quote first"), std::string::npos) << text;
  EXPECT_NE(text.find("--out"), std::string::npos) << text;
  // Written as minus signs, so that an option copied from the page or searched for matches.
  const auto [source, read] = run_command("cat '" + path("toy.1") + "'");
  EXPECT_NE(source.find("\\-\\-out"), std::string::npos) << source;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// A program's name becomes part of each script's function names with anything but ASCII
// letters, digits and '_' replaced, so that every shell takes them as names.
TEST(Completion, FunctionNamesKeepOnlyLettersDigitsAndUnderscores) {
  args::Tree tree("my-Tool.AZaz09_\u00e9", 2);
  tree.root().about("Odd name").subcommand(args::SubcommandDecl{.name = "go", .about = "Go"});
  const std::string bash = args::bash_completion(tree);
  const std::string zsh = args::zsh_completion(tree);
  const std::string fish = args::fish_completion(tree);
  EXPECT_NE(bash.find("_my_Tool_AZaz09___() {"), std::string::npos) << bash;
  EXPECT_NE(zsh.find("_my_Tool_AZaz09____c0() {"), std::string::npos) << zsh;
  EXPECT_NE(fish.find("function __my_Tool_AZaz09____state"), std::string::npos) << fish;
}

// A manual-page entry without help text tells only what its synopsis does not show (a
// number, a path, a list that takes the rest of the line) or stands as a bare tag, as in the
// help; a default is told once, in bold, unless the help text already tells it. The page's
// own sections follow the commands.
TEST(ManualPage, EntriesTellWhatTheSynopsisDoesNotAndDefaultsOnce) {
  static constexpr Arg run_args[] = {
      {.id = "target", .placeholder = "TARGET", .kind = Kind::text, .required = true},
      {.id = "mode", .placeholder = "MODE", .kind = Kind::text, .default_value = "listen"},
      {.id = "notes", .placeholder = "NOTE", .kind = Kind::text, .many = true, .trailing = true},
      {.id = "quiet", .placeholder = "QUIET", .kind = Kind::flag, .long_name = "quiet"},
      {.id = "period", .placeholder = "PERIOD", .kind = Kind::u32, .long_name = "period"},
      {.id = "log", .placeholder = "LOG", .kind = Kind::path, .long_name = "log"},
      {.id = "name", .placeholder = "NAME", .kind = Kind::text, .long_name = "name"},
      {.id = "timeout", .placeholder = "TIMEOUT", .kind = Kind::u64,
       .help = "Wait in ms (default: 500)", .long_name = "timeout", .default_value = "500"},
      {.id = "level", .placeholder = "LEVEL", .kind = Kind::u32, .help = "How hard",
       .long_name = "level", .default_value = "3"},
      {.id = "depth", .placeholder = "DEPTH", .kind = Kind::u32, .long_name = "depth",
       .default_value = "2"},
  };
  args::Tree tree("tool", 4);
  tree.root().about("Does things").subcommand(
      args::SubcommandDecl{.name = "run", .about = "Run", .args = run_args});
  static constexpr std::string_view see_also[] = {"other-tool(1)", "tool.conf(5)"};
  static constexpr args::ManualEntry statuses[] = {{"0", "Done."}, {"2", "Refused."}};
  static constexpr args::ManualEntry examples[] = {{"tool run x", "Run x."},
                                                   {"tool run x --depth 3", "Deeper."}};
  const std::string page = args::manual_page(
      tree, {.date = "2026-01-31",
             .description = "First part.\n\nSecond part.",
             .exit_status = "Besides the command's own:",
             .exit_statuses = statuses,
             .examples = examples,
             .see_also = see_also});
  const std::pair<std::string_view, std::string_view> entries[] = {
      {"<\\fITARGET\\fR>", ""},
      {"[\\fIMODE\\fR]", "Default: \\fBlisten\\fR."},
      {"[\\fINOTE\\fR]...", "From its first word on, every word belongs to it, options included."},
      {"\\fB\\-\\-quiet\\fR", ""},
      {"\\fB\\-\\-period\\fR \\fIPERIOD\\fR", "A whole number."},
      {"\\fB\\-\\-log\\fR \\fILOG\\fR", "A path, not empty."},
      {"\\fB\\-\\-name\\fR \\fINAME\\fR", ""},
      {"\\fB\\-\\-timeout\\fR \\fITIMEOUT\\fR", "Wait in ms (default: 500)"},
      {"\\fB\\-\\-level\\fR \\fILEVEL\\fR", "How hard (default: \\fB3\\fR)"},
      {"\\fB\\-\\-depth\\fR \\fIDEPTH\\fR", "A whole number. Default: \\fB2\\fR."},
  };
  for (const auto& [tag, text] : entries) {
    std::string entry = ".TP\n" + std::string(tag) + "\n" + std::string(text);
    if (!text.empty()) entry += '\n';
    // Whole: the next line is the next request.
    const std::size_t at = page.find(entry);
    ASSERT_NE(at, std::string::npos) << entry << "\nin:\n" << page;
    EXPECT_EQ(page[at + entry.size()], '.') << entry << "\nin:\n" << page;
  }
  const std::size_t told = page.find("(default: 500)");
  ASSERT_NE(told, std::string::npos) << page;
  EXPECT_EQ(page.find("500", told + 14), std::string::npos) << "default told twice:\n" << page;
  // NAME holds the about text; DESCRIPTION does not say it again.
  EXPECT_NE(page.find(".SH NAME\ntool \\- Does things\n"), std::string::npos) << page;
  const std::string sections[] = {
      ".SH DESCRIPTION\nFirst part.\n.PP\nSecond part.\n",
      ".SH COMMAND DETAILS\n",
      ".SH EXIT STATUS\nBesides the command's own:\n.TP\n\\fB0\\fR\nDone.\n.TP\n\\fB2\\fR\nRefused.\n",
      ".SH EXAMPLES\nRun x.\n.PP\n.RS\n.nf\n\\fBtool run x\\fR\n.fi\n.RE\n.PP\nDeeper.\n.PP\n.RS\n"
      ".nf\n\\fBtool run x \\-\\-depth 3\\fR\n.fi\n.RE\n",
      ".SH SEE ALSO\n\\fBother\\-tool\\fR(1),\n\\fBtool.conf\\fR(5)\n",
  };
  std::size_t previous = 0;
  for (const std::string& section : sections) {
    const std::size_t at = page.find(section);
    EXPECT_NE(at, std::string::npos) << section << "\nin:\n" << page;
    EXPECT_GT(at, previous) << section << "out of order:\n" << page;
    previous = at;
  }
  // Statuses without a lead paragraph, or a lead paragraph alone, still make the section.
  const std::string statuses_only =
      args::manual_page(tree, {.date = "2026-01-31", .exit_statuses = statuses});
  EXPECT_NE(statuses_only.find(".SH EXIT STATUS\n.TP\n\\fB0\\fR\nDone.\n"), std::string::npos)
      << statuses_only;
  const std::string lead_only =
      args::manual_page(tree, {.date = "2026-01-31", .exit_status = "Zero when done."});
  EXPECT_NE(lead_only.find(".SH EXIT STATUS\nZero when done.\n"), std::string::npos) << lead_only;
  if (have("mandoc")) {
    const fs::path file = fs::temp_directory_path() / "complete_test_entries.1";
    std::ofstream(file, std::ios::binary) << page;
    const auto [messages, status] = run_command("mandoc -T lint -W all '" + file.string() + "' 2>&1");
    fs::remove(file);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(status, 0);
  }
}

// The manual page of a second small tree: characters outside the Basic Multilingual Plane,
// a backslash in a command name (a macro argument), and positionals without help text, which
// must still lint and typeset clean.
constexpr Arg odd_args[] = {
    {.id = "first", .placeholder = "FIRST", .kind = Kind::text, .required = true},
    {.id = "second", .placeholder = "SECOND", .kind = Kind::text},
    {.id = "rest", .placeholder = "REST", .kind = Kind::text, .many = true},
};
constexpr Arg many_args[] = {
    {.id = "items", .placeholder = "ITEMS", .kind = Kind::text, .required = true, .many = true},
};

TEST(ManualPage, WideCharactersBackslashedNamesAndBarePositionals) {
  args::Tree tree("odd", 4);
  args::Command root = tree.root();
  root.about("Faces \U0001F600 and \U0010FFFD, and \u00e9").version("1.0");
  root.subcommand(args::SubcommandDecl{.name = "back\\slash", .about = "Odd", .args = odd_args});
  root.subcommand(args::SubcommandDecl{.name = "many", .about = "Many", .args = many_args});
  const std::string page = args::manual_page(tree, "2026-01-31");
  // One escape per character, four hex digits at least and no leading zero beyond them.
  EXPECT_NE(page.find("Faces \\[u1F600] and \\[u10FFFD], and \\[u00E9]"), std::string::npos)
      << page;
  // A positional without help text stands as its tag alone: the synopsis tells the rest.
  for (const char* paragraph :
       {".TP\n<\\fIFIRST\\fR>\n.TP\n", ".TP\n[\\fISECOND\\fR]\n.TP\n",
        ".TP\n[\\fIREST\\fR]...\n.PP\n", ".TP\n<\\fIITEMS\\fR>...\n.PP\n"}) {
    EXPECT_NE(page.find(paragraph), std::string::npos) << paragraph << "\nin:\n" << page;
  }
  // The version option is the root's only.
  const std::string version = "\\fB\\-V\\fR, \\fB\\-\\-version\\fR";
  EXPECT_NE(page.find(version), std::string::npos) << page;
  EXPECT_EQ(page.find(version), page.rfind(version)) << page;

  if (!have("mandoc")) GTEST_SKIP() << "mandoc is not installed";
  const fs::path file = fs::temp_directory_path() / ("odd_" + std::to_string(::getpid()) + ".1");
  std::ofstream(file, std::ios::binary) << page;
  const auto [messages, status] = run_command("mandoc -T lint -W all '" + file.string() + "' 2>&1");
  EXPECT_EQ(messages, "");
  EXPECT_EQ(status, 0);
  const auto [text, shown] = run_command("mandoc -T utf8 '" + file.string() + "' | col -bx");
  EXPECT_NE(text.find("Faces \U0001F600 and \U0010FFFD, and \u00e9"), std::string::npos) << text;
  EXPECT_NE(text.find("\n   odd back\\slash\n"), std::string::npos) << text;
  if (have("groff")) {
    const auto [typeset, ran] =
        run_command("groff -man -ww -T utf8 '" + file.string() + "' 2>&1 | col -bx");
    EXPECT_NE(typeset.find("Faces \U0001F600 and \U0010FFFD"), std::string::npos) << typeset;
    EXPECT_NE(typeset.find("\n   odd back\\slash\n"), std::string::npos) << typeset;
  }
  fs::remove(file);
}

}  // namespace
