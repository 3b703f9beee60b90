/*
 * Checks GetOpt, the command-line parser: registering options and positional arguments with the
 * stores that receive their values, parsing argv into those variables, and the help and usage
 * texts it builds. It also checks the usage_error thrown with a message and a help text. parse
 * runs one argv and records the error, ListStore and FailingStore are Store subclasses for lists
 * and error wrapping, and ShowOptions is an option set several tests build afresh. A GetOpt can be
 * parsed more than once, and seen counts and bound variables carry over between parses.
 */
#include "core/getopt.h"

#include "core/except.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Kvt::GetOpt;

// What a parse ended with: no error, or the usage error's two texts.
struct Outcome {
  bool thrown = false;
  std::string what;
  std::string help;
};

// Runs the parser over argv as given, with argv[argc] null.
Outcome parse(GetOpt &getopt, const std::vector<std::string> &args) {
  // The pointers point into the strings of args, which outlive the call, and argc counts only the
  // real entries before the null. Only usage_error is caught, so any other exception fails the
  // test.
  std::vector<const char *> argv;
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Outcome outcome;
  try {
    getopt(static_cast<unsigned>(args.size()), argv.data());
  } catch (const Kvt::usage_error &e) {
    outcome.thrown = true;
    outcome.what = e.what();
    outcome.help = e.help();
  }
  return outcome;
}

// A list store: each value is appended.
class ListStore : public GetOpt::Store {
public:
  // Holds a reference to the caller's vector, and clone shares it, so any copy GetOpt keeps still
  // appends there. Being a list lets it take several positional texts; the bare store does
  // nothing.
  explicit ListStore(std::vector<std::string> &d) : data(d) {}
  Store *clone() const override { return new ListStore(data); }
  bool is_list() const override { return true; }
  void store() override {}
  void store(const std::string &text) override { data.push_back(text); }

private:
  std::vector<std::string> &data;
};

// A store that refuses every value, to check how failures are wrapped.
class FailingStore : public GetOpt::Store {
public:
  // Both overloads throw, the bare one for an option given without a value, so the tests can see
  // each message as the parser wraps it.
  Store *clone() const override { return new FailingStore; }
  bool is_list() const override { return false; }
  void store() override { throw std::runtime_error("no bare value"); }
  void store(const std::string &) override { throw std::runtime_error("bad value"); }
};

// The options of the show's launcher.
struct ShowOptions {
  std::string fullscreen_size, windowed_size;
  unsigned fullscreen_seen = 0, windowed_seen = 0;
  bool no_music = false, no_vsync = false;
  float fps = 0;
  GetOpt getopt;

  ShowOptions() {
    // fullscreen names its store type while windowed passes the variable itself, and both give the
    // same help and behaviour. bind_seen_count ties a counter raised each time the option is
    // given.
    getopt.add_option('f', "fullscreen", GetOpt::SimpleStore<std::string>(fullscreen_size), GetOpt::OPTIONAL_ARG)
        .set_help("Start in fullscreen mode", "SIZE")
        .bind_seen_count(fullscreen_seen);
    getopt.add_option('w', "windowed", windowed_size, GetOpt::OPTIONAL_ARG)
        .set_help("Start in windowed mode without delay", "SIZE")
        .bind_seen_count(windowed_seen);
    getopt.add_option(0, "no-music", no_music, GetOpt::NO_ARG).set_help("Disable music playback");
    getopt.add_option(0, "fps", fps, GetOpt::REQUIRED_ARG).set_help("Run at NUM fps", "NUM");
    getopt.add_option(0, "no-vsync", no_vsync, GetOpt::NO_ARG).set_help("Disable vertical sync");
  }
};

// A --help entry comes first though never registered, and the help column starts two spaces after
// the longest option text, --fullscreen[=SIZE].
const char show_help[] =
    "Options:\n"
    "      --help               Displays this help\n"
    "  -f, --fullscreen[=SIZE]  Start in fullscreen mode\n"
    "  -w, --windowed[=SIZE]    Start in windowed mode without delay\n"
    "      --no-music           Disable music playback\n"
    "      --fps=NUM            Run at NUM fps\n"
    "      --no-vsync           Disable vertical sync\n";

const char show_usage[] =
    "demo [--help] [-f|--fullscreen[=SIZE]] [-w|--windowed[=SIZE]] [--no-music] [--fps=NUM] [--no-vsync]";

TEST(GetOpt, ShowHelpAndUsageTexts) {
  ShowOptions show;
  EXPECT_EQ(show.getopt.generate_help(), show_help);
  EXPECT_EQ(show.getopt.generate_usage("demo"), show_usage);
  EXPECT_EQ(show.getopt.generate_usage("demo", true), "demo [options]");

  // --help ends the parse by throwing: the message names the program, and the help text holds the
  // short usage form followed by the full help.
  Outcome help = parse(show.getopt, {"demo", "--help"});
  ASSERT_TRUE(help.thrown);
  EXPECT_EQ(help.what, "Help for demo:");
  EXPECT_EQ(help.help, std::string("\nUsage:\n  demo [options]\n\n") + show_help);
}

TEST(GetOpt, ShowCommandLines) {
  ShowOptions show;
  // An optional value attached to a short option, and a required value taken from the next entry.
  Outcome ok = parse(show.getopt, {"demo", "-f1920x1080", "--no-music", "--fps", "59.5", "--no-vsync"});
  EXPECT_FALSE(ok.thrown) << ok.what;
  EXPECT_EQ(show.fullscreen_size, "1920x1080");
  EXPECT_EQ(show.fullscreen_seen, 1u);
  EXPECT_EQ(show.windowed_seen, 0u);
  EXPECT_TRUE(show.no_music);
  EXPECT_TRUE(show.no_vsync);
  EXPECT_EQ(show.fps, 59.5f);

  ShowOptions equals;
  EXPECT_FALSE(parse(equals.getopt, {"demo", "--windowed=800x600", "--fps=30"}).thrown);
  EXPECT_EQ(equals.windowed_size, "800x600");
  EXPECT_EQ(equals.windowed_seen, 1u);
  EXPECT_EQ(equals.fps, 30.0f);
}

TEST(GetOpt, CommandLineErrors) {
  const std::string usage = std::string("Usage: ") + show_usage;
  // Every error's help is the full usage line. -fx gives x to the optional SIZE, so -q is the
  // unknown one, and --full is not taken as an abbreviation. --fps= hands an empty text to the
  // float conversion, and --=x reports its empty name as --.
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"demo", "--bogus"}, "Unknown option --bogus"},
      {{"demo", "-x"}, "Unknown option -x"},
      {{"demo", "-fx", "-q"}, "Unknown option -q"},
      {{"demo", "--fps"}, "--fps requires an argument"},
      {{"demo", "--fps=abc"}, "Invalid argument for --fps (conversion of 'abc' to floating-point)"},
      {{"demo", "--fps="}, "Invalid argument for --fps (conversion of '' to floating-point)"},
      {{"demo", "--fps", "x1"}, "Invalid argument for --fps (conversion of 'x1' to floating-point)"},
      {{"demo", "--no-music=1"}, "--no-music takes no argument"},
      {{"demo", "--help=1"}, "--help takes no argument"},
      {{"demo", "--full"}, "Unknown option --full"},
      {{"demo", "--bogus", "--help"}, "Unknown option --bogus"},
      {{"demo", "--=x"}, "Unknown option --"},
  };
  for (const Case &c : cases) {
    ShowOptions show;
    Outcome o = parse(show.getopt, c.args);
    std::string name = c.args[1];
    EXPECT_TRUE(o.thrown) << name;
    EXPECT_EQ(o.what, c.message) << name;
    EXPECT_EQ(o.help, usage) << name;
  }
}

// Entries are handled in order, so --help ends the parse before --bogus is reached; the reverse
// order reports the unknown option instead.
TEST(GetOpt, HelpHidesLaterErrors) {
  ShowOptions show;
  Outcome o = parse(show.getopt, {"demo", "--help", "--bogus"});
  EXPECT_EQ(o.what, "Help for demo:");
}

// Each value is stored as its entry is read: the first two stay set, the failed --fps=x leaves fps
// at 2, and --no-vsync after the error is never reached.
TEST(GetOpt, ValuesStoredBeforeAnErrorStay) {
  ShowOptions show;
  Outcome o = parse(show.getopt, {"demo", "--no-music", "--fps=2", "--fps=x", "--no-vsync"});
  EXPECT_TRUE(o.thrown);
  EXPECT_TRUE(show.no_music);
  EXPECT_EQ(show.fps, 2.0f); // the failed conversion left the variable alone
  EXPECT_FALSE(show.no_vsync);
}

TEST(GetOpt, ShortClustersAndValues) {
  bool a = false, b = false, c = false;
  std::string value;
  GetOpt g;
  g.add_option('a', "alpha", a, GetOpt::NO_ARG);
  g.add_option('b', "beta", b, GetOpt::NO_ARG);
  g.add_option('c', "gamma", c, GetOpt::NO_ARG);
  g.add_option('v', "value", value, GetOpt::REQUIRED_ARG);
  EXPECT_FALSE(parse(g, {"p", "-abc"}).thrown);
  EXPECT_TRUE(a && b && c);

  // A value option followed by more characters takes them as its value.
  EXPECT_FALSE(parse(g, {"p", "-avabc"}).thrown);
  EXPECT_EQ(value, "abc");
  // At the end of its entry it takes the next one, whatever it looks like.
  EXPECT_FALSE(parse(g, {"p", "-v", "--"}).thrown);
  EXPECT_EQ(value, "--");
  EXPECT_FALSE(parse(g, {"p", "-bv", "-x"}).thrown);
  EXPECT_EQ(value, "-x");

  // v is last in its cluster with no entry after it, so its required value is missing.
  Outcome o = parse(g, {"p", "-av"});
  EXPECT_EQ(o.what, "-v requires an argument");
}

TEST(GetOpt, LookAheadStaysWithinArgc) {
  // argv holds one more entry than argc admits: it must not become a value.
  std::string value = "unset";
  GetOpt g;
  g.add_option('v', "value", value, GetOpt::REQUIRED_ARG);
  const char *argv[] = {"p", "-v", "beyond", nullptr};
  try {
    g(2, argv);
    FAIL() << "no error";
  } catch (const Kvt::usage_error &e) {
    EXPECT_STREQ(e.what(), "-v requires an argument");
  }
  const char *argv_long[] = {"p", "--value", "beyond", nullptr};
  try {
    g(2, argv_long);
    FAIL() << "no error";
  } catch (const Kvt::usage_error &e) {
    EXPECT_STREQ(e.what(), "--value requires an argument");
  }
  // Neither parse read past argc, so the variable was never written.
  EXPECT_EQ(value, "unset");
}

TEST(GetOpt, OptionalValueOnlyWhenAttached) {
  ShowOptions show;
  std::string rest;
  show.getopt.add_argument("rest", rest, GetOpt::OPTIONAL_ARG);
  // An optional value is taken only when attached, so 800x600 becomes the next positional text
  // rather than the size, while the option still counts as seen.
  EXPECT_FALSE(parse(show.getopt, {"demo", "--fullscreen", "800x600"}).thrown);
  EXPECT_EQ(show.fullscreen_size, "");
  EXPECT_EQ(show.fullscreen_seen, 1u);
  EXPECT_EQ(rest, "800x600");

  ShowOptions cluster;
  std::string rest2;
  cluster.getopt.add_argument("rest", rest2, GetOpt::OPTIONAL_ARG);
  EXPECT_FALSE(parse(cluster.getopt, {"demo", "-f", "640x480"}).thrown);
  EXPECT_EQ(cluster.fullscreen_size, "");
  EXPECT_EQ(rest2, "640x480");
}

TEST(GetOpt, RepeatsCountAndLastValueWins) {
  std::string value;
  unsigned bound = 0;
  GetOpt g;
  GetOpt::Option &opt = g.add_option('v', "value", value, GetOpt::REQUIRED_ARG).bind_seen_count(bound);
  // Three forms of one option: attached to the short name, after the first equals sign of the long
  // name, so a=b is the value, and as the next entry. The last value wins and the count reaches 3.
  EXPECT_FALSE(parse(g, {"p", "-v1", "--value=a=b", "--value", "3"}).thrown);
  EXPECT_EQ(opt.get_seen_count(), 3u);
  EXPECT_EQ(bound, 3u);
  EXPECT_EQ(value, "3");
  // A second parse of the same GetOpt adds to the count, 3 plus 1 is 4.
  EXPECT_FALSE(parse(g, {"p", "--value=x=y"}).thrown);
  EXPECT_EQ(value, "x=y");
  EXPECT_EQ(bound, 4u);
}

TEST(GetOpt, PlainAndMarkerEntries) {
  bool flag = false;
  std::string first, second;
  GetOpt g;
  g.add_option('x', "flag", flag, GetOpt::NO_ARG);
  g.add_argument("first", first, GetOpt::OPTIONAL_ARG);
  g.add_argument("second", second, GetOpt::OPTIONAL_ARG);

  // Only the program name: nothing happens.
  EXPECT_FALSE(parse(g, {"p"}).thrown);
  EXPECT_FALSE(flag);

  // A lone "-" is skipped; the empty entry is a positional text.
  EXPECT_FALSE(parse(g, {"p", "-", "", "b"}).thrown);
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "b");
}

TEST(GetOpt, EntriesAfterDoubleDashArePositional) {
  bool flag = false;
  std::string first, second;
  GetOpt g;
  g.add_option('x', "flag", flag, GetOpt::NO_ARG);
  g.add_argument("first", first, GetOpt::REQUIRED_ARG);
  g.add_argument("second", second, GetOpt::OPTIONAL_ARG);
  // After -- even option-like entries fill the positional arguments in order, and the flag stays
  // unset.
  EXPECT_FALSE(parse(g, {"p", "--", "-x", "--flag"}).thrown);
  EXPECT_FALSE(flag);
  EXPECT_EQ(first, "-x");
  EXPECT_EQ(second, "--flag");
}

TEST(GetOpt, ListArguments) {
  // A required list before a required target: the last text goes to the target and the list takes
  // every text before it. With one text the error names files and the target stays empty; with
  // none it names target.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> list;
    std::string last;
    const char *error; // null: no error
  } cases[] = {
      {{"p", "a", "b", "c"}, {"a", "b"}, "c", nullptr},
      {{"p", "a", "b", "c", "d"}, {"a", "b", "c"}, "d", nullptr},
      {{"p", "a"}, {}, "", "files is required"},
      {{"p"}, {}, "", "target is required"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> list;
    std::string last;
    GetOpt g;
    g.add_argument("files", ListStore(list), GetOpt::REQUIRED_ARG);
    g.add_argument("target", last, GetOpt::REQUIRED_ARG);
    Outcome o = parse(g, c.args);
    std::string name = std::to_string(c.args.size() - 1) + " texts";
    EXPECT_EQ(o.thrown, c.error != nullptr) << name;
    if (c.error) {
      EXPECT_EQ(o.what, c.error) << name;
      EXPECT_EQ(o.help, "Usage: p [--help] <files> ... <target>") << name;
    }
    EXPECT_EQ(list, c.list) << name;
    EXPECT_EQ(last, c.last) << name;
  }
}

TEST(GetOpt, ExtraTextsIgnored) {
  std::string one;
  GetOpt g;
  g.add_argument("one", one, GetOpt::REQUIRED_ARG);
  // Texts beyond the declared arguments are dropped without error.
  EXPECT_FALSE(parse(g, {"p", "a", "b", "c"}).thrown);
  EXPECT_EQ(one, "a");
}

TEST(GetOpt, StoreFailuresAreWrapped) {
  GetOpt g;
  g.add_option('o', "opt", FailingStore(), GetOpt::OPTIONAL_ARG);
  g.add_argument("thing", FailingStore(), GetOpt::OPTIONAL_ARG);
  // Store errors are wrapped with the long name even when the short one was given, and with the
  // argument's name for positionals; a bare -o calls the store with no value.
  EXPECT_EQ(parse(g, {"p", "-o"}).what, "Invalid argument for --opt (no bare value)");
  EXPECT_EQ(parse(g, {"p", "-ovalue"}).what, "Invalid argument for --opt (bad value)");
  GetOpt h;
  h.add_argument("thing", FailingStore(), GetOpt::OPTIONAL_ARG);
  EXPECT_EQ(parse(h, {"p", "t"}).what, "Invalid thing (bad value)");

  bool b = false;
  GetOpt k;
  // A boolean with an optional value: given bare it becomes true, while an unreadable value fails
  // and b is still false afterward.
  k.add_option('b', "bool", b, GetOpt::OPTIONAL_ARG);
  EXPECT_EQ(parse(k, {"p", "--bool=maybe"}).what, "Invalid argument for --bool (conversion of 'maybe' to boolean)");
  EXPECT_FALSE(b);
  EXPECT_FALSE(parse(k, {"p", "-b"}).thrown);
  EXPECT_TRUE(b);
}

TEST(GetOpt, Registration) {
  bool x = false;
  std::string s;
  std::vector<std::string> list;
  GetOpt g;
  // An option needs a long name even when it has a short one, and a list store as an option is
  // refused with an optional value but accepted with a required one.
  EXPECT_THROW(g.add_option('e', "", x, GetOpt::NO_ARG), std::invalid_argument);
  EXPECT_THROW(g.add_option('l', "list", ListStore(list), GetOpt::OPTIONAL_ARG), std::invalid_argument);
  try {
    g.add_option(0, "", x, GetOpt::NO_ARG);
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "GetOpt::add_option");
  }
  EXPECT_NO_THROW(g.add_option('l', "list", ListStore(list), GetOpt::REQUIRED_ARG));

  // Replacing by long name or by short character; the new one is listed last.
  g.add_option('a', "alpha", x, GetOpt::NO_ARG);
  g.add_option('b', "beta", x, GetOpt::NO_ARG);
  g.add_option('a', "gamma", x, GetOpt::NO_ARG).set_help("g");
  g.add_option('c', "beta", x, GetOpt::NO_ARG);
  EXPECT_EQ(g.generate_usage("p"), "p [--help] [-l|--list=ARG] [-a|--gamma] [-c|--beta]");
  // One registration can replace two earlier options.
  g.add_option('a', "beta", x, GetOpt::NO_ARG);
  EXPECT_EQ(g.generate_usage("p"), "p [--help] [-l|--list=ARG] [-a|--beta]");
  // gamma went with the option it was part of, so it is no longer known.
  EXPECT_EQ(parse(g, {"p", "--gamma"}).what, "Unknown option --gamma");

  // The positional order rules as these cases state them: no argument may be NO_ARG, and neither a
  // required one nor a list may follow an optional one. After a list only a required one may come,
  // and a list, even an optional one, may follow a required one.
  struct Case {
    const char *name;
    std::vector<std::pair<bool, GetOpt::ArgType>> declared; // is list, type
    bool list;
    GetOpt::ArgType type;
    bool accepted;
  } cases[] = {
      {"no-arg argument", {}, false, GetOpt::NO_ARG, false},
      {"required after optional", {{false, GetOpt::OPTIONAL_ARG}}, false, GetOpt::REQUIRED_ARG, false},
      {"list after optional", {{false, GetOpt::OPTIONAL_ARG}}, true, GetOpt::OPTIONAL_ARG, false},
      {"optional after optional", {{false, GetOpt::OPTIONAL_ARG}}, false, GetOpt::OPTIONAL_ARG, true},
      {"list after list", {{true, GetOpt::REQUIRED_ARG}}, true, GetOpt::REQUIRED_ARG, false},
      {"optional after list", {{true, GetOpt::REQUIRED_ARG}}, false, GetOpt::OPTIONAL_ARG, false},
      {"required after list", {{true, GetOpt::REQUIRED_ARG}}, false, GetOpt::REQUIRED_ARG, true},
      {"list after required", {{false, GetOpt::REQUIRED_ARG}}, true, GetOpt::OPTIONAL_ARG, true},
  };
  for (const Case &c : cases) {
    GetOpt p;
    for (auto &d : c.declared) {
      if (d.first)
        p.add_argument("d", ListStore(list), d.second);
      else
        p.add_argument("d", s, d.second);
    }
    try {
      if (c.list)
        p.add_argument("n", ListStore(list), c.type);
      else
        p.add_argument("n", s, c.type);
      EXPECT_TRUE(c.accepted) << c.name;
    } catch (const std::invalid_argument &e) {
      EXPECT_FALSE(c.accepted) << c.name;
      EXPECT_STREQ(e.what(), "GetOpt::add_argument") << c.name;
    }
  }
}

TEST(GetOpt, HelpLayoutWithArgumentsAndNoShortForms) {
  std::string a, b;
  std::vector<std::string> list;
  GetOpt g;
  g.add_option(0, "level", a, GetOpt::REQUIRED_ARG);
  g.add_argument("input", b, GetOpt::REQUIRED_ARG).set_help("Read from here");
  g.add_argument("more-files", ListStore(list), GetOpt::OPTIONAL_ARG);
  // Without any short form the option column loses its short-name prefix, an empty help leaves the
  // padding in place, and arguments get their own section after a blank line.
  EXPECT_EQ(g.generate_help(), "Options:\n"
                               "  --help        Displays this help\n"
                               "  --level=ARG   \n"
                               "\n"
                               "Arguments:\n"
                               "  <input>       Read from here\n"
                               "  <more-files>  \n");
  // An optional list appears in brackets with the ellipsis inside.
  EXPECT_EQ(g.generate_usage("tool"), "tool [--help] [--level=ARG] <input> [<more-files> ...]");
  EXPECT_EQ(g.generate_usage("tool", true), "tool [options] <input> [<more-files> ...]");
}

TEST(GetOpt, NoArgumentsAtAll) {
  // A process may be started with argc 0.
  GetOpt g;
  std::string s;
  g.add_argument("x", s, GetOpt::REQUIRED_ARG);
  const char *argv[] = {nullptr};
  try {
    g(0, argv);
    FAIL() << "no error";
  } catch (const Kvt::usage_error &e) {
    EXPECT_STREQ(e.what(), "x is required");
    // With no program name the usage line starts with an empty name, hence two spaces.
    EXPECT_EQ(e.help(), "Usage:  [--help] <x>");
  }
}

} // namespace
