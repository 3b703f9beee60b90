/*
 * Tests how Loader matches statements to registered actions by keyword and signature, which errors
 * arise when none fits, and how actions are owned and deleted. It also covers loading blocks into
 * other loaders, auxiliary loaders, and typed object loaders. TestAction wraps a lambda so each
 * test can register behaviour inline, and RecordingLoader logs which action ran and counts finish
 * calls.
 */
#include "helpers.h"

#include "datafile/loader.h"
#include "datafile/objectloader.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DataFileTest;

namespace {

// An action that runs a function and reports its signature.
class TestAction : public LoaderAction {
public:
  typedef std::function<void(Loader &, const Statement &)> Func;

  // When deleted is given, the destructor bumps it, so tests can see when the owning loader
  // deletes the action.
  TestAction(const std::string &signature, Func func, int *deleted = nullptr)
      : signature(signature), func(func), deleted(deleted) {}
  ~TestAction() override {
    if (deleted)
      ++*deleted;
  }

  void execute(Loader &loader, const Statement &statement) const override { func(loader, statement); }
  // The ArgumentStore path throws, so any call into it shows up as an error. These tests only
  // dispatch through statements.
  void execute(Loader &, const ArgumentStore &) const override {
    throw std::logic_error("TestAction: no direct loading");
  }
  std::string get_signature() const override { return signature; }

private:
  std::string signature;
  Func func;
  int *deleted;
};

// A loader that records which action ran for each statement.
class RecordingLoader : public Loader {
public:
  std::vector<std::string> log;
  int finished = 0;

  // Files an action that logs "name:keyword(signature)".
  void record(const std::string &keyword, const std::string &signature, const std::string &name) {
    // The lambda captures this and ignores the loader passed in. Entries therefore land in this
    // loader's log even when it runs under another loader's load_sub.
    add(keyword, new TestAction(signature, [this, name](Loader &, const Statement &st) {
          log.push_back(name + ":" + st.keyword + "(" + st.get_signature() + ")");
        }));
  }


protected:
  // Called once per completed load, including loads of substatements into this loader.
  void finish() override { ++finished; }
};

// Returns the what() text of whatever load throws, or "<no error>". The source name is always
// "file".
std::string first_error(Loader &loader, const std::string &text) {
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "file");
  try {
    loader.load(parser);
  } catch (const std::exception &e) {
    return e.what();
  }
  return "<no error>";
}

void load_text(Loader &loader, const std::string &text) {
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "file");
  loader.load(parser);
}

TEST(LoaderTest, SignatureAcceptance) {
  struct Case {
    const char *registered;
    const char *signature;
    bool accepted;
  };
  // A '*' repeats the preceding letter zero or more times, and alone it takes any signature. An
  // 'f' slot accepts 'i' but not the reverse, and other counts must match exactly, so "ff" takes
  // "if" but neither "f" nor "fff".
  const Case cases[] = {
      {"*", "", true},     {"*", "sifeb", true},  {"", "", true},       {"", "i", false},
      {"f", "f", true},    {"f", "i", true},      {"i", "f", false},    {"f", "s", false},
      {"f*", "", true},    {"f*", "fif", true},   {"f*", "fs", false},  {"i*", "f", false},
      {"e*", "eee", true}, {"ff", "if", true},    {"ff", "f", false},   {"ff", "fff", false},
      {"s*s", "s*s", true}, {"s*s", "sss", false}, {"*f", "ff", false}, {"sfi", "sii", true},
      {"b", "i", false},   {"e", "s", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Loader::signature_accepts(c.registered, c.signature), c.accepted)
        << "registered " << c.registered << ", statement " << c.signature;
}

TEST(LoaderTest, MatchingOrder) {
  RecordingLoader l;
  // Later registrations are tried first. "num 1" fits both "i" and "f" yet runs "float", and "pair
  // 1 2.5" runs "many", while "str 3" reaches "int" because only it accepts.
  l.record("num", "i", "int");
  l.record("num", "f", "float");
  l.record("pair", "ff", "two");
  l.record("pair", "f*", "many");
  l.record("str", "s", "string");
  l.record("str", "i", "int");
  // A null action makes "ign" ignored with any arguments and block, and the later "ign" "i" action
  // never runs.
  l.add("ign", nullptr);
  l.record("ign", "i", "never");
  load_text(l, "num 1; num 1.5; pair 1 2.5; pair; pair 1 2 3; str \"x\"; str 3; ign; ign 1 { x; };");
  EXPECT_EQ(l.log, (std::vector<std::string>{"float:num(i)", "float:num(f)", "many:pair(if)", "many:pair()",
                                             "many:pair(iii)", "string:str(s)", "int:str(i)"}));
  EXPECT_EQ(l.finished, 1);
}

TEST(LoaderTest, LookupFailures) {
  RecordingLoader l;
  l.record("color", "fff", "c");
  l.record("flags", "f*", "f");
  l.record("none", "", "n");
  struct Case {
    const char *input;
    const char *error;
  };
  // A known keyword with no accepting signature gives invalid_signature, showing the keyword and
  // the statement's signature. An absent keyword gives unknown_keyword, and "__src" renames later
  // sources to "file[p]".
  const Case cases[] = {
      {"color 1.0 2.5 \"x\";", "file:1: Kvt::DataFile::invalid_signature (color ffs)"},
      {"\ncolor;", "file:2: Kvt::DataFile::invalid_signature (color )"},
      {"flags \"s\";", "file:1: Kvt::DataFile::invalid_signature (flags s)"},
      {"none 1;", "file:1: Kvt::DataFile::invalid_signature (none i)"},
      {"colour 1 2 3;", "file:1: Kvt::DataFile::unknown_keyword (colour)"},
      {"color 1 2 3;\n\n  x { };", "file:3: Kvt::DataFile::unknown_keyword (x)"},
      {"__src \"p\"; q;", "file[p]:1: Kvt::DataFile::unknown_keyword (q)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(first_error(l, c.input), c.error) << "input: " << c.input;

  // "f*" accepts the empty signature, and find_action takes "iif" for "fff" because 'i' fits an
  // 'f' slot.
  EXPECT_TRUE(l.has_action(StatementKey("flags", "")));
  EXPECT_FALSE(l.has_action(StatementKey("flags", "s")));
  EXPECT_FALSE(l.has_action(StatementKey("nothing", "")));
  EXPECT_THROW(l.find_action(StatementKey("nothing", "")), unknown_keyword);
  EXPECT_THROW(l.find_action(StatementKey("color", "ff")), invalid_signature);
  EXPECT_NE(l.find_action(StatementKey("color", "iif")), nullptr);
}

TEST(LoaderTest, ReplacingAnActionDeletesTheOld) {
  // The counters outlive the loader, whose end deletes the actions left.
  int deleted_first = 0, deleted_second = 0, deleted_other = 0;
  int ran = 0;
  Loader l;
  // Adding the same keyword and signature again deletes the earlier action at once. A different
  // signature ("s") lives alongside it and still runs for string arguments.
  l.add("k", new TestAction("i", [&](Loader &, const Statement &) { ran = 1; }, &deleted_first));
  l.add("k", new TestAction("s", [&](Loader &, const Statement &) { ran = 3; }, &deleted_other));
  l.add("k", new TestAction("i", [&](Loader &, const Statement &) { ran = 2; }, &deleted_second));
  EXPECT_EQ(deleted_first, 1);
  EXPECT_EQ(deleted_other, 0);
  load_text(l, "k 5;");
  EXPECT_EQ(ran, 2);
  load_text(l, "k \"a\";");
  EXPECT_EQ(ran, 3);
  {
    // Deleting a loader deletes the actions it still owns, which brings deleted_first to 2.
    Loader *scoped = new Loader;
    scoped->add("k", new TestAction("", [](Loader &, const Statement &) {}, &deleted_first));
    delete scoped;
  }
  EXPECT_EQ(deleted_first, 2);
}

// A loader with a block keyword whose action hands the substatements to a
// child loader as many times as asked.
class ParentLoader : public RecordingLoader {
public:
  RecordingLoader child;
  int sub_loads = 1;

  ParentLoader() {
    child.record("leaf", "i", "leaf");
    // node loads its block into child sub_loads times. With 2, each leaf runs twice and child
    // finishes twice.
    add("node", new TestAction("", [this](Loader &, const Statement &) {
          for (int i = 0; i < sub_loads; ++i)
            load_sub(child);
        }));
    // self loads its block back into this loader. That inner load also ends with finish, so one
    // load_text leaves finished at 2.
    add("self", new TestAction("", [this](Loader &, const Statement &) { load_sub(*this); }));
    add("skip", new TestAction("*", [](Loader &, const Statement &) {}));
    // Logs the current statement's keyword and source. The source reflects a "__src" rename given
    // earlier in the file.
    add("where", new TestAction("", [this](Loader &, const Statement &) {
          log.push_back(get_statement().keyword + "@" + get_source());
        }));
    record("leaf", "", "own");
  }

  // With checking on, a nonempty block that the action never loads raises "substatements ignored".
  // A missing or empty block still passes.
  void check(bool on) { set_check_sub(on); }
};

TEST(LoaderTest, SubLoading) {
  ParentLoader p;
  p.sub_loads = 2;
  load_text(p, "node { leaf 1; leaf 2; }; self { leaf; where; }; __src \"s\"; where;");
  EXPECT_EQ(p.child.log, (std::vector<std::string>{"leaf:leaf(i)", "leaf:leaf(i)", "leaf:leaf(i)", "leaf:leaf(i)"}));
  EXPECT_EQ(p.child.finished, 2);
  EXPECT_EQ(p.log, (std::vector<std::string>{"own:leaf()", "where@file", "where@file[s]"}));
  EXPECT_EQ(p.finished, 2);
}

TEST(LoaderTest, ActionsThatSwallowBlocks) {
  ParentLoader p;
  // Ignored blocks are not looked at, whatever they hold.
  load_text(p, "skip 1 \"x\" { anything goes; leaf \"s\"; }; node { leaf 3; };");
  EXPECT_EQ(p.child.log, (std::vector<std::string>{"leaf:leaf(i)"}));

  ParentLoader strict;
  strict.check(true);
  EXPECT_EQ(first_error(strict, "skip;\nskip {};\nnode { leaf 1; };\nskip { a; };"),
            "file:4: std::logic_error (substatements ignored)");
}

TEST(LoaderTest, LoadSubOutsideAnAction) {
  RecordingLoader l, child;
  // load_sub needs a current statement, which exists only while an action runs. Outside one, it
  // throws logic_error, as do get_statement and get_source.
  try {
    l.load_sub(child);
    FAIL() << "no error";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "no current statement");
  }
  EXPECT_THROW(l.get_statement(), std::logic_error);
  EXPECT_THROW(l.get_source(), std::logic_error);
}

TEST(LoaderTest, ErrorsNameTheInnermostStatementAndRestoreState) {
  ParentLoader p;
  p.child.add("bad", new TestAction("", [](Loader &, const Statement &) { throw std::out_of_range("deep"); }));
  std::string text = "node {\n leaf 1;\n bad;\n};";
  // The child's exception comes back wrapped once with the line of the innermost statement (3),
  // not the enclosing node.
  EXPECT_EQ(first_error(p, text), "file:3: std::out_of_range (deep)");
  EXPECT_EQ(first_error(p, "node {\n leaf \"s\";\n};"), "file:2: Kvt::DataFile::invalid_signature (leaf s)");
  // Neither loader is left inside a statement.
  EXPECT_THROW(p.get_statement(), std::logic_error);
  EXPECT_THROW(p.child.get_statement(), std::logic_error);
  // Parse errors arrive once wrapped, too.
  EXPECT_EQ(first_error(p, "node { leaf 1(; };"), "file:1: Kvt::DataFile::parse_error (after '1(')");
}

TEST(LoaderTest, LoadFromAStatement) {
  ParentLoader p;
  std::vector<Statement> st = parse_all("root { leaf; where; };", "mem");
  ASSERT_EQ(st.size(), 1u);
  // Loading from a statement runs its substatements, not the root keyword itself. Their source is
  // "mem", and finish runs once.
  p.load(st[0]);
  EXPECT_EQ(p.log, (std::vector<std::string>{"own:leaf()", "where@mem"}));
  EXPECT_EQ(p.finished, 1);
}

TEST(LoaderTest, AuxiliaryLoaders) {
  RecordingLoader main, aux1, aux2;
  main.record("a", "i", "main");
  aux1.record("a", "s", "aux1");
  aux1.record("b", "", "aux1");
  aux2.record("b", "", "aux2");
  aux2.record("c", "", "aux2");
  // Lookup tries main first, then the auxiliaries in the order added. "a \"s\"" falls through to
  // aux1, and "b" stops at aux1 before aux2. When nothing accepts, the error is still reported.
  main.add_auxiliary_loader(aux1);
  main.add_auxiliary_loader(aux2);
  load_text(main, "a 1; a \"s\"; b; c;");
  EXPECT_EQ(main.log, (std::vector<std::string>{"main:a(i)"}));
  EXPECT_EQ(aux1.log, (std::vector<std::string>{"aux1:a(s)", "aux1:b()"}));
  EXPECT_EQ(aux2.log, (std::vector<std::string>{"aux2:c()"}));
  EXPECT_EQ(first_error(main, "a 1.5;"), "file:1: Kvt::DataFile::invalid_signature (a f)");
  EXPECT_EQ(first_error(main, "d;"), "file:1: Kvt::DataFile::unknown_keyword (d)");
}

TEST(LoaderTest, NoFinishAfterAnError) {
  RecordingLoader l;
  l.record("a", "", "a");
  // The unknown "b" stops loading after "a" has run, and finish is skipped.
  EXPECT_NE(first_error(l, "a; b;"), "<no error>");
  EXPECT_EQ(l.finished, 0);
  EXPECT_EQ(l.log, (std::vector<std::string>{"a:a()"}));
}

// Object loaders over a small class hierarchy.
struct Base {
  int x = 0;
  virtual ~Base() {}
};
struct Derived : Base {
  int y = 0;
};
class BaseLoader : public Kvt::DataFile::CollectionObjectLoader<Base> {
public:
  // Both constructors register "x" through init. The second also takes a Collection, which the
  // first leaves unset.
  explicit BaseLoader(Base &b) : CollectionObjectLoader<Base>(b) { init(); }
  BaseLoader(Base &b, Kvt::DataFile::Collection &c) : CollectionObjectLoader<Base>(b, c) { init(); }

private:
  void init() {
    add("x", new TestAction("i", [](Loader &l, const Statement &st) {
          // dynamic_cast recovers the concrete loader from the generic Loader& the action
          // receives, to reach get_object.
          dynamic_cast<BaseLoader &>(l).get_object().x = int(st.args[0].value.value<long long>());
        }));
  }
};

// Built over BaseLoader, DerivedLoader accepts the base keyword "x" as well as its own "y", and
// both write into the same Derived.
class DerivedLoader : public Kvt::DataFile::DerivedObjectLoader<Derived, BaseLoader> {
public:
  explicit DerivedLoader(Derived &d) : DerivedObjectLoader<Derived, BaseLoader>(d) {
    add("y", new TestAction("i", [](Loader &l, const Statement &st) {
          dynamic_cast<DerivedLoader &>(l).get_object().y = int(st.args[0].value.value<long long>());
        }));
  }
};

TEST(LoaderTest, ObjectLoaders) {
  Derived d;
  DerivedLoader l(d);
  load_text(l, "x 3; y 4;");
  EXPECT_EQ(d.x, 3);
  EXPECT_EQ(d.y, 4);
  EXPECT_EQ(&l.get_object(), &d);
  try {
    // With no Collection given, get_collection throws no_collection naming Base's type.
    l.get_collection();
    FAIL() << "no error";
  } catch (const no_collection &e) {
    EXPECT_STREQ(e.what(), "(anonymous namespace)::Base");
  }
}

} // namespace
