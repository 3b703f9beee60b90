/*
 * Tests the unused-variable and unused-function locators on small parsed shaders. resolved_stage
 * parses a source and runs the function resolver and then the variable resolver on the module's
 * last stage. Each test then applies a locator to that stage. The returned node set is rendered by
 * describe, one TreeDump per node, sorted and joined, and compared with an expected string. Each
 * parser is kept in the caller's scope for as long as its stage is used. The function test also
 * removes the reported nodes with NodeRemover and runs the locator again, which shows that callees
 * of removed functions are reported only on the next sweep.
 */
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/unusedfunctionlocator.h"
#include "gl/shaderlang/unusedvariablelocator.h"
#include "gl/shaderlang/variableresolver.h"

#include "treedump.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

using PC = ProgramCompiler;

// The reported nodes as their dumps, sorted and joined by " | ".
std::string describe(const std::set<Node *> &nodes) {
  std::vector<std::string> texts;
  for (Node *n : nodes)
    texts.push_back(TreeDump::of(*n));
  // Sorting makes the result independent of the pointer order in the set, so expected strings list
  // dumps alphabetically. An empty set gives "".
  std::sort(texts.begin(), texts.end());
  std::string out;
  for (const std::string &t : texts)
    out += (out.empty() ? "" : " | ") + t;
  return out;
}

Stage &resolved_stage(ShaderParser &parser, const std::string &src) {
  Module *m = parser.parse(src, "u.glsl");
  Stage &stage = m->stages.back();
  PC::apply<PC::FunctionResolver>(stage);
  PC::apply<PC::VariableResolver>(stage);
  return stage;
}

} // namespace

TEST(UnusedLocatorsTest, VariablesAndAssignments) {
  struct Case {
    const char *body;
    const char *unused;
  };
  // Each body goes inside a fragment main that can write color, and expected strings are sorted
  // dumps. For example, "float a = 1.0;" alone reports both the declaration and its initialiser
  // 1.0. With if/else, both branches overwrite a before it is read, so the initial 1.0 is
  // reported. A plain if keeps it.
  const Case cases[] = {
    {"float a = 1.0;", "1.0 | float a = 1.0;"},
    {"float a = 1.0; color = vec4(a);", ""},
    {"float a; a = 1.0; a = 2.0; color = vec4(a);", "(set= a 1.0);"},
    {"float a; a = 1.0; a = 2.0;", "(set= a 1.0); | (set= a 2.0); | float a;"},
    {"float a = 1.0; a += 2.0; color = vec4(a);", ""},
    {"float a = 1.0; a = a * 2.0; color = vec4(a);", ""},
    // Branches.
    {"float a = 1.0; if(c) a = 2.0; color = vec4(a);", ""},
    {"float a = 1.0; if(c) a = 2.0; else a = 3.0; color = vec4(a);", "1.0"},
    {"float a = 1.0; if(c) k = a; else a = 3.0; color = vec4(a);", ""},
    {"float a = 1.0; if(c) { float t = 2.0; } color = vec4(a);", "2.0 | float t = 2.0;"},
    // Loops.
    {"float a = 0.0; for(int i=0; i<4; ++i) a = a + 1.0; color = vec4(a);", ""},
    {"float a = 5.0; for(int i=0; i<4; ++i) { color = vec4(a); a = 1.0; }", ""},
    {"float a = 5.0; for(int i=0; i<4; ++i) a = 1.0; color = vec4(a);", "5.0"},
    // An index inside an assignment's target is read; an element assigned
    // through a variable index keeps its array, since the statement stays.
    {"float arr[4]; int i = 2; arr[i] = 1.0;", ""},
    {"float arr[4]; arr[1] = 1.0;", "(set= ([ arr 1]) 1.0); | float arr[4];"},
    // A write to a part of a variable keeps what was written to the rest.
    {"color = vec4(1.0); color.a = 0.5;", ""},
    {"vec4 v = vec4(1.0); v.a = 0.5; color = v;", ""},
    {"float arr[2]; arr[0] = 1.0; arr[1] = 2.0; color = vec4(arr[0]);", ""},
    {"vec4 v; v = vec4(1.0); v.a = 0.5; v = vec4(2.0); color = v;", "(set= (. v a) 0.5); | (set= v (ctor vec4 1.0));"},
    // Only whole-statement assignments can go; variables assigned elsewhere
    // stay declared.
    {"float a; float b; b = (a = 1.0); color = vec4(b);", ""},
    {"float a; f(a = 1.0);", ""},
    // A loop head cannot lose its statement: the unread counter stays, its
    // unread initialiser goes.
    {"int i; for(int k=0; i<3; ++i) { }", "0"},
    {"int i; float k; for(k=0.0; i<3; ++i) { }", ""},
  };
  // A fresh parser for each case keeps one case's module from affecting the next. The names c, k
  // and f are left undeclared in the source.
  for (const Case &c : cases) {
    ShaderParser parser;
    Stage &stage = resolved_stage(parser, std::string("#pragma KVT stage(fragment)\nout vec4 color;\nvoid main() { ") +
                                              c.body + " }");
    // The case body is streamed as the failure message, so a mismatch names its case.
    EXPECT_EQ(c.unused, describe(PC::apply<PC::UnusedVariableLocator>(stage))) << c.body;
  }
}

TEST(UnusedLocatorsTest, GlobalsAndOutputs) {
  ShaderParser parser;
  Stage &fs = resolved_stage(parser, "#pragma KVT stage(fragment)\n"
                                     "uniform float never;\n"
                                     "uniform float read;\n"
                                     "uniform Unread { float m; };\n"
                                     "uniform Read { float n; };\n"
                                     "struct S { float x; };\n"
                                     "uniform S s_unread;\n"
                                     "out vec4 color;\n"
                                     "out vec4 other;\n"
                                     "void main() { color = vec4(read * n); }\n");
  // never, the unread block Unread and the struct uniform s_unread are reported. read and the
  // member n of the instance-less Read block are used. Neither output is reported, though other is
  // never written.
  EXPECT_EQ("block uniform Unread {uniform float m;}; | uniform S s_unread; | uniform float never;",
            describe(PC::apply<PC::UnusedVariableLocator>(fs)));

  ShaderParser vparser;
  Stage &vs = resolved_stage(vparser, "#pragma KVT stage(vertex)\n"
                                      "out vec2 uv;\n"
                                      "out vec2 linked;\n"
                                      "void main() { uv = vec2(0.0); linked = vec2(1.0); gl_Position = vec4(0.0); }\n");
  // partner is a bare declaration used only as a target address for linked_declaration.
  VariableDeclaration partner;
  // std::next(begin) picks the second top-level statement, "out vec2 linked;". The reference
  // dynamic_cast throws std::bad_cast if that statement is not a VariableDeclaration.
  dynamic_cast<VariableDeclaration &>(*std::next(vs.content.body.begin())->get()).linked_declaration = &partner;
  // The expected string lists only uv, which has no linked declaration, and its assignment.
  // linked, which is written the same way, is absent.
  EXPECT_EQ("(set= uv (ctor vec2 0.0)); | out vec2 uv;", describe(PC::apply<PC::UnusedVariableLocator>(vs)));
}

TEST(UnusedLocatorsTest, ParametersAreNeverReported) {
  ShaderParser parser;
  // main's r and s are passed as the out and inout arguments, so neither is reported even though
  // main never reads them afterwards.
  Stage &stage = resolved_stage(parser, "#pragma KVT stage(fragment)\n"
                                        "out vec4 color;\n"
                                        "float f(float p, out float q, inout float r) { q = 1.0; r = 2.0; p = 3.0; "
                                        "return 2.0; }\n"
                                        "void main() { float r; float s = 0.0; color = vec4(f(1.0, r, s)); }\n");
  // Writes to output parameters reach the caller; a write to an input
  // parameter that nothing reads is dead.
  EXPECT_EQ("(set= p 3.0);", describe(PC::apply<PC::UnusedVariableLocator>(stage)));
}

TEST(UnusedLocatorsTest, Functions) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, "#pragma KVT stage(fragment)\n"
                                        "out vec4 color;\n"
                                        "float unused() { return 1.0; }\n"
                                        "float g();\n"
                                        "float h() { return 1.0; }\n"
                                        "float only_from_unused() { return 1.0; }\n"
                                        "float caller() { return only_from_unused(); }\n"
                                        "void main() { color = vec4(g() + h()); }\n"
                                        "float g() { return 2.0; }\n");
  std::set<Node *> unused = PC::apply<PC::UnusedFunctionLocator>(stage);
  // Calls link to the definition itself, so the prototype is unused.
  EXPECT_EQ("float caller() {return (call only_from_unused);} | float g(); | float unused() {return 1.0;}",
            describe(unused));

  // The next sweep, after the callers are gone, finds their callees.
  PC::apply<PC::NodeRemover>(stage, unused);
  EXPECT_EQ("float only_from_unused() {return 1.0;}", describe(PC::apply<PC::UnusedFunctionLocator>(stage)));

  ShaderParser empty_main;
  Stage &s2 = resolved_stage(empty_main, "#pragma KVT stage(vertex)\nvoid main() { }\n");
  // The expected string lists main itself in a vertex stage whose main has an empty body.
  EXPECT_EQ("void main() {}", describe(PC::apply<PC::UnusedFunctionLocator>(s2)));
}
