#ifndef KVT_GL_SHADERLANG_DECLARATIONREORDERER_H
#define KVT_GL_SHADERLANG_DECLARATIONREORDERER_H

#include "gl/shaderlang/programcompiler.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

// Puts the top-level declarations of a stage in an order that GLSL accepts:
// structs in front of the first variable or function, variables in front of
// the first function, and functions after the definitions they call
// (mutually recursive ones keep their order, after the others). A call that
// no single declaration settles needs every definition of its name.
class ProgramCompiler::DeclarationReorderer : public ProgramCompiler::Visitor {
public:
  enum DeclarationKind {
    NO_DECLARATION = 0,
    LAYOUT_DECLARATION = 1,
    STRUCT = 2,
    VARIABLE = 3,
    FUNCTION = 4
  };

  using Visitor::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::InterfaceLayout &layout) override;
  void visit(ProgramSyntax::StructDeclaration &strct) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::InterfaceBlock &iface) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void get_result() const {}

private:
  unsigned scope_level = 0;
  DeclarationKind kind = NO_DECLARATION;
  std::set<ProgramSyntax::FunctionDeclaration *> ordered_functions;
  std::set<ProgramSyntax::FunctionDeclaration *> needed_functions;
  std::map<std::string, std::vector<ProgramSyntax::FunctionDeclaration *>> definitions_by_name;

  void reorder(ProgramSyntax::Block &block);
};

} // namespace GL
} // namespace Kvt

#endif
