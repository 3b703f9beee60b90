#ifndef KVT_GL_SHADERLANG_PRECISIONREMOVER_H
#define KVT_GL_SHADERLANG_PRECISIONREMOVER_H

#include "gl/shaderlang/programcompiler.h"

namespace Kvt {
namespace GL {

// Desktop GLSL has no use for precision: drops every default precision
// statement and every precision qualifier of a stage.
class ProgramCompiler::PrecisionRemover : public ProgramCompiler::BlockModifier {
public:
  using BlockModifier::visit;
  void visit(ProgramSyntax::Precision &prec) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void get_result() const {}
};

} // namespace GL
} // namespace Kvt

#endif
