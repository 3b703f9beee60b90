/*
 * Checks the passes that resolve a parsed stage: DeclarationCombiner merges repeated top-level
 * declarations, FunctionResolver links calls and prototypes to definitions, DeclarationReorderer
 * moves types, variables and callees ahead of their users, and VariableResolver links references,
 * assignment targets, struct members and builtins to declarations. Each test parses a source,
 * applies passes through ProgramCompiler::apply and reads the tree back: outline names the
 * top-level statements in order, nth picks one by position, and gather collects every node of a
 * class in traversal order.
 */
#include "gl/shaderlang/declarationcombiner.h"
#include "gl/shaderlang/declarationreorderer.h"
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/variableresolver.h"

#include "treedump.h"

#include <gtest/gtest.h>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

using PC = ProgramCompiler;

// The stage that the source ends in (the shared section without pragmas).
Stage &last_stage(ShaderParser &parser, const std::string &src) {
  Module *m = parser.parse(src, "r.glsl");
  return m->stages.empty() ? m->shared : m->stages.back();
}

// The top-level statements by name: "struct S", variables and interface
// blocks by name, functions by name with "()" and "proto" for prototypes.
std::string outline(const Block &block) {
  // For example a struct S, a uniform tint, a prototype and a definition of g give struct S tint g
  // proto g(); a statement of any other class, such as a precision statement, appears as its full
  // dump.
  std::string out;
  for (const RefPtr<Node> &n : block.body) {
    std::string item;
    if (auto *s = dynamic_cast<StructDeclaration *>(n.get()))
      item = "struct " + s->name;
    else if (auto *v = dynamic_cast<VariableDeclaration *>(n.get()))
      item = v->name;
    else if (auto *b = dynamic_cast<InterfaceBlock *>(n.get()))
      item = "block " + b->name;
    else if (auto *f = dynamic_cast<FunctionDeclaration *>(n.get()))
      item = f->name + (f->definition == f ? "()" : " proto");
    else
      item = TreeDump::of(*n);
    out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

// Returns null when the statement at index is of another class; index must lie inside the body.
template <typename T>
T *nth(Block &block, unsigned index) {
  auto i = block.body.begin();
  std::advance(i, index);
  return dynamic_cast<T *>(i->get());
}

// Every node of a class in traversal order.
template <typename T>
std::vector<T *> gather(Block &block) {
  struct Gatherer : TraversingVisitor {
    std::vector<T *> found;
    using TraversingVisitor::visit;
    // Recording before descending puts an outer node ahead of those nested in it, so o.in_.v.y
    // comes before o.in_.v.
    void visit(T &n) override {
      found.push_back(&n);
      TraversingVisitor::visit(n);
    }
  } g;
  block.visit(g);
  return g.found;
}

} // namespace

TEST(ResolversTest, CombinerMergesRepeatedDeclarations) {
  ShaderParser parser;
  // Every top-level name appears twice, and main declares a local twice.
  Stage &stage = last_stage(parser, "const bool use_fog = false;\n"
                                    "float f() { return 1.0; }\n"
                                    "float g();\n"
                                    "uniform vec3 tint;\n"
                                    "const bool use_fog = true;\n"
                                    "float f() { return 2.0; }\n"
                                    "float g() { return 3.0; }\n"
                                    "int tint;\n"
                                    "void main() { float use_fog = 1.0; float use_fog = 2.0; }\n");
  PC::apply<PC::DeclarationCombiner>(stage);
  // Trace: of nine statements, the second use_fog and the int tint fold into the first ones; the
  // first f loses its body and becomes a prototype; the definitions of f and g keep the later
  // positions, leaving seven.
  EXPECT_EQ("use_fog f proto g proto tint f() g() main()", outline(stage.content));

  auto *fog = nth<VariableDeclaration>(stage.content, 0);
  // The kept use_fog takes the later initialiser true.
  EXPECT_EQ("const bool use_fog = true;", TreeDump::of(*fog));
  // Only type and initialiser come from the later declaration.
  EXPECT_EQ("uniform int tint;", TreeDump::of(*nth<VariableDeclaration>(stage.content, 3)));

  // The emptied first f and the g prototype both point at the later definitions, which point at
  // themselves.
  auto *first_f = nth<FunctionDeclaration>(stage.content, 1);
  auto *second_f = nth<FunctionDeclaration>(stage.content, 4);
  EXPECT_TRUE(first_f->body.body.empty());
  EXPECT_EQ(second_f, first_f->definition);
  EXPECT_EQ(second_f, second_f->definition);
  EXPECT_EQ(nth<FunctionDeclaration>(stage.content, 5), nth<FunctionDeclaration>(stage.content, 2)->definition);

  // Function bodies are not examined.
  EXPECT_EQ(2u, nth<FunctionDeclaration>(stage.content, 6)->body.body.size());
}

TEST(ResolversTest, ReordererMovesDeclarations) {
  struct Case {
    const char *source;
    const char *order;
  };
  // Each outline is the order after FunctionResolver has linked the calls and the reorderer has
  // run. Trace of the second prototype case: main calls g and g calls h, so the definitions come
  // out as h(), g(), main(), behind the two prototypes that stay in front; a precision statement
  // keeps its place ahead of the interface block.
  const Case cases[] = {
    {"void f() { } struct S { float a; };", "struct S f()"},
    {"float x; void f() { } struct S { float a; };", "struct S x f()"},
    // Structs go in front of every variable, so a later variable may
    // have one as its type.
    {"void f() { } uniform vec3 c; struct S { float a; }; float k;", "struct S c k f()"},
    // Functions placed after moved declarations stay behind them.
    {"float h() { return 1.0; } uniform vec4 tint; void main() { x = tint*h(); }", "tint h() main()"},
    {"void f() { } float k; void g() { } float m; void main() { f(); g(); }", "k m f() g() main()"},
    {"precision highp float; void f() { } uniform B { float b; };", "precision highp float; block B f()"},
    // Calls link to definitions that come later through prototypes.
    {"void g(); void main() { g(); } void g() { }", "g proto g() main()"},
    {"void g(); void h(); void main() { g(); } void g() { h(); } void h() { }", "g proto h proto h() g() main()"},
    // Mutually recursive functions keep their order, and the walk ends.
    {"void b(); void a() { b(); } void b() { a(); }", "b proto a() b()"},
    {"void b(); void a() { b(); } void b() { a(); } void m() { } void c() { }", "b proto m() c() a() b()"},
    // A call among another call's arguments needs its callee first too.
    {"float q(); void h(float v); float g(); void main() { h(g()); } float g() { return q(); } "
     "void h(float v) { } float q() { return 1.0; }",
     "q proto h proto g proto h() q() g() main()"},
    {"void g(); void main() { if(c) { for(int i=0; i<2; ++i) g(); } } void g() { }", "g proto g() main()"},
    // A function defined after its caller, without a prototype, moves up.
    {"void main() { g(); } void g() { }", "g() main()"},
    // Overloads are apart; a call that the argument count doesn't settle
    // needs every overload of its name.
    {"void main() { f(1.0); f(a, b); } float f(float a, float b) { } float f(float a) { }",
     "f() f() main()"},
    {"void main() { f(x); } float f(vec2 a) { } float f(float a) { }", "f() f() main()"},
  };
  for (const Case &c : cases) {
    ShaderParser parser;
    Stage &stage = last_stage(parser, c.source);
    PC::apply<PC::FunctionResolver>(stage);
    PC::apply<PC::DeclarationReorderer>(stage);
    EXPECT_EQ(c.order, outline(stage.content)) << "source: " << c.source;
  }
}

TEST(ResolversTest, FunctionResolverLinksCallsAndPrototypes) {
  ShaderParser parser;
  Stage &stage = last_stage(parser, "float g(float x);\n"
                                    "float f() { return g(1.0) + sin(0.5); }\n"
                                    "float g(float x) { return x; }\n"
                                    "float g(float x);\n"
                                    "void main() { f(); g(h(2.0)); }\n");
  PC::apply<PC::FunctionResolver>(stage);
  auto *proto = nth<FunctionDeclaration>(stage.content, 0);
  auto *f = nth<FunctionDeclaration>(stage.content, 1);
  auto *def = nth<FunctionDeclaration>(stage.content, 2);
  auto *late_proto = nth<FunctionDeclaration>(stage.content, 3);
  auto *main = nth<FunctionDeclaration>(stage.content, 4);

  // The calls in traversal order are g(1.0), sin(0.5), f(), g(h(2.0)) and h(2.0); the outer call
  // is gathered before its argument.
  std::vector<FunctionCall *> calls = gather<FunctionCall>(stage.content);
  ASSERT_EQ(5u, calls.size());
  EXPECT_EQ(def, calls[0]->declaration); // g, before its definition
  EXPECT_EQ(nullptr, calls[1]->declaration); // sin, a builtin
  EXPECT_EQ(f, calls[2]->declaration);
  EXPECT_EQ(def, calls[3]->declaration);
  EXPECT_EQ(nullptr, calls[4]->declaration); // h, never declared
  // Both prototypes, including the one after the definition, point at it.
  EXPECT_EQ(def, proto->definition);
  EXPECT_EQ(def, late_proto->definition);
  EXPECT_EQ(main, main->definition);
}

TEST(ResolversTest, VariableResolverAssignments) {
  struct Case {
    const char *statement;
    bool self_referencing;
    const char *target;
  };
  // A target is set only when the left side reaches a single declared variable: a plain name, an
  // element with a literal index or a struct member; arr[i] with a variable index and an
  // undeclared name leave it empty. self_referencing is set for compound operators and whenever
  // the right side reads the target, also through a call argument or another element of the same
  // array.
  const Case cases[] = {
    {"a = b;", false, "a"},
    {"a = a + b;", true, "a"},
    {"a += b;", true, "a"},
    {"a *= 2.0;", true, "a"},
    {"arr[i] = b;", false, ""},
    {"arr[1] = b;", false, "arr"},
    {"arr[1] = arr[0];", true, "arr"},
    {"s.m = b;", false, "s"},
    {"unknown = b;", false, ""},
    {"a = f(a);", true, "a"},
  };
  for (const Case &c : cases) {
    ShaderParser parser;
    // Every name used is declared before the statement except unknown, so only the assignment
    // differs between cases.
    Stage &stage = last_stage(parser, "struct S { float m; };\n"
                                      "void main() { float a; float b; float arr[2]; int i; S s; " +
                                          std::string(c.statement) + " }");
    PC::apply<PC::VariableResolver>(stage);
    std::vector<Assignment *> assigns = gather<Assignment>(stage.content);
    ASSERT_EQ(1u, assigns.size()) << c.statement;
    EXPECT_EQ(c.self_referencing, assigns[0]->self_referencing) << c.statement;
    const VariableDeclaration *target = assigns[0]->target_declaration;
    EXPECT_EQ(c.target, target ? target->name : std::string()) << c.statement;
  }
}

TEST(ResolversTest, VariableResolverScopesAndMembers) {
  ShaderParser parser;
  Stage &stage = last_stage(parser, "uniform Transform { mat4 projection_matrix; out vec4 q; };\n"
                                    "struct Inner { vec3 v; };\n"
                                    "struct Outer { Inner in_; float w; };\n"
                                    "uniform Outer o;\n"
                                    "float x = 1.0;\n"
                                    "void main() {\n"
                                    "  float x = x;\n"
                                    "  if(c) { vec4 x; x = projection_matrix * x; }\n"
                                    "  gl = o.in_.v.y + o.w + o.nothing.v;\n"
                                    "}\n");
  PC::apply<PC::VariableResolver>(stage);
  Block &content = stage.content;

  // Interface block members enter the enclosing scope; each takes its block's qualifier unless it
  // has its own, as out q shows.
  auto *transform = nth<InterfaceBlock>(content, 0);
  auto *proj = nth<VariableDeclaration>(transform->members, 0);
  EXPECT_EQ("uniform", proj->interface);
  EXPECT_EQ("out", nth<VariableDeclaration>(transform->members, 1)->interface);
  EXPECT_EQ(proj, content.variables.at("projection_matrix"));
  EXPECT_EQ(proj, transform->members.variables.at("projection_matrix"));

  auto *inner = nth<StructDeclaration>(content, 1);
  auto *outer = nth<StructDeclaration>(content, 2);
  auto *o = nth<VariableDeclaration>(content, 3);
  auto *global_x = nth<VariableDeclaration>(content, 4);
  EXPECT_EQ(inner, content.types.at("Inner"));
  EXPECT_EQ(outer, o->type_declaration);
  EXPECT_EQ(inner, nth<VariableDeclaration>(outer->members, 0)->type_declaration);
  EXPECT_EQ(global_x, content.variables.at("x"));

  auto *main = nth<FunctionDeclaration>(content, 5);
  auto *local_x = nth<VariableDeclaration>(main->body, 0);
  // The initialiser sees the outer variable of the same name.
  EXPECT_EQ(global_x, static_cast<VariableReference &>(*local_x->init_expression).declaration);
  EXPECT_EQ(local_x, main->body.variables.at("x"));

  auto *cond = nth<Conditional>(main->body, 1);
  auto *inner_x = nth<VariableDeclaration>(cond->body, 0);
  // Inside the conditional the new vec4 x shadows both outer ones, and projection_matrix resolves
  // to the block member.
  std::vector<VariableReference *> refs = gather<VariableReference>(cond->body);
  ASSERT_EQ(3u, refs.size());
  for (VariableReference *r : refs)
    EXPECT_EQ(r->name == "x" ? static_cast<VariableDeclaration *>(inner_x) : proj, r->declaration) << r->name;
  auto *assign = gather<Assignment>(cond->body).at(0);
  EXPECT_EQ(inner_x, assign->target_declaration);
  EXPECT_TRUE(assign->self_referencing);

  std::vector<MemberAccess *> members = gather<MemberAccess>(main->body);
  // o.in_.v.y, o.in_.v, o.in_, o.w, o.nothing.v, o.nothing
  ASSERT_EQ(6u, members.size());
  EXPECT_EQ(nullptr, members[0]->declaration); // y: vec3 is no struct
  EXPECT_EQ(nth<VariableDeclaration>(inner->members, 0), members[1]->declaration);
  EXPECT_EQ(nth<VariableDeclaration>(outer->members, 0), members[2]->declaration);
  EXPECT_EQ(nth<VariableDeclaration>(outer->members, 1), members[3]->declaration);
  // nothing is no member of Outer, so neither o.nothing nor o.nothing.v gets a declaration.
  EXPECT_EQ(nullptr, members[4]->declaration);
  EXPECT_EQ(nullptr, members[5]->declaration);
}

TEST(ResolversTest, ParametersStayInsideTheirFunction) {
  // Each reference to x, in source order, with the declaration it must mean:
  // the global outside any function taking an x, the parameter of the
  // function being resolved inside it.
  ShaderParser parser;
  Stage &stage = last_stage(parser, "struct S { float v; };\n"
                                    "float x = 1.0;\n"
                                    "float before(float x);\n"
                                    "float f(float x) { return x; }\n"
                                    "float g() { return x; }\n"
                                    "float h(in S x, out float y) { y = x.v; return y; }\n"
                                    "float y;\n"
                                    "void main() { float z = x + y; y = f(x) + g() + h(x, z) + before(x); }\n");
  PC::apply<PC::VariableResolver>(stage);
  Block &content = stage.content;

  auto *strct = nth<StructDeclaration>(content, 0);
  auto *global_x = nth<VariableDeclaration>(content, 1);
  auto *before = nth<FunctionDeclaration>(content, 2);
  auto *f = nth<FunctionDeclaration>(content, 3);
  auto *g = nth<FunctionDeclaration>(content, 4);
  auto *h = nth<FunctionDeclaration>(content, 5);
  auto *global_y = nth<VariableDeclaration>(content, 6);
  auto *main = nth<FunctionDeclaration>(content, 7);

  EXPECT_EQ(global_x, content.variables.at("x"));
  EXPECT_EQ(global_y, content.variables.at("y"));
  // A prototype's body scope still holds its parameter though the body is empty; g takes no x, so
  // its scope has none.
  EXPECT_EQ(before->parameters[0].get(), before->body.variables.at("x"));
  EXPECT_EQ(f->parameters[0].get(), f->body.variables.at("x"));
  EXPECT_EQ(0u, g->body.variables.count("x"));
  // The struct type of a parameter is resolved as for any declaration.
  EXPECT_EQ(strct, h->parameters[0]->type_declaration);

  struct Expected {
    const char *where;
    FunctionDeclaration *func;
    std::vector<VariableDeclaration *> decls;
  };
  // In h, y = x.v; return y; gives the out parameter, the struct parameter, then the out parameter
  // again. In main, float z = x + y gives global x and y, then y = f(x) + g() + h(x, z) +
  // before(x) gives y, x, x, the local z and x, all global except z.
  const Expected expected[] = {
    {"f", f, {f->parameters[0].get()}},
    {"g", g, {global_x}},
    {"h", h, {h->parameters[1].get(), h->parameters[0].get(), h->parameters[1].get()}},
    {"main",
     main,
     {global_x, global_y, global_y, global_x, global_x, nth<VariableDeclaration>(main->body, 0), global_x}},
  };
  for (const Expected &e : expected) {
    std::vector<VariableReference *> refs = gather<VariableReference>(e.func->body);
    ASSERT_EQ(e.decls.size(), refs.size()) << e.where;
    for (size_t i = 0; i < refs.size(); ++i)
      EXPECT_EQ(e.decls[i], refs[i]->declaration) << e.where << ", reference " << i << " (" << refs[i]->name << ")";
  }
  // The member behind the struct-typed parameter is found through it.
  EXPECT_EQ(nth<VariableDeclaration>(strct->members, 0), gather<MemberAccess>(h->body).at(0)->declaration);
  // A write to an output parameter targets the parameter, not the global.
  EXPECT_EQ(h->parameters[1].get(), gather<Assignment>(h->body).at(0)->target_declaration);
  // main's write to y targets the global, as no parameter y is in its scope.
  EXPECT_EQ(global_y, gather<Assignment>(main->body).at(0)->target_declaration);

  // Resolving again (as the driver does after generating interfaces) gives
  // the same links.
  PC::apply<PC::VariableResolver>(stage);
  EXPECT_EQ(global_x, gather<VariableReference>(g->body).at(0)->declaration);
  EXPECT_EQ(f->parameters[0].get(), gather<VariableReference>(f->body).at(0)->declaration);
}

TEST(ResolversTest, Builtins) {
  // get_builtins gives builtins only for the vertex and geometry stages; the vertex one is the
  // first stage of the whole builtins module.
  EXPECT_EQ(nullptr, PC::get_builtins(SHARED));
  EXPECT_EQ(nullptr, PC::get_builtins(FRAGMENT));
  Stage *vs = PC::get_builtins(VERTEX);
  Stage *gs = PC::get_builtins(GEOMETRY);
  ASSERT_NE(nullptr, vs);
  ASSERT_NE(nullptr, gs);
  EXPECT_EQ(&PC::get_builtins().stages.front(), vs);
  // The vertex builtins are one out block gl_PerVertex, and gl_ClipDistance has no array size,
  // dumped as <null>.
  EXPECT_EQ("block out gl_PerVertex {out vec4 gl_Position; out float gl_ClipDistance[<null>];};",
            TreeDump::of(vs->content));
  // Each builtin variable in the scope table is linked to itself.
  EXPECT_EQ("gl_ClipDistance gl_Position", [&] {
    std::string names;
    for (auto &v : vs->content.variables) {
      names += (names.empty() ? "" : " ") + v.first;
      EXPECT_EQ(v.second, v.second->linked_declaration);
    }
    return names;
  }());
  // Later blocks of the geometry stage shadow the earlier ones by name.
  ASSERT_EQ(2u, gs->content.body.size());
  // The geometry stage holds the gl_in block first and another block second; the table's
  // gl_Position is the second block's member.
  auto *gs_out = nth<InterfaceBlock>(gs->content, 1);
  EXPECT_EQ(nth<VariableDeclaration>(gs_out->members, 0), gs->content.variables.at("gl_Position"));
  EXPECT_EQ("gl_in", nth<InterfaceBlock>(gs->content, 0)->instance_name);

  // A vertex stage finds the builtins as its outermost scope; a fragment
  // stage has none.
  ShaderParser parser;
  // The same assignment is resolved in a vertex and in a fragment stage.
  Module *m = parser.parse("#pragma KVT stage(vertex)\nvoid main() { gl_Position = vec4(0.0); }\n"
                           "#pragma KVT stage(fragment)\nvoid main() { gl_Position = vec4(0.0); }\n",
                           "b.glsl");
  for (Stage &s : m->stages) {
    PC::apply<PC::VariableResolver>(s);
    std::vector<Assignment *> assigns = gather<Assignment>(s.content);
    ASSERT_EQ(1u, assigns.size());
    EXPECT_EQ(s.type == VERTEX ? vs->content.variables.at("gl_Position") : nullptr, assigns[0]->target_declaration);
  }
}

TEST(ResolversTest, NestedAssignmentsKeepTheirOwnTargets) {
  // Each assignment gets the target of its own left side, and self only for reads of that target
  // on its own right side: in a = (b = a) the inner a counts for the outer assignment, while in a
  // = (b = b) the read of b belongs to the inner one, not to a.
  struct Case {
    const char *statement;
    const char *targets;
  };
  // Each assignment in traversal order: its target and "self" when it reads
  // the target.
  const Case cases[] = {
    {"a = b = c;", "a b"},
    {"a = (b = 1.0);", "a b"},
    {"a = a + (b = 1.0);", "a(self) b"},
    {"a = (b = a);", "a(self) b"},
    {"a = (b = b);", "a b(self)"},
    {"a = b; c = a;", "a c"},
  };
  for (const Case &c : cases) {
    ShaderParser parser;
    Stage &stage = last_stage(parser, "void main() { float a; float b; float c; " + std::string(c.statement) + " }");
    PC::apply<PC::VariableResolver>(stage);
    std::string targets;
    for (Assignment *a : gather<Assignment>(stage.content)) {
      // ? stands for an assignment without a target.
      targets += (targets.empty() ? "" : " ") +
                 (a->target_declaration ? a->target_declaration->name : std::string("?")) +
                 (a->self_referencing ? "(self)" : "");
    }
    EXPECT_EQ(c.targets, targets) << c.statement;
  }
}
