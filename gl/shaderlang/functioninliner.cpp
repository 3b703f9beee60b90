/*
 * Wherever a call stands as an operand, swaps it for a copy of the expression its definition first
 * returns. visit(FunctionCall) enters the definition with extract_result at 2, and the body's
 * block counts it down so only a first-statement return sets inline_result. visit_and_inline then
 * puts that result in place of the operand. Other visits clear inline_result, so a replacement
 * reaches only the slot just visited.
 */
#include "gl/shaderlang/functioninliner.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::FunctionInliner::visit_and_inline(RefPtr<Expression> &operand) {
  inline_result = nullptr;
  if (!operand)
    return;
  operand->visit(*this);
  if (inline_result)
    operand = inline_result;
}

void ProgramCompiler::FunctionInliner::visit(Block &block) {
  // Entering a block and finishing each statement both count extract_result down. In an inlined
  // body, only the first statement therefore sees 1.
  if (extract_result)
    --extract_result;
  blocks.push_back(&block);
  try {
    for (auto i = block.body.begin(); i != block.body.end(); ++i) {
      (*i)->visit(*this);
      if (extract_result)
        --extract_result;
    }
  } catch (...) {
    blocks.pop_back();
    throw;
  }
  blocks.pop_back();
}

bool ProgramCompiler::FunctionInliner::same_meaning_here(Expression &copy) const {
  struct References : TraversingVisitor {
    using TraversingVisitor::visit;
    std::vector<VariableReference *> found;
    void visit(VariableReference &var) override { found.push_back(&var); }
  } refs;
  copy.visit(refs);
  // Each name of the copy is looked up from the innermost block around the call outward. The first
  // block declaring that name must declare the variable the reference was resolved to; otherwise a
  // local at the call hides it.
  for (VariableReference *ref : refs.found)
    for (auto i = blocks.rbegin(); i != blocks.rend(); ++i) {
      auto j = (*i)->variables.find(ref->name);
      if (j != (*i)->variables.end()) {
        if (j->second != ref->declaration)
          return false;
        break;
      }
    }
  return true;
}

void ProgramCompiler::FunctionInliner::visit(Return &ret) {
  inline_result = nullptr;
  Visitor::visit(ret);
  if (!extract_result || !ret.expression) {
    // A call returned by a function that is not being inlined stays.
    inline_result = nullptr;
    return;
  }
  // A body returning exactly an inlined call hands that call's replacement
  // on unchanged.
  if (inline_result && dynamic_cast<FunctionCall *>(ret.expression.get()))
    return;

  Expression *copy = ret.expression->clone();
  // The copy takes the place of an operand; an operator inside it must not
  // regroup with the operators around that place.
  if (dynamic_cast<UnaryExpression *>(copy) || dynamic_cast<BinaryExpression *>(copy)) {
    // Example: 2.0*f(), where f returns a+b, becomes 2.0*(a+b) and not 2.0*a+b.
    ParenthesizedExpression *paren = new ParenthesizedExpression;
    paren->expression = copy;
    inline_result = paren;
  } else {
    inline_result = copy;
  }
}

void ProgramCompiler::FunctionInliner::visit(FunctionCall &call) {
  // Arguments come first, so calls nested in them are inlined even when this call is not.
  for (RefPtr<Expression> &a : call.arguments)
    visit_and_inline(a);

  inline_result = nullptr;
  FunctionDeclaration *def = call.declaration ? call.declaration->definition : nullptr;
  if (!def || !inlineable.count(def) || expanding.count(def))
    return;

  // Saved and restored, because this call may sit inside the first statement of another inlined
  // body.
  unsigned saved = extract_result;
  extract_result = 2;
  expanding.insert(def);
  try {
    def->visit(*this);
  } catch (...) {
    expanding.erase(def);
    extract_result = saved;
    throw;
  }
  expanding.erase(def);
  extract_result = saved;
  // Checked after the body is left, when blocks once more holds the scopes around the call.
  if (inline_result && !same_meaning_here(*inline_result))
    inline_result = nullptr;
}

void ProgramCompiler::FunctionInliner::visit(ParenthesizedExpression &parexpr) {
  visit_and_inline(parexpr.expression);
  // A wrapped copy inside parentheses needs only one pair.
  if (inline_result) {
    if (auto *inner = dynamic_cast<ParenthesizedExpression *>(parexpr.expression.get())) {
      // Held here first: assigning parexpr.expression drops the reference to the inner
      // parentheses, which may be all that keeps their expression alive.
      RefPtr<Expression> unwrapped = inner->expression;
      parexpr.expression = unwrapped;
    }
  }
  // Cleared so the node holding these parentheses keeps them.
  inline_result = nullptr;
}

void ProgramCompiler::FunctionInliner::visit(MemberAccess &memacc) {
  visit_and_inline(memacc.left);
  inline_result = nullptr;
}

void ProgramCompiler::FunctionInliner::visit(UnaryExpression &unary) {
  visit_and_inline(unary.expression);
  inline_result = nullptr;
}

void ProgramCompiler::FunctionInliner::visit(BinaryExpression &binary) {
  visit_and_inline(binary.left);
  visit_and_inline(binary.right);
  // An operator node is never replaced itself; only its operands are.
  inline_result = nullptr;
}

} // namespace GL
} // namespace Kvt
