/*
 * Collects every top-level function declaration into tables by signature and by name before
 * walking the stage. This lets a call or prototype link to a declaration that comes later. Calls
 * match by name and argument count only.
 */
#include "gl/shaderlang/functionresolver.h"

#include <algorithm>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::FunctionResolver::apply(Stage &s) {
  collect(s.content);
  Visitor::apply(s);
}

void ProgramCompiler::FunctionResolver::collect(Block &block) {
  for (const RefPtr<Node> &n : block.body) {
    auto *func = dynamic_cast<FunctionDeclaration *>(n.get());
    if (!func)
      continue;
    std::string signature = func->get_signature();
    // The entries live in a std::map, whose elements stay in place as more are added, so the
    // stored pointers remain valid.
    auto inserted = functions.emplace(signature, Function());
    Function &f = inserted.first->second;
    if (inserted.second) {
      f.n_parameters = func->parameters.size();
      signatures[func->name].push_back(&f);
    }
    by_declaration[func] = &f;
    // A declaration that carries its own body defines the function; a later
    // one replaces an earlier one, as when a module overrides a function.
    if (func->definition == func)
      f.definition = func;
    else
      f.last_prototype = func;
  }
}

void ProgramCompiler::FunctionResolver::visit(FunctionCall &call) {
  // Constructor calls are not linked here.
  if (!call.constructor) {
    call.declaration = nullptr;
    auto i = signatures.find(call.name);
    if (i != signatures.end()) {
      const Function *match = nullptr;
      unsigned n_matches = 0;
      for (const Function *f : i->second) {
        if (f->n_parameters == call.arguments.size()) {
          match = f;
          ++n_matches;
        }
      }
      // Example: foo(float) and foo(vec2) both take one argument, so foo(x) matches twice and
      // stays unlinked.
      if (n_matches == 1)
        call.declaration = match->definition ? match->definition : match->last_prototype;
    }
  }
  Visitor::visit(call);
}

void ProgramCompiler::FunctionResolver::visit(FunctionDeclaration &func) {
  const Function *f = nullptr;
  auto known = by_declaration.find(&func);
  if (known != by_declaration.end()) {
    f = known->second;
  } else {
    auto i = functions.find(func.get_signature());
    if (i != functions.end())
      f = &i->second;
  }
  // Without a definition, the declaration's own link is left as it was.
  if (f && f->definition)
    func.definition = f->definition;
  Visitor::visit(func);
}

} // namespace GL
} // namespace Kvt
