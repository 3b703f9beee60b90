#ifndef KVT_GL_SHADERLANG_INLINEABLEFUNCTIONLOCATOR_H
#define KVT_GL_SHADERLANG_INLINEABLEFUNCTIONLOCATOR_H

#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <set>

namespace Kvt {
namespace GL {

// Finds the function definitions that may be inlined: without parameters,
// called at most once in the stage, not from inside themselves, and declared
// before the call.
class ProgramCompiler::InlineableFunctionLocator : public ProgramCompiler::Visitor {
public:
  using Visitor::visit;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  const std::set<ProgramSyntax::FunctionDeclaration *> &get_result() const { return inlineable; }

private:
  std::map<ProgramSyntax::FunctionDeclaration *, unsigned> refcounts;
  std::set<ProgramSyntax::FunctionDeclaration *> inlineable;
  ProgramSyntax::FunctionDeclaration *current_function = nullptr;
};

} // namespace GL
} // namespace Kvt

#endif
