#ifndef KVT_GL_SHADERLANG_DEFAULTPRECISIONGENERATOR_H
#define KVT_GL_SHADERLANG_DEFAULTPRECISIONGENERATOR_H

#include "gl/shaderlang/programcompiler.h"

#include <set>
#include <string>

namespace Kvt {
namespace GL {

// GLSL ES wants a precision for every float, integer and sampler type in use:
// inserts a default precision statement into the stage's outermost block in
// front of the first statement that declares a variable of a type without
// one.
class ProgramCompiler::DefaultPrecisionGenerator : public ProgramCompiler::BlockModifier {
public:
  using BlockModifier::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::Precision &prec) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void get_result() const {}

private:
  bool toplevel = true;
  std::set<std::string> have_default;
};

} // namespace GL
} // namespace Kvt

#endif
