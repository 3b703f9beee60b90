/*
 * Tests how loaders bind keywords to actions and what each action receives. The actions covered
 * are member functions of a loader or of a non-loader base, object value members, references to
 * named collection items, and actions that load nested blocks through a sub-loader and load_sub.
 * Most cases load both the text form and its to_binary form and compare the same recorded string.
 * Later tests write binary streams byte by byte with hex, defining keyword ids before use, to
 * check direct loads, redefinition during an action, and the error text for malformed input.
 */
#include "binary_helpers.h"
#include "helpers.h"

#include "core/except.h"
#include "datafile/collection.h"
#include "datafile/loader.h"
#include "datafile/objectloader.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace DataFileTest;

namespace {

// A builder that is not a loader, as the vertex builder of a vertex array
// loader is.
class Builder {
public:
  // The virtual destructor makes Builder polymorphic, which the runtime check in
  // UnrelatedLoaderIsRefused needs in order to fail with std::bad_cast rather than not compile.
  virtual ~Builder() {}
  std::string built;
  void vertex3(float x, float y, float z) {
    // Each coordinate is truncated to int and the digits run together, so "vertex3 1 2 3" records
    // "v123;".
    built += "v" + std::to_string(int(x)) + std::to_string(int(y)) + std::to_string(int(z)) + ";";
  }
};

class BuildingLoader : public Loader, public Builder {
public:
  // Counts finish() calls; the expected strings show one per completed load, including loads of
  // empty blocks.
  int finished = 0;
  BuildingLoader() {
    // The member belongs to Builder, not to a loader, so the action must reach the Builder part of
    // the BuildingLoader it is given.
    add("vertex3", &Builder::vertex3);
    add("mark", &BuildingLoader::mark);
    add("group", &BuildingLoader::group);
    add("hit", &BuildingLoader::hit);
  }
  virtual void hit(int n) { built += "base" + std::to_string(n) + ";"; }

protected:
  void finish() override { ++finished; }

private:
  void mark() { built += "mark;"; }
  // Nested groups recurse through fresh sub-loaders; "skip{}1;" shows finish runs even when the
  // block is empty.
  void group(const std::string &name) {
    built += name + "{";
    BuildingLoader sub;
    load_sub(sub);
    built += sub.built + "}" + std::to_string(sub.finished) + ";";
  }
};

class OverridingLoader : public BuildingLoader {
public:
  void hit(int n) override { built += "override" + std::to_string(n) + ";"; }
};

TEST(ActionTest, MemberFunctionsInTextAndBinary) {
  const std::string text = "vertex3 1 2 3; mark; group \"g\" { vertex3 4 5 6; mark; }; group \"skip\" { };"
                           "group \"h\" { group \"i\" { mark; }; }; hit 7;";
  const std::string expected = "v123;mark;g{v456;mark;}1;skip{}1;h{i{mark;}1;}1;base7;";
  // Both forms must give identical text and a single top-level finish.
  for (const std::string &input : {text, to_binary(text)}) {
    BuildingLoader loader;
    EXPECT_EQ(load_input(loader, input), "");
    EXPECT_EQ(loader.built, expected);
    EXPECT_EQ(loader.finished, 1);
    // A virtual function resolves to the final overrider.
    OverridingLoader derived;
    EXPECT_EQ(load_input(derived, input), "");
    EXPECT_EQ(derived.built, "v123;mark;g{v456;mark;}1;skip{}1;h{i{mark;}1;}1;override7;");
  }
}

TEST(ActionTest, UnrelatedLoaderIsRefused) {
  // The action is built for Builder, but both execute overloads get a plain Loader, which is no
  // Builder.
  LoaderFunc3<Builder, float, float, float> action(&Builder::vertex3);
  Loader plain;
  Statement st("vertex3");
  for (int i = 0; i < 3; ++i)
    st.args.emplace_back('f', 1.0);
  EXPECT_THROW(action.execute(plain, st), std::bad_cast);
  StatementInfo info("vertex3", "fff");
  ArgumentStore store(info);
  EXPECT_THROW(action.execute(plain, store), std::bad_cast);
}

// An object with a base whose loader registers a value keyword, as a bloom
// template's loader inherits "size_divisor".
struct BaseTemplate {
  unsigned size_divisor = 1;
  virtual ~BaseTemplate() {}
  class Loader : public ObjectLoader<BaseTemplate> {
  public:
    explicit Loader(BaseTemplate &t) : ObjectLoader<BaseTemplate>(t) { add("size_divisor", &BaseTemplate::size_divisor); }
  };
};

struct GlowTemplate : BaseTemplate {
  float strength = 0;
  // DerivedObjectLoader gives the derived loader the base loader's keywords, so "size_divisor"
  // loads into the GlowTemplate's base part.
  class Loader : public DerivedObjectLoader<GlowTemplate, BaseTemplate::Loader> {
  public:
    explicit Loader(GlowTemplate &t) : DerivedObjectLoader<GlowTemplate, BaseTemplate::Loader>(t) {
      add("strength", &GlowTemplate::strength);
    }
  };
};

TEST(ActionTest, BaseValueKeywordInDerivedLoader) {
  const std::string text = "size_divisor 4; strength 2;";
  // With 32-bit floats, the value 2 is still exact, so the float comparison holds.
  for (const std::string &input : {text, to_binary(text, 32)}) {
    GlowTemplate glow;
    GlowTemplate::Loader loader(glow);
    EXPECT_EQ(load_input(loader, input), "");
    EXPECT_EQ(glow.size_divisor, 4u);
    EXPECT_EQ(glow.strength, 2.0f);
  }
}

// Items referred to by name, and an object that refers to them.
struct Shader {
  std::string code;
  virtual ~Shader() {}
};

struct Pass {
  // Set only when a named item of class Shader is found; a missing name or an item of another
  // class leaves it null.
  const Shader *shader = nullptr;
  class Loader : public CollectionObjectLoader<Pass> {
  public:
    explicit Loader(Pass &p) : CollectionObjectLoader<Pass>(p) { add("shader", &Pass::shader); }
    Loader(Pass &p, Collection &c) : CollectionObjectLoader<Pass>(p, c) { add("shader", &Pass::shader); }
  };
};

TEST(ActionTest, ItemReferences) {
  Collection collection;
  Shader *shader = new Shader;
  collection.add("main.shader", shader);
  collection.add("text", new std::string("not a shader"));
  const struct {
    const char *input;
    const char *error;
    bool set;
  } cases[] = {
      {"shader \"main.shader\";", "", true},
      {"shader \"missing\";", "Kvt::key_error (\"missing\")", false},
  };
  for (const auto &c : cases) {
    for (const std::string &input : {std::string(c.input), to_binary(c.input)}) {
      Pass pass;
      Pass::Loader loader(pass, collection);
      EXPECT_EQ(without_location(load_input(loader, input)), c.error) << c.input;
      EXPECT_EQ(pass.shader, c.set ? shader : nullptr) << c.input;
    }
  }
  // An item of another class.
  Pass pass;
  Pass::Loader loader(pass, collection);
  std::string error = without_location(load_input(loader, "shader \"text\";"));
  // rfind at position 0 checks only that the error text begins with the type_mismatch prefix.
  EXPECT_EQ(error.rfind("Kvt::type_mismatch (", 0), 0u) << error;
  EXPECT_EQ(pass.shader, nullptr);
  // Without a collection, whatever the argument.
  Pass lone;
  Pass::Loader no_coll(lone);
  // Without a collection the load fails before the name is looked up, and the error names the
  // object's class.
  EXPECT_EQ(load_input(no_coll, "shader \"main.shader\";", "p"), "p:1: Kvt::DataFile::no_collection ((anonymous namespace)::Pass)");
  Statement st("shader");
  // An integer argument, not a name, still fails with no_collection when executed directly.
  st.args.emplace_back('i', 5ll);
  LoadValue1<Pass, const Shader *> action(&Pass::shader);
  EXPECT_THROW(action.execute(no_coll, st), no_collection);
}

// An action that redefines its own keyword while it runs: its argument block
// must still be read with the layout it was filled by.
class Redefining : public Loader {
public:
  std::string seen;
  Redefining() {
    add("a", &Redefining::a);
    add("b", &Redefining::b);
  }
  // The block loaded here redefines id 1, yet s and t must already hold both 40-byte strings read
  // under the a(ss) layout.
  void a(const std::string &s, const std::string &t) {
    Redefining sub;
    load_sub(sub);
    seen += s + t + "(" + sub.seen + ")";
  }
  void b(long long n) { seen += std::to_string(n); }
};

TEST(ActionTest, RedefinitionWhileAnActionRuns) {
  // id 1 = a(ss); a "xx..." "yy..." { __kwd 1 = b(i); 1 5 }; 1 6
  std::string longx(40, 'x'), longy(40, 'y');
  // Length byte 28 is 40, matching each long string; "02" is a's substatement count, with the
  // nested definition counted as one of the two.
  std::string bytes = hex("7F 01 01 61 02 73 73 00") + hex("01 28") + longx + hex("28") + longy + hex("02") +
                      hex("7F 01 01 62 01 69 00") + hex("01 05 00") + hex("01 06 00");
  Redefining loader;
  EXPECT_EQ(load_input(loader, "__bin;\n" + bytes), "");
  // The final "6" comes from id 1 run under its new meaning b(i) outside the block.
  EXPECT_EQ(loader.seen, longx + longy + "(5)6");
}

} // namespace

namespace {

class WorkedLoader : public Loader {
public:
  std::string seen;
  WorkedLoader() {
    add("color", &WorkedLoader::color);
    add("texture", &WorkedLoader::texture);
    add("pass", &WorkedLoader::pass);
    add("W", &WorkedLoader::w);
    add("X", &WorkedLoader::x);
    add("Y", &WorkedLoader::y);
    add("Z", &WorkedLoader::z);
  }

private:
  void color(float r, float g, float b) {
    seen += "color " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + ";";
  }
  void texture(const std::string &name) { seen += "texture " + name + ";"; }
  // pass and w load their blocks into sub-loaders, so nested statements show up inside braces in
  // seen.
  void pass() {
    WorkedLoader sub;
    load_sub(sub);
    seen += "pass {" + sub.seen + "};";
  }
  void w(const std::string &s) {
    WorkedLoader sub;
    load_sub(sub);
    seen += "W " + s + " {" + sub.seen + "};";
  }
  void x() { seen += "X;"; }
  void y(const std::string &s) { seen += "Y " + s + ";"; }
  void z(const std::string &s) { seen += "Z " + s + ";"; }
};

TEST(ActionTest, WorkedStreamLoadsDirectly) {
  // The "7D 80 40" control statement sets float width to 64, so the pass block's three floats take
  // eight bytes each, while color's earlier floats take four.
  const std::string bytes = hex("7F 01 05 63 6F 6C 6F 72 03 66 66 66 00"
                                "01 3F 80 00 00 3F 00 00 00 3E 80 00 00 00"
                                "7E 01 04 6D 61 69 6E 00"
                                "7F 02 07 74 65 78 74 75 72 65 01 73 00"
                                "02 7F 00"
                                "7D 80 40 00"
                                "7F 03 04 70 61 73 73 00 00"
                                "03 01 01 3F F0 00 00 00 00 00 00 3F E0 00 00 00 00 00 00 BF D0 00 00 00 00 00 00 00");
  WorkedLoader loader;
  EXPECT_EQ(load_input(loader, "__bin;\n" + bytes), "");
  // texture's argument byte refers to a string-table entry defined earlier rather than holding the
  // text inline.
  EXPECT_EQ(loader.seen, "color 1.000000 0.500000 0.250000;texture main;pass {color 1.000000 0.500000 -0.250000;};");
}

TEST(ActionTest, DefinitionInsideADirectlyLoadedBlock) {
  // W "a" { X; __str 1 "s1"; Y -1; }; Z -1 -- the definition counts as one
  // statement of the block and reaches no loader; Z sees it too.
  const std::string defs = "7F 01 01 57 01 73 00  7F 02 01 58 00 00  7F 03 01 59 01 73 00  7F 04 01 5A 01 73 00";
  // W's block count is 3: X, the __str definition and Y; Y and Z both use the string entry the
  // definition adds.
  const std::string body = "01 01 61 03  02 00  7E 01 02 73 31 00  03 7F 00  04 7F 00";
  WorkedLoader loader;
  EXPECT_EQ(load_input(loader, "__bin;\n" + hex(defs) + hex(body)), "");
  EXPECT_EQ(loader.seen, "W a {X;Y s1;};Z s1;");
}

// Each malformed stream has to end in a data_error text, not a crash or a huge allocation, before
// any action uses the bad value.
TEST(ActionTest, HostileInputInDirectLoads) {
  const std::string defs = "7F 01 01 57 01 73 00  7F 02 01 58 00 00 ";
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {defs + "01 87 FF FF FF 7F 61 62", "t:2: binary statement cut off by the end of the input"},
      {defs + "01 01 61 87 FF FF FF 7F 02 00", "t:2: binary statement cut off by the end of the input"},
      {defs + "01 01 61 F8 80 80 80 00", "t:2: negative substatement count -2147483648"},
      {defs + "05 00", "t:2: Kvt::key_error (int(5))"},
      {defs + "7D 80 48 00 01 00", "t:2: Kvt::DataFile::bad_definition (__flt precision 72 outside 8 to 64)"},
      {defs + "7F 03 01 51 00 00 03 00", "t: Kvt::DataFile::unknown_keyword (Q)"},
  };
  for (const auto &c : cases) {
    WorkedLoader loader;
    // A fresh loader per case keeps earlier recorded state from affecting the error text compared
    // here.
    EXPECT_EQ(load_input(loader, "__bin;\n" + hex(c.bytes)), c.error) << c.bytes;
  }
}

} // namespace
