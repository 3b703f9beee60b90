#ifndef KVT_GL_SHADERLANG_DECLARATIONCOMBINER_H
#define KVT_GL_SHADERLANG_DECLARATIONCOMBINER_H

#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

// Merges repeated top-level declarations of a stage that several sources
// contributed to: a later variable of a name gives the first one its type and
// initialiser and disappears; a later function body turns the earlier
// declarations of the same signature into prototypes of it (overloads, with
// other parameter types, are other functions). Only the outermost block
// is examined.
class ProgramCompiler::DeclarationCombiner : public ProgramCompiler::BlockModifier {
public:
  using BlockModifier::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void get_result() const {}

private:
  bool toplevel = true;
  // By signature.
  std::map<std::string, std::vector<ProgramSyntax::FunctionDeclaration *>> functions;
  std::map<std::string, ProgramSyntax::VariableDeclaration *> variables;
};

} // namespace GL
} // namespace Kvt

#endif
