/*
 * Checks the syntax tree itself: how clone treats owned children against plain links, how a Stage
 * copy shares or renews its parts, the order in which TraversingVisitor walks each node's
 * children, how an Assignment reaches a visitor that only knows BinaryExpression, and the stage
 * names. Recorder turns a traversal into one comma-separated string of short names, so each case
 * compares a single text.
 */
#include "gl/shaderlang/programsyntax.h"
#include "gl/shaderlang/shaderparser.h"

#include "treedump.h"

#include <gtest/gtest.h>

using namespace Kvt;
using namespace Kvt::GL::ProgramSyntax;

namespace {

// Records each visit of a traversal as a short name.
class Recorder : public TraversingVisitor {
public:
  std::vector<std::string> seen;

  using TraversingVisitor::visit;
  // Recorded before the base visit descends, so a block's name comes ahead of its contents.
  void visit(Block &b) override {
    seen.push_back("block");
    TraversingVisitor::visit(b);
  }
  // Leaves are recorded by their own text and not descended into.
  void visit(Literal &l) override { seen.push_back(l.token); }
  void visit(VariableReference &v) override { seen.push_back(v.name); }
  void visit(Layout &) override { seen.push_back("layout"); }
  // The name is logged first; the base visit then walks layout, initialiser and array size.
  void visit(VariableDeclaration &v) override {
    seen.push_back("var " + v.name);
    TraversingVisitor::visit(v);
  }
  void visit(BinaryExpression &b) override {
    seen.push_back("binary " + b.oper);
    TraversingVisitor::visit(b);
  }
  void visit(Jump &j) override { seen.push_back(j.keyword); }
};

// Joins with commas; an empty vector gives an empty string.
std::string join(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v)
    out += (out.empty() ? "" : ",") + s;
  return out;
}

// The body must not be empty; a first statement of another class makes the reference dynamic_cast
// throw std::bad_cast.
template <typename T>
T &first_of(Block &b) {
  return dynamic_cast<T &>(*b.body.front());
}

} // namespace

// A definition that points at itself is cloned pointing at the copy; a prototype's copy keeps
// pointing at the original definition; an unresolved null stays null.
TEST(ProgramSyntaxTest, CloneOfFunctionDeclarations) {
  FunctionDeclaration def;
  def.definition = &def;
  def.name = "f";
  RefPtr<FunctionDeclaration> def_copy(def.clone());
  EXPECT_EQ(def_copy.get(), def_copy->definition);

  FunctionDeclaration proto;
  proto.definition = &def;
  RefPtr<FunctionDeclaration> proto_copy(proto.clone());
  EXPECT_EQ(&def, proto_copy->definition);

  FunctionDeclaration unresolved;
  RefPtr<FunctionDeclaration> unresolved_copy(unresolved.clone());
  EXPECT_EQ(nullptr, unresolved_copy->definition);
}

TEST(ProgramSyntaxTest, CloneIsDeepAndKeepsLinks) {
  GL::ShaderParser parser;
  Module *m = parser.parse("struct S { float a; };\n"
                           "int g(int v);\n"
                           "void main() {\n"
                           "  float x[2] = y;\n"
                           "  if(a) { x[0] = -b.c++; } else return;\n"
                           "  for(int i=0; i<4; ++i) break;\n"
                           "  g(1);\n"
                           "}\n",
                           "c.glsl");
  Block &content = m->shared.content;
  auto &main = dynamic_cast<FunctionDeclaration &>(*content.body.back());
  auto &decl = first_of<VariableDeclaration>(main.body);
  auto &init = dynamic_cast<VariableReference &>(*decl.init_expression);
  // Links and scope tables are filled by hand, one of each kind, to see which pointers the clone
  // renews and which it keeps.
  init.declaration = &decl;
  main.body.variables["x"] = &decl;
  StructDeclaration &strct = first_of<StructDeclaration>(content);
  main.body.types["S"] = &strct;
  decl.linked_declaration = &decl;
  decl.layout = new Layout;
  decl.layout->qualifiers.push_back({"location", "1"});

  RefPtr<FunctionDeclaration> copy(main.clone());
  EXPECT_EQ(TreeDump::of(main), TreeDump::of(*copy));
  EXPECT_EQ(copy.get(), copy->definition);

  // Nothing is shared: every node of the copy is new.
  auto &decl_copy = first_of<VariableDeclaration>(copy->body);
  EXPECT_NE(&decl, &decl_copy);
  EXPECT_NE(decl.init_expression.get(), decl_copy.init_expression.get());
  // array_size is the 2 of x[2].
  EXPECT_NE(decl.array_size.get(), decl_copy.array_size.get());
  EXPECT_NE(decl.layout.get(), decl_copy.layout.get());
  EXPECT_EQ("1", decl_copy.layout->qualifiers[0].value);
  // Links and scope tables point into the source tree.
  EXPECT_EQ(&decl, dynamic_cast<VariableReference &>(*decl_copy.init_expression).declaration);
  EXPECT_EQ(&decl, decl_copy.linked_declaration);
  EXPECT_EQ(&decl, copy->body.variables.at("x"));
  EXPECT_EQ(&strct, copy->body.types.at("S"));

  // Changing the copy leaves the source alone.
  std::string before = TreeDump::of(main);
  // Dropping the copy's last statement, renaming its declaration and clearing its else branch must
  // leave the source's dump as it was.
  copy->body.body.pop_back();
  decl_copy.name = "renamed";
  auto &cond_copy = dynamic_cast<Conditional &>(**std::next(copy->body.body.begin()));
  cond_copy.else_body.body.clear();
  EXPECT_EQ(before, TreeDump::of(main));

  RefPtr<Block> block_copy(content.clone());
  EXPECT_EQ(TreeDump::of(content), TreeDump::of(*block_copy));
  EXPECT_TRUE(first_of<StructDeclaration>(*block_copy).members.use_braces);
}

TEST(ProgramSyntaxTest, StageCopyClonesContent) {
  Stage stage(VERTEX);
  Stage prev(SHARED);
  stage.previous = &prev;
  RefPtr<Jump> jump = new Jump;
  jump->keyword = "discard";
  stage.content.body.push_back(jump);
  VariableDeclaration var;
  stage.in_variables["v"] = &var;
  stage.locations["v"] = 3;
  stage.required_version = GL::Version(1, 30);

  // Copying a stage clones its content but keeps previous, the variable tables, locations and
  // required_version as they are.
  Stage copy(stage);
  EXPECT_EQ(VERTEX, copy.type);
  EXPECT_EQ(&prev, copy.previous);
  ASSERT_EQ(1u, copy.content.body.size());
  EXPECT_NE(jump.get(), copy.content.body.front().get());
  EXPECT_EQ(&var, copy.in_variables.at("v"));
  EXPECT_EQ(3u, copy.locations.at("v"));
  EXPECT_EQ(30u, copy.required_version.minor);

  // A fresh stage has no previous stage, version 0.0 and content without braces.
  Stage fresh(FRAGMENT);
  EXPECT_EQ(nullptr, fresh.previous);
  EXPECT_EQ(0u, fresh.required_version.major);
  EXPECT_EQ(0u, fresh.required_version.minor);
  EXPECT_FALSE(fresh.content.use_braces);
}

TEST(ProgramSyntaxTest, TraversalOrder) {
  struct Case {
    const char *source;
    const char *visits;
  };
  // Recorder logs only blocks, declarations, layouts, binary expressions, jumps, literals and
  // names, so function declarations, calls, member accesses, unary and parenthesised expressions,
  // imports and precision statements add no entry of their own while their children still show. An
  // if without else still yields an empty else block. In a for loop the order is the initialiser
  // (var i, 0), the condition (binary <, i, n), the step (binary +=, i, 1), then the body.
  const Case cases[] = {
    // Layout, then initialiser, then size.
    {"layout(location=0) float a[n] = b;", "block,var a,layout,b,n"},
    {"float f(float p, int q);", "block,var p,var q,block"},
    {"void f(float p) { discard; }", "block,var p,block,discard"},
    {"void f() { if(c) break; }", "block,block,c,block,break,block"},
    {"void f() { if(c) break; else continue; }", "block,block,c,block,break,block,continue"},
    {"void f() { for(int i=0; i<n; i+=1) x; }", "block,block,var i,0,binary <,i,n,binary +=,i,1,block,x"},
    {"struct S { float a; }; uniform B { int b; };", "block,block,var a,block,var b"},
    {"layout(triangles) in;", "block,layout"},
    {"void f() { return a*b; }", "block,block,binary *,a,b"},
    {"void f() { x = g(a, b.c, -d, (e)); }", "block,block,binary =,x,a,b,d,e"},
    {"import m; precision highp float; void f() { return; }", "block,block"},
  };
  for (const Case &c : cases) {
    GL::ShaderParser parser;
    Module *m = parser.parse(c.source, "t.glsl");
    Recorder r;
    m->shared.content.visit(r);
    EXPECT_EQ(c.visits, join(r.seen)) << "source: " << c.source;
  }

  // Passthrough walks only its index: the bare vertex form logs nothing, the geometry one logs k.
  GL::ShaderParser parser;
  Module *m = parser.parse("#pragma KVT stage(vertex)\nvoid f() { passthrough; }\n"
                           "#pragma KVT stage(geometry)\nvoid g() { passthrough[k]; }",
                           "t.glsl");
  Recorder vs, gs;
  m->stages.front().content.visit(vs);
  m->stages.back().content.visit(gs);
  EXPECT_EQ("block,block", join(vs.seen));
  EXPECT_EQ("block,block,k", join(gs.seen));
}

// A visitor without an Assignment overload receives assignments through visit(BinaryExpression &),
// so only counts both nodes; once Assignment is overridden, each node reaches just its own
// overload.
TEST(ProgramSyntaxTest, AssignmentDispatch) {
  struct BinaryOnly : NodeVisitor {
    int binaries = 0;
    using NodeVisitor::visit;
    void visit(BinaryExpression &) override { ++binaries; }
  };
  struct BothKinds : BinaryOnly {
    int assignments = 0;
    using BinaryOnly::visit;
    void visit(Assignment &) override { ++assignments; }
  };

  Assignment assign;
  BinaryExpression binary;
  BinaryOnly only;
  assign.visit(only);
  binary.visit(only);
  EXPECT_EQ(2, only.binaries);

  BothKinds both;
  assign.visit(both);
  binary.visit(both);
  EXPECT_EQ(1, both.binaries);
  EXPECT_EQ(1, both.assignments);
}

TEST(ProgramSyntaxTest, LeavesVisitNothingFurther) {
  // A traversing visitor that counts every call it gets.
  struct Counter : TraversingVisitor {
    int calls = 0;
    using TraversingVisitor::visit;
    void visit(Block &b) override {
      ++calls;
      TraversingVisitor::visit(b);
    }
    void visit(Literal &) override { ++calls; }
    void visit(VariableReference &) override { ++calls; }
    void visit(Import &) override { ++calls; }
    void visit(Precision &) override { ++calls; }
    void visit(Layout &) override { ++calls; }
    void visit(Jump &) override { ++calls; }
  };
  std::vector<RefPtr<Node>> leaves = {new Literal, new VariableReference, new Import, new Precision, new Layout,
                                      new Jump};
  // Each leaf gives exactly one call, that of its own overload.
  for (RefPtr<Node> &leaf : leaves) {
    Counter c;
    leaf->visit(c);
    EXPECT_EQ(1, c.calls);
    // The default traversal of a leaf does nothing at all.
    TraversingVisitor plain;
    leaf->visit(plain);
  }

  // Absent children are skipped.
  Counter c;
  // An empty declaration, return and passthrough have no children set and must log nothing.
  VariableDeclaration var;
  var.visit(c);
  Return ret;
  ret.visit(c);
  Passthrough pass;
  pass.visit(c);
  EXPECT_EQ(0, c.calls);
}

TEST(ProgramSyntaxTest, StageNames) {
  EXPECT_STREQ("shared", get_stage_name(SHARED));
  EXPECT_STREQ("vertex", get_stage_name(VERTEX));
  EXPECT_STREQ("geometry", get_stage_name(GEOMETRY));
  EXPECT_STREQ("fragment", get_stage_name(FRAGMENT));
  // The enum's order is pinned too: shared, vertex, geometry, fragment.
  EXPECT_LT(SHARED, VERTEX);
  EXPECT_LT(VERTEX, GEOMETRY);
  EXPECT_LT(GEOMETRY, FRAGMENT);
}
