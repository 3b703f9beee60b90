/*
 * Checks the compiler's tree-walking helpers on parsed or hand-built stages: a BlockModifier that
 * queues statements before the visited node and can drop it, a Visitor's tracking of the stage it
 * runs on, a NodeGatherer collecting nodes of one class, and a NodeRemover that deletes chosen
 * nodes and clears the stage's links and tables that point at them. Results are compared as
 * TreeDump::of text, where an assignment prints as (set= x 1).
 */
#include "gl/shaderlang/programcompiler.h"
#include "gl/shaderlang/shaderparser.h"

#include "treedump.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

Stage &parse_stage(ShaderParser &parser, const std::string &src) {
  Module *m = parser.parse(src, "p.glsl");
  return m->stages.empty() ? m->shared : m->stages.back();
}

// Replaces every "discard" by "x = 1; return;", removes every "break" and
// puts a "continue" in front of every "return" it meets.
class JumpRewriter : public ProgramCompiler::BlockModifier {
public:
  // Counts every Jump visited, whatever its keyword; get_result hands the count back through
  // apply.
  int visited_jumps = 0;
  using BlockModifier::visit;
  // Nodes queued in insert_nodes go before the visited statement and remove_node drops that
  // statement, so a discard becomes the assignment x = 1 followed by a continue, a break vanishes,
  // and a continue is counted but left alone.
  void visit(Jump &jump) override {
    ++visited_jumps;
    if (jump.keyword == "discard") {
      RefPtr<ExpressionStatement> assign = new ExpressionStatement;
      RefPtr<Assignment> a = new Assignment;
      RefPtr<VariableReference> x = new VariableReference;
      x->name = "x";
      RefPtr<Literal> one = new Literal;
      one->token = "1";
      a->left = x;
      a->oper = "=";
      a->right = one;
      assign->expression = a;
      insert_nodes.push_back(assign);
      RefPtr<Jump> cont = new Jump;
      cont->keyword = "continue";
      insert_nodes.push_back(cont);
      remove_node = true;
    } else if (jump.keyword == "break") {
      remove_node = true;
    }
  }
  // remove_node stays false here, so the return is kept with a continue placed before it.
  void visit(Return &) override {
    RefPtr<Jump> cont = new Jump;
    cont->keyword = "continue";
    insert_nodes.push_back(cont);
  }
  int get_result() const { return visited_jumps; }
};

// Notes the stage it runs on and fails on demand.
class StageSpy : public ProgramCompiler::Visitor {
public:
  Stage *seen = nullptr;
  bool fail = false;
  using Visitor::visit;
  // seen is stored before the throw, so after a failed apply the test can still tell which stage
  // was live.
  void visit(Block &block) override {
    seen = stage;
    if (fail)
      throw std::runtime_error("stop");
    Visitor::visit(block);
  }
  Stage *current() const { return stage; }
};

} // namespace

TEST(ProgramCompilerTest, BlockModifierInsertsReplacesAndRemoves) {
  ShaderParser parser;
  Stage &stage = parse_stage(parser, "void f() { discard; a; break; if(c) { break; discard; } return; }");
  // Two discards and two breaks give 4; the return goes to visit(Return &) and is not counted.
  int jumps = ProgramCompiler::apply<JumpRewriter>(stage);
  // The inserted "continue" statements are not visited.
  EXPECT_EQ(4, jumps);
  // Trace: each discard turns into (set= x 1); continue;, a stays, both breaks vanish, and the
  // return keeps a continue in front.
  EXPECT_EQ("void f() {(set= x 1); continue; a; if(c) {(set= x 1); continue;} continue; return;}",
            TreeDump::of(stage.content));
}

// apply must set the stage for the walk and reset it to null afterwards.
TEST(ProgramCompilerTest, VisitorApplyTracksTheStage) {
  Stage outer(VERTEX), inner(FRAGMENT);
  StageSpy spy;
  spy.apply(outer);
  EXPECT_EQ(&outer, spy.seen);
  EXPECT_EQ(nullptr, spy.current());

  spy.fail = true;
  // With fail set the visit throws after noting the stage; apply must still leave the stage
  // pointer null once the exception has passed.
  EXPECT_THROW(spy.apply(inner), std::runtime_error);
  EXPECT_EQ(&inner, spy.seen);
  EXPECT_EQ(nullptr, spy.current());
}

TEST(ProgramCompilerTest, NodeGathererFindsImportsAtAnyDepth) {
  Stage stage(SHARED);
  auto make_import = [](const char *name) {
    RefPtr<Import> i = new Import;
    i->module = name;
    return i;
  };
  // One import at top level, one in the else branch of a conditional inside a function body, one
  // after the function; the gatherer must return them in that traversal order.
  RefPtr<Import> first = make_import("a");
  RefPtr<FunctionDeclaration> func = new FunctionDeclaration;
  RefPtr<Conditional> cond = new Conditional;
  cond->condition = new VariableReference;
  RefPtr<Import> nested = make_import("b");
  cond->else_body.body.push_back(nested);
  func->body.body.push_back(cond);
  RefPtr<Import> last = make_import("c");
  stage.content.body.push_back(first);
  stage.content.body.push_back(func);
  stage.content.body.push_back(last);

  std::vector<Import *> found = ProgramCompiler::apply<ProgramCompiler::NodeGatherer<Import>>(stage);
  ASSERT_EQ(3u, found.size());
  EXPECT_EQ(first.get(), found[0]);
  EXPECT_EQ(nested.get(), found[1]);
  EXPECT_EQ(last.get(), found[2]);
}

TEST(ProgramCompilerTest, NodeRemover) {
  const char *src = "#pragma KVT stage(vertex)\n"
                    "out vec3 n;\n"
                    "out vec2 uv = vec2(0.0);\n"
                    "float k = 2.0;\n"
                    "void f() { float t = 1.0; if(a) { float u; t = u; } }\n";
  ShaderParser parser;
  Stage &stage = parse_stage(parser, src);
  std::string unchanged = TreeDump::of(stage.content);

  ProgramCompiler::apply<ProgramCompiler::NodeRemover>(stage, std::set<Node *>());
  EXPECT_EQ(unchanged, TreeDump::of(stage.content));

  auto it = stage.content.body.begin();
  auto *n = dynamic_cast<VariableDeclaration *>((it++)->get());
  auto *uv = dynamic_cast<VariableDeclaration *>((it++)->get());
  auto *k = dynamic_cast<VariableDeclaration *>((it++)->get());
  auto *f = dynamic_cast<FunctionDeclaration *>((it++)->get());
  ASSERT_TRUE(n && uv && k && f);
  auto *cond = dynamic_cast<Conditional *>(std::next(f->body.body.begin())->get());
  ASSERT_TRUE(cond);
  Node *u = cond->body.body.front().get();

  // The partner in the next stage and the tables of this one.
  VariableDeclaration partner;
  // n is linked both ways to a declaration outside the tree and entered in the out, in and
  // location tables, so the removal can be checked to undo each of them.
  n->linked_declaration = &partner;
  partner.linked_declaration = n;
  stage.out_variables["n"] = n;
  stage.out_variables["uv"] = uv;
  stage.locations["n"] = 2;
  stage.in_variables["n"] = n;

  // Doomed are a whole declaration, only the initialiser of uv and the local u: uv stays as a bare
  // out vec2 uv, and t = u survives though u's declaration is gone.
  std::set<Node *> doomed = {n, uv->init_expression.get(), u};
  ProgramCompiler::apply<ProgramCompiler::NodeRemover>(stage, doomed);
  EXPECT_EQ("out vec2 uv; float k = 2.0; void f() {float t = 1.0; if(a) {(set= t u);}}",
            TreeDump::of(stage.content));
  EXPECT_EQ(nullptr, partner.linked_declaration);
  EXPECT_EQ(0u, stage.out_variables.count("n"));
  EXPECT_EQ(1u, stage.out_variables.count("uv"));
  EXPECT_EQ(0u, stage.in_variables.count("n"));
  EXPECT_EQ(0u, stage.locations.count("n"));
  EXPECT_FALSE(uv->init_expression);
}

TEST(ProgramCompilerTest, NodeRemoverKeepsEntriesOfShadowedVariables) {
  ShaderParser parser;
  Stage &stage = parse_stage(parser, "#pragma KVT stage(fragment)\n"
                                     "out vec4 color;\n"
                                     "void main() { vec4 color = vec4(1.0); }\n");
  auto *global = dynamic_cast<VariableDeclaration *>(stage.content.body.front().get());
  auto *main = dynamic_cast<FunctionDeclaration *>(stage.content.body.back().get());
  ASSERT_TRUE(global && main);
  stage.out_variables["color"] = global;
  stage.locations["color"] = 0;

  // The local color has the same name as the global output; removing it must leave the name-keyed
  // entries that point at the global untouched.
  std::set<Node *> doomed = {main->body.body.front().get()};
  ProgramCompiler::apply<ProgramCompiler::NodeRemover>(stage, doomed);
  EXPECT_EQ("out vec4 color; void main() {}", TreeDump::of(stage.content));
  EXPECT_EQ(global, stage.out_variables.at("color"));
  EXPECT_EQ(0u, stage.locations.at("color"));
}
