#include "gl/shaderlang/declarationreorderer.h"

#include "core/scopedassignment.h"

#include <iterator>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::DeclarationReorderer::visit(Block &block) {
  bool outermost = (scope_level == 0);
  ScopedAssignment<unsigned> scope(scope_level, scope_level + 1);
  if (outermost)
    reorder(block);
  else
    Visitor::visit(block);
}

void ProgramCompiler::DeclarationReorderer::reorder(Block &block) {
  auto &body = block.body;
  const auto end = body.end();
  auto struct_point = end;
  auto variable_point = end;
  auto function_point = end;

  auto i = body.begin();
  while (true) {
    unsigned deferred = 0;
    bool placed = false;
    while (i != end) {
      // Taken before the statement may move.
      auto next = std::next(i);
      kind = NO_DECLARATION;
      (*i)->visit(*this);
      DeclarationKind k = kind;

      if (k == STRUCT && struct_point != end)
        body.splice(struct_point, body, i);
      else if (struct_point == end && k > STRUCT)
        struct_point = i;

      if (k == VARIABLE && variable_point != end)
        body.splice(variable_point, body, i);
      else if (variable_point == end && k > VARIABLE)
        variable_point = i;

      if (k == FUNCTION) {
        if (function_point == end)
          function_point = i;
        if (!needed_functions.empty()) {
          ++deferred;
        } else {
          ordered_functions.insert(static_cast<FunctionDeclaration *>(i->get()));
          placed = true;
          if (i == function_point)
            ++function_point;
          else
            body.splice(function_point, body, i);
        }
      }
      i = next;
    }

    // Another walk over the deferred functions helps only when this one
    // placed something they may have been waiting for.
    if (deferred && placed && function_point != end)
      i = function_point;
    else
      break;
  }
}

void ProgramCompiler::DeclarationReorderer::visit(FunctionCall &call) {
  if (call.declaration && call.declaration->definition &&
      !ordered_functions.count(call.declaration->definition))
    needed_functions.insert(call.declaration->definition);
}

void ProgramCompiler::DeclarationReorderer::visit(InterfaceLayout &) { kind = LAYOUT_DECLARATION; }

void ProgramCompiler::DeclarationReorderer::visit(StructDeclaration &) { kind = STRUCT; }

void ProgramCompiler::DeclarationReorderer::visit(VariableDeclaration &var) {
  Visitor::visit(var);
  kind = VARIABLE;
}

void ProgramCompiler::DeclarationReorderer::visit(InterfaceBlock &) { kind = VARIABLE; }

void ProgramCompiler::DeclarationReorderer::visit(FunctionDeclaration &func) {
  needed_functions.clear();
  visit(func.body);
  needed_functions.erase(&func);
  kind = FUNCTION;
}

} // namespace GL
} // namespace Kvt
