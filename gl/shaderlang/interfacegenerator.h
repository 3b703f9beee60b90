#ifndef KVT_GL_SHADERLANG_INTERFACEGENERATOR_H
#define KVT_GL_SHADERLANG_INTERFACEGENERATOR_H

#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <string>

namespace Kvt {
namespace GL {

// Creates the variables that pass between consecutive stages: a name that a
// stage reads without declaring it becomes an input when the previous stage
// has a matching output, an "out" declaration inside a function becomes a
// top-level output, and passthrough statements become one assignment per
// input. Fills the stage's in_variables and out_variables and links inputs
// to outputs both ways. Runs between two runs of the variable resolver, on
// stages in pipeline order.
class ProgramCompiler::InterfaceGenerator : public ProgramCompiler::BlockModifier {
public:
  using BlockModifier::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::VariableReference &var) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::InterfaceBlock &iface) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void visit(ProgramSyntax::Passthrough &pass) override;
  void apply(ProgramSyntax::Stage &s) override;
  void get_result() const {}

  // The prefix that names the outputs of a stage type.
  static std::string get_out_prefix(ProgramSyntax::StageType type);

private:
  std::string in_prefix;
  std::string out_prefix;
  unsigned scope_level = 0;
  // Parameters are variables of their function, never of the stage.
  bool in_parameters = false;
  // Generated while visiting the current outermost statement; inserted in
  // front of it, in name order, once its visit is over.
  std::map<std::string, RefPtr<ProgramSyntax::VariableDeclaration>> iface_declarations;

  std::string change_prefix(const std::string &name, const std::string &prefix) const;
  bool generate_interface(ProgramSyntax::VariableDeclaration &source, const std::string &interface,
                          const std::string &name);
  void insert_assignment(const std::string &left, ProgramSyntax::Expression *right);
};

} // namespace GL
} // namespace Kvt

#endif
