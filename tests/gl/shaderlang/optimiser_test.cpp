/*
 * Runs the optimiser passes on small fragment stages and checks what they leave behind: the
 * expression evaluator, constant-condition elimination, the search for inlineable functions and
 * the inliner. Every helper parses the source and resolves functions, then variables, before any
 * pass runs, so the passes see names already bound to their declarations. Most checks compare a
 * tree dump of the last function's body with an expected string. The inliner always gets the set
 * that the locator returned for the same stage.
 */
#include "gl/shaderlang/constantconditioneliminator.h"
#include "gl/shaderlang/expressionevaluator.h"
#include "gl/shaderlang/formatter.h"
#include "gl/shaderlang/functioninliner.h"
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/inlineablefunctionlocator.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/variableresolver.h"

#include "core/except.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

using PC = ProgramCompiler;

Stage &resolved_stage(ShaderParser &parser, const std::string &src) {
  Module *m = parser.parse("#pragma KVT stage(fragment)\n" + src, "o.glsl");
  Stage &stage = m->stages.back();
  // Function resolution runs before variable resolution, and both run before any optimiser pass.
  PC::apply<PC::FunctionResolver>(stage);
  PC::apply<PC::VariableResolver>(stage);
  return stage;
}

// The body of the last function of the stage, as a tree dump.
std::string last_body(Stage &stage) {
  // Walking backwards makes the last function in the source the one dumped; that is "main" in most
  // cases, or "f" when "f" is the only function.
  for (auto i = stage.content.body.rbegin(); i != stage.content.body.rend(); ++i)
    if (auto *f = dynamic_cast<FunctionDeclaration *>(i->get()))
      return TreeDump::of(f->body);
  // Never equals a real dump, so a source without any function fails its comparison instead of
  // matching.
  return "<no function>";
}

std::string eliminate(const std::string &src) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, src);
  // Runs once, so each case shows one run's work; a nested branch is left for a later run.
  PC::apply<PC::ConstantConditionEliminator>(stage);
  return last_body(stage);
}

std::string inline_calls(const std::string &src) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, src);
  // The locator's set is the inliner's only input, so a function the locator leaves out is never
  // inlined.
  std::set<FunctionDeclaration *> inlineable = PC::apply<PC::InlineableFunctionLocator>(stage);
  PC::apply<PC::FunctionInliner>(stage, inlineable);
  return last_body(stage);
}

// The value of the initialiser of the last top-level variable, "none" when it
// has none.
std::string evaluate(const std::string &src, bool with_table, bool const_only) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, src);
  VariableDeclaration *var = nullptr;
  PC::ExpressionEvaluator::ValueMap values;
  // Every top-level variable is mapped to its own initialiser, and var ends on the last one. For
  // "float k = 2.0; float r = k > 1.0;" the table holds k and r, and r's initialiser is evaluated.
  for (const RefPtr<Node> &n : stage.content.body)
    if (auto *v = dynamic_cast<VariableDeclaration *>(n.get())) {
      var = v;
      values[v] = v->init_expression.get();
    }
  // The table is passed only when with_table is set; without it the evaluator reads declarations
  // itself, and const_only limits it to const ones.
  PC::ExpressionEvaluator eval(with_table ? &values : nullptr, const_only);
  var->init_expression->visit(eval);
  if (!eval.is_result_valid())
    return "none";
  // Only the results 0 and 1 are told apart; any other valid number prints as "other".
  return eval.get_result() == 0.0f ? "0" : eval.get_result() == 1.0f ? "1" : "other";
}

} // namespace

TEST(OptimiserTest, EvaluatorOperators) {
  struct Case {
    const char *expression;
    const char *value;
  };
  // Nonzero operands count as true, so "0.5 && 2.0" is 1 and "!2.0" is 0, and "1 != 1.0" compares
  // int and float as values. Arithmetic, negation, calls, member access and uniforms have no value
  // here, and a single such operand spoils a whole "&&".
  const Case cases[] = {
    {"true", "1"}, {"false", "0"}, {"(1.0 < 2.0)", "1"}, {"2.0 <= 2.0", "1"}, {"1.5 > 2.0", "0"},
    {"2.0 >= 2.5", "0"}, {"1.0 == 1.0", "1"}, {"1 != 1.0", "0"}, {"!(1.0 == 2.0)", "1"}, {"!2.0", "0"},
    {"true && false", "0"}, {"true || false", "1"}, {"0.5 && 2.0", "1"}, {"1e1 > 9.0", "1"},
    // Only comparisons and logic combine values.
    {"1.0 + 2.0 > 0.0", "none"}, {"-1.0 < 0.0", "none"}, {"f() > 0.0", "none"}, {"v.x > 0.0", "none"},
    {"u > 0.0", "none"}, {"1.0 < 2.0 && f()", "none"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.value, evaluate(std::string("float r = ") + c.expression + ";", false, false)) << c.expression;
}

TEST(OptimiserTest, EvaluatorVariables) {
  struct Case {
    const char *source;
    bool with_table;
    bool const_only;
    const char *value;
  };
  // A const variable has a value in every mode. A plain one has a value only when const_only is
  // off, through its initialiser or a table entry. Uninitialised, uniform and undeclared names
  // have none. The last case chains two consts: b is !a, so "b || a" is 1.
  const Case cases[] = {
    {"const float k = 2.0; float r = k > 1.0;", false, false, "1"},
    {"const float k = 2.0; float r = k > 1.0;", false, true, "1"},
    {"float k = 2.0; float r = k > 1.0;", false, false, "1"},
    {"float k = 2.0; float r = k > 1.0;", false, true, "none"},
    {"float k = 2.0; float r = k > 1.0;", true, false, "1"},
    {"float k; float r = k > 1.0;", true, false, "none"},
    {"uniform float k; float r = k > 1.0;", false, false, "none"},
    {"float r = k > 1.0;", false, false, "none"},
    {"const bool a = true; const bool b = !a; float r = b || a;", true, false, "1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.value, evaluate(c.source, c.with_table, c.const_only)) << c.source << " " << c.with_table << c.const_only;

  // A variable looked up in a table that lacks it has no value, even with
  // an initialiser.
  ShaderParser parser;
  // Same source as a case above that gives 1 without a table.
  Stage &stage = resolved_stage(parser, "float k = 2.0; float r = k > 1.0;");
  auto *r = dynamic_cast<VariableDeclaration *>(stage.content.body.back().get());
  PC::ExpressionEvaluator::ValueMap empty;
  // An empty table replaces the declarations, so k has no value even though its initialiser is 2.0
  // and const_only is off.
  PC::ExpressionEvaluator eval(&empty, false);
  r->init_expression->visit(eval);
  EXPECT_FALSE(eval.is_result_valid());
}

TEST(OptimiserTest, UnreadableNumberEndsCompilation) {
  try {
    // The error can come from any step that eliminate runs, parsing included. Either way it must
    // reach the caller as a lexical_error naming the bad number.
    eliminate("void main() { if(1.2.3 > 0.0) x = 1.0; }");
    FAIL() << "no error";
  } catch (const lexical_error &e) {
    EXPECT_STREQ("conversion of '1.2.3' to floating-point", e.what());
  }
}

TEST(OptimiserTest, ConstantConditions) {
  struct Case {
    const char *source;
    const char *body;
  };
  // A false branch with no else disappears, and a chosen else block is spliced into the enclosing
  // body statement by statement. A local counts with its initialiser until any write, and inside a
  // loop only consts count. A loop false on entry, "i = 5; i < 3", disappears along with its
  // declaration. One run takes only the outer "if(true)" apart.
  const Case cases[] = {
    // Feature switches.
    {"const bool use_fog = false; void main() { a = 1.0; if(use_fog) a = fog(); b = a; }",
     "{(set= a 1.0); (set= b a);}"},
    {"const bool use_fog = false; void main() { if(use_fog) a = fog(); else { a = 1.0; c = 2.0; } b = a; }",
     "{(set= a 1.0); (set= c 2.0); (set= b a);}"},
    {"const bool use_fog = true; void main() { if(use_fog) { a = fog(); } else c = 2.0; }", "{(set= a (call fog));}"},
    {"const bool use_fog = false; void main() { if(!use_fog && 1.0 < 2.0) { a = 1.0; } }", "{(set= a 1.0);}"},
    // Conditions without a value stay.
    {"const float k = 1.0; void main() { if(k + 1.0 > 0.0) a = 1.0; }", "{if((> (+ k 1.0) 0.0)) (set= a 1.0);}"},
    {"void main() { if(f() > 0.0) a = 1.0; }", "{if((> (call f) 0.0)) (set= a 1.0);}"},
    {"uniform float u; void main() { if(u > 0.0) a = 1.0; }", "{if((> u 0.0)) (set= a 1.0);}"},
    // Local variables count with their initialisers until written.
    {"void main() { float t = 1.0; if(t > 0.0) a = 1.0; }", "{float t = 1.0; (set= a 1.0);}"},
    {"void main() { float t = 1.0; t = 0.0; if(t > 0.0) a = 1.0; }",
     "{float t = 1.0; (set= t 0.0); if((> t 0.0)) (set= a 1.0);}"},
    {"void main() { float t = 1.0; if(c) { t = 0.0; } if(t > 0.0) a = 1.0; }",
     "{float t = 1.0; if(c) (set= t 0.0); if((> t 0.0)) (set= a 1.0);}"},
    {"float t = 1.0; void main() { if(t > 0.0) a = 1.0; }", "{if((> t 0.0)) (set= a 1.0);}"},
    // Inside loops only constants count.
    {"const float k = 1.0; void main() { float t = 1.0; for(int i = 0; i < n; ++i) { if(t > 0.0) a = 1.0; if(k > 0.0) b = 1.0; } }",
     "{float t = 1.0; for(int i = 0; (< i n); (pre++ i)) {if((> t 0.0)) (set= a 1.0); (set= b 1.0);}}"},
    // Loops false on entry.
    {"void main() { for(int i = 5; i < 3; ++i) a = 1.0; b = 2.0; }", "{(set= b 2.0);}"},
    {"uniform int n; void main() { for(int i = 5; i < n; ++i) a = 1.0; }",
     "{for(int i = 5; (< i n); (pre++ i)) (set= a 1.0);}"},
    {"void main() { for(int i = 0; i < 3; ++i) a = 1.0; }", "{for(int i = 0; (< i 3); (pre++ i)) (set= a 1.0);}"},
    // Nested branches are handled in later runs.
    {"void main() { if(true) { if(false) a = 1.0; b = 1.0; } }", "{if(false) (set= a 1.0); (set= b 1.0);}"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.body, eliminate(c.source)) << c.source;
}

// Writes that are not plain assignments, and statements taken out of a
// branch, must not leave a stale value behind.
TEST(OptimiserTest, ConstantConditionsForgetEveryWrite) {
  struct Case {
    const char *source;
    const char *body;
  };
  // Each kind of write makes the variable unknown afterwards: increments, passing it to modf, an
  // assignment inside an expression, and an assignment spliced out of "if(true)". A for loop
  // assigning in its initialiser also counts. When such a loop is removed, "i = 5" stays as a
  // statement, so "b = i" still sees 5. The inner "float t = 2.0" shadows the outer t and leaves
  // it known.
  const Case cases[] = {
    {"void main() { float t = 1.0; t++; if(t > 1.5) a = 1.0; }",
     "{float t = 1.0; (post++ t); if((> t 1.5)) (set= a 1.0);}"},
    {"void main() { float t = 1.0; float s = --t; if(t > 0.5) a = 1.0; }",
     "{float t = 1.0; float s = (pre-- t); if((> t 0.5)) (set= a 1.0);}"},
    {"void main() { float t = 1.0; modf(2.5, t); if(t > 1.5) a = 1.0; }",
     "{float t = 1.0; (call modf 2.5 t); if((> t 1.5)) (set= a 1.0);}"},
    {"void main() { float t = 1.0; b = (t = 2.0); if(t > 1.5) a = 1.0; }",
     "{float t = 1.0; (set= b (paren (set= t 2.0))); if((> t 1.5)) (set= a 1.0);}"},
    {"void main() { float t = 1.0; if(true) t = 2.0; if(t > 1.5) a = 1.0; }",
     "{float t = 1.0; (set= t 2.0); if((> t 1.5)) (set= a 1.0);}"},
    {"void main() { int i = 5; for(i = 0; i < 3; ++i) a = 1.0; }",
     "{int i = 5; for((set= i 0); (< i 3); (pre++ i)) (set= a 1.0);}"},
    {"void main() { int i = 0; for(i = i + 5; i < 3; ++i) a = 1.0; }",
     "{int i = 0; for((set= i (+ i 5)); (< i 3); (pre++ i)) (set= a 1.0);}"},
    {"void main() { int i = 0; for(i = 5; i < 3; ++i) a = 1.0; b = i; }",
     "{int i = 0; (set= i 5); (set= b i);}"},
    {"void main() { float t = 1.0; if(true) { float t = 2.0; a = t; } b = t; }",
     "{float t = 1.0; if(true) {float t = 2.0; (set= a t);} (set= b t);}"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.body, eliminate(c.source)) << c.source;
}

TEST(OptimiserTest, InlineableFunctions) {
  struct Case {
    const char *source;
    const char *names;
  };
  // Only "a" and "main" qualify in the first case: b is called twice and c takes a parameter. A
  // forward-declared a counts through its definition, and a self-calling a never counts.
  const Case cases[] = {
    {"float a() { return 1.0; } float b() { return 2.0; } float c(float x) { return x; }\n"
     "void main() { x = a() + b() + b() + c(1.0); }",
     "a main"},
    {"float a(); void main() { x = a(); } float a() { return 1.0; }", "a main"},
    {"float a() { return a() + 1.0; } void main() { x = 1.0; }", "main"},
    {"void main() { x = 1.0; }", "main"},
  };
  for (const Case &c : cases) {
    ShaderParser parser;
    Stage &stage = resolved_stage(parser, c.source);
    std::set<FunctionDeclaration *> found = PC::apply<PC::InlineableFunctionLocator>(stage);
    std::vector<std::string> names;
    for (FunctionDeclaration *f : found) {
      // Entries are always the definitions, never forward declarations.
      EXPECT_EQ(f, f->definition) << c.source;
      names.push_back(f->name);
    }
    // The set is ordered by pointer, so names are sorted before joining to get a stable string.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &n : names)
      joined += (joined.empty() ? "" : " ") + n;
    EXPECT_EQ(c.names, joined) << c.source;
  }
}

TEST(OptimiserTest, Inlining) {
  struct Case {
    const char *source;
    const char *body;
  };
  // Only a call used as an operand is replaced, and only when the function is called once, takes
  // no parameter and is a single return. The return may not be recursive, declare locals or
  // branch. A returned operator gains parentheses, and a global g is not inlined where a local g
  // would shadow it at the call. Calls inside the copied expression are inlined too, as g within f
  // shows.
  const Case cases[] = {
    {"float two() { return 2.0; } void main() { x = two() * y; }", "{(set= x (* 2.0 y));}"},
    {"float two() { return 2.0; } void main() { x = two() * two(); }", "{(set= x (* (call two) (call two)));}"},
    {"float f(float a) { return a; } void main() { x = f(1.0) * y; }", "{(set= x (* (call f 1.0) y));}"},
    {"float f() { return f() * 2.0; }", "{return (* (call f) 2.0);}"},
    {"float f() { float t = 2.0; return t; } void main() { x = f() * y; }", "{(set= x (* (call f) y));}"},
    {"float f() { if(c) return 1.0; return 2.0; } void main() { x = f() * y; }", "{(set= x (* (call f) y));}"},
    // Whole initialisers and statements stay calls.
    {"float two() { return 2.0; } void main() { float z = two(); }", "{float z = (call two);}"},
    {"float two() { return 2.0; } void main() { two(); }", "{(call two);}"},
    // Operand positions of every kind.
    {"float two() { return 2.0; } void main() { x = -two(); }", "{(set= x (pre- 2.0));}"},
    {"float two() { return 2.0; } void main() { x = max(two(), y); }", "{(set= x (call max 2.0 y));}"},
    {"vec2 p() { return vec2(1.0, 2.0); } void main() { x = p().x * 2.0; }",
     "{(set= x (* (. (ctor vec2 1.0 2.0) x) 2.0));}"},
    {"float s() { return a + b; } void main() { x = (s()) * c; }", "{(set= x (* (paren (+ a b)) c));}"},
    // An operator returned into an operand keeps its grouping.
    {"float s() { return a + b; } void main() { x = s() * c; }", "{(set= x (* (paren (+ a b)) c));}"},
    // Names in the copy must mean the same variables at the call.
    {"float g = 1.0; float f() { return g; } void main() { x = f() * 2.0; }", "{(set= x (* g 2.0));}"},
    {"float g = 1.0; float f() { return g; } void main() { float g = 5.0; x = f() * 2.0; }",
     "{float g = 5.0; (set= x (* (call f) 2.0));}"},
    {"float g = 1.0; float f() { return g + 1.0; } void main() { if(c) { float g = 5.0; x = f() * 2.0; } }",
     "{if(c) {float g = 5.0; (set= x (* (call f) 2.0));}}"},
    // Inlined calls inside the inlined expression.
    {"float g() { return 3.0; } float f() { return g() * 2.0; } void main() { x = f() + 1.0; }",
     "{(set= x (+ (paren (* 3.0 2.0)) 1.0));}"},
    {"float g() { return 3.0; } float f() { return g(); } void main() { x = f() + 1.0; }",
     "{(set= x (+ 3.0 1.0));}"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.body, inline_calls(c.source)) << c.source;
}

TEST(OptimiserTest, InliningPrintsGrouping) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, "float s() { return a + b; }\nvoid main() { x = s() * c; }");
  PC::apply<PC::FunctionInliner>(stage, PC::apply<PC::InlineableFunctionLocator>(stage));
  // The formatter prints the added parentheses and no spaces around the operators, which the
  // expected "x = (a+b)*c;" relies on.
  std::string text = PC::apply<PC::Formatter>(stage);
  EXPECT_NE(std::string::npos, text.find("x = (a+b)*c;")) << text;
}

// Functions that call each other in a circle are invalid GLSL, but the
// compiler must finish on them.
TEST(OptimiserTest, CircularCallsFinish) {
  // Only main's empty body is dumped; the case passes as long as locating and inlining return at
  // all for f and g calling each other.
  std::string body = inline_calls("float f();\nfloat g() { return f() + 1.0; }\nfloat f() { return g() + 1.0; }\n"
                                  "void main() { }");
  EXPECT_EQ("{}", body);
}
