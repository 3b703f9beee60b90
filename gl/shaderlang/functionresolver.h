#ifndef KVT_GL_SHADERLANG_FUNCTIONRESOLVER_H
#define KVT_GL_SHADERLANG_FUNCTIONRESOLVER_H

#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kvt {
namespace GL {

// Links calls and prototypes to the functions of the stage. Every top-level
// declaration counts, also one that comes after the call (the reorderer then
// moves it up). Declarations of one signature are one function, whose
// definition is the last one with a body. A call links to the one function
// of its name that takes as many arguments as it passes; when none or
// several do, it stays unlinked, which keeps every overload of the name and
// inlines none. Builtin functions stay unlinked.
class ProgramCompiler::FunctionResolver : public ProgramCompiler::Visitor {
public:
  using Visitor::visit;
  void apply(ProgramSyntax::Stage &s) override;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void get_result() const {}

private:
  struct Function {
    ProgramSyntax::FunctionDeclaration *definition = nullptr;
    ProgramSyntax::FunctionDeclaration *last_prototype = nullptr;
    std::size_t n_parameters = 0;
  };

  // By signature, the functions of each name, and the function of each
  // top-level declaration (so calls and declarations need no signature
  // string built or compared).
  std::map<std::string, Function> functions;
  std::map<std::string, std::vector<const Function *>> signatures;
  std::unordered_map<const ProgramSyntax::FunctionDeclaration *, const Function *> by_declaration;

  void collect(ProgramSyntax::Block &block);
};

} // namespace GL
} // namespace Kvt

#endif
