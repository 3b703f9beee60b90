#ifndef KVT_GL_SHADERLANG_FUNCTIONRESOLVER_H
#define KVT_GL_SHADERLANG_FUNCTIONRESOLVER_H

#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

// Links calls to the function declarations met before them (the definition
// once one is known, else the latest prototype) and prototypes to their
// definitions. Names are matched without regard to parameters; builtin
// functions stay unlinked.
class ProgramCompiler::FunctionResolver : public ProgramCompiler::Visitor {
public:
  using Visitor::visit;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void get_result() const {}

private:
  std::map<std::string, std::vector<ProgramSyntax::FunctionDeclaration *>> functions;
};

} // namespace GL
} // namespace Kvt

#endif
