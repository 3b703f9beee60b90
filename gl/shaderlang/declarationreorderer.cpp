#include "gl/shaderlang/declarationreorderer.h"

#include "core/scopedassignment.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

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
  using Position = std::list<RefPtr<Node>>::iterator;
  auto &body = block.body;

  // Top-level definitions by name, for calls that no single declaration
  // settles: such a call needs every overload placed before it.
  for (const RefPtr<Node> &n : body)
    if (auto *func = dynamic_cast<FunctionDeclaration *>(n.get()))
      if (func->definition == func)
        definitions_by_name[func->name].push_back(func);

  // The kind of every statement, and the callees of every function.
  std::vector<Position> statements;
  std::vector<DeclarationKind> kinds;
  std::map<FunctionDeclaration *, std::set<FunctionDeclaration *>> callees;
  for (Position i = body.begin(); i != body.end(); ++i) {
    kind = NO_DECLARATION;
    (*i)->visit(*this);
    statements.push_back(i);
    kinds.push_back(kind);
    if (kind == FUNCTION)
      callees[static_cast<FunctionDeclaration *>(i->get())] = needed_functions;
  }

  // Structs go in front of the first variable or function, variables in
  // front of the first function; everything else keeps its order. The
  // functions then follow in an order where each comes after the
  // definitions it calls.
  std::vector<Position> order, functions, late_structs, late_variables;
  std::size_t first_other = statements.size();
  bool past_structs = false, past_variables = false;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    DeclarationKind kd = kinds[k];
    if (kd > STRUCT && !past_structs) {
      past_structs = true;
      first_other = order.size();
    }
    if (kd > VARIABLE)
      past_variables = true;
    if (kd == FUNCTION)
      functions.push_back(statements[k]);
    else if (kd == STRUCT && past_structs)
      late_structs.push_back(statements[k]);
    else if (kd == VARIABLE && past_variables)
      late_variables.push_back(statements[k]);
    else
      order.push_back(statements[k]);
  }
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(first_other, order.size())),
               late_structs.begin(), late_structs.end());
  order.insert(order.end(), late_variables.begin(), late_variables.end());

  // Each walk places the functions whose callees are all placed, the
  // placed ones in their own order; a walk that places nothing leaves the
  // rest (mutually recursive ones, say) in the order they had.
  std::vector<Position> pending = functions;
  while (!pending.empty()) {
    std::vector<Position> deferred;
    for (Position p : pending) {
      auto *func = static_cast<FunctionDeclaration *>(p->get());
      bool ready = true;
      for (FunctionDeclaration *callee : callees[func])
        if (!ordered_functions.count(callee))
          ready = false;
      if (ready) {
        ordered_functions.insert(func);
        order.push_back(p);
      } else {
        deferred.push_back(p);
      }
    }
    if (deferred.size() == pending.size())
      break;
    pending.swap(deferred);
  }
  if (!pending.empty())
    order.insert(order.end(), pending.begin(), pending.end());

  // Splicing keeps the nodes and so every link into them.
  std::list<RefPtr<Node>> reordered;
  for (Position p : order)
    reordered.splice(reordered.end(), body, p);
  body.swap(reordered);
}

void ProgramCompiler::DeclarationReorderer::visit(FunctionCall &call) {
  if (call.declaration) {
    if (call.declaration->definition)
      needed_functions.insert(call.declaration->definition);
  } else if (!call.constructor) {
    auto i = definitions_by_name.find(call.name);
    if (i != definitions_by_name.end())
      needed_functions.insert(i->second.begin(), i->second.end());
  }
  // Calls in the arguments count as well: their results are needed first.
  Visitor::visit(call);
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
