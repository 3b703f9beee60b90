#ifndef KVT_GL_SHADERLANG_LEGACYCONVERTER_H
#define KVT_GL_SHADERLANG_LEGACYCONVERTER_H

#include "gl/platform/version.h"
#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

// Rewrites a stage for an older GLSL: layout locations the target can't state
// go to the stage's location table (those of interfaces between stages, which
// need GLSL 4.10, are dropped), unsupported sampling qualifiers are
// dropped, the fragment output becomes gl_FragColor (several become the
// elements of gl_FragData their locations name), "texture" becomes the
// sampler-specific function and interface blocks give way to their members.
// Every feature the target has and the stage uses raises the stage's
// required version to the one that introduced it; a feature the target
// lacks is refused with a message naming the version it needs. From GLSL
// 4.10 (ES 3.10) an input and the output it reads from carry the same
// location, or neither does.
class ProgramCompiler::LegacyConverter : public ProgramCompiler::BlockModifier {
public:
  using BlockModifier::visit;
  // For the current context's API and GLSL version.
  LegacyConverter();
  explicit LegacyConverter(const Version &target);
  LegacyConverter(GLApi api, const Version &target);
  // With check_extensions false, nothing asks the context: the driver then
  // checks the binding of fragment outputs when it binds them.
  LegacyConverter(GLApi api, const Version &target, bool check_extensions);

  // A geometry stage needs GLSL 1.50 and throws for an older target.
  void apply(ProgramSyntax::Stage &s) override;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::VariableReference &var) override;
  void visit(ProgramSyntax::ParenthesizedExpression &parexpr) override;
  void visit(ProgramSyntax::MemberAccess &memacc) override;
  void visit(ProgramSyntax::UnaryExpression &unary) override;
  void visit(ProgramSyntax::BinaryExpression &binary) override;
  void visit(ProgramSyntax::Assignment &assign) override;
  void visit(ProgramSyntax::ExpressionStatement &expr) override;
  void visit(ProgramSyntax::Conditional &cond) override;
  void visit(ProgramSyntax::Iteration &iter) override;
  void visit(ProgramSyntax::Return &ret) override;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::InterfaceBlock &iface) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void get_result() const {}

  // False when the target is older than required; otherwise raises the
  // stage's required version to it and returns true.
  bool check_version(const Version &required);
  bool supports_unified_interface_syntax();
  bool supports_unified_sampling_functions();
  bool supports_interface_layouts();
  // Locations on the inputs and outputs that pass between stages.
  bool supports_stage_interface_locations();
  bool supports_centroid_sampling();
  bool supports_sample_sampling();
  bool supports_interface_blocks(const std::string &interface);
  // Raises the stage's required version to the one of the target's flavour
  // that brought the feature; throws a message naming the feature and that
  // version when the target is older or, with es at 0.0, is GLSL ES.
  void require(const std::string &feature, const Version &desktop, const Version &es);
  // Lists an extension for the text to enable, once.
  void enable_extension(const std::string &name);
  // Takes the extensions that the stage no longer uses (its optimiser
  // removed what needed them) off its list.
  static void drop_unused_extensions(ProgramSyntax::Stage &s);

private:
  GLApi target_api;
  Version target_version;
  bool check_extensions = true;
  // The type of the variable referenced last.
  std::string type;
  // The fragment output that gl_FragColor stands for.
  ProgramSyntax::VariableDeclaration *frag_out = nullptr;
  // Every fragment output removed so far, kept alive so that references met
  // later can still be recognised by their declaration.
  std::vector<RefPtr<ProgramSyntax::Node>> removed_outputs;
  // The builtin that each fragment output becomes below GLSL 1.30.
  std::map<ProgramSyntax::VariableDeclaration *, std::string> output_names;
  // Blocks that gave way to their members; members reached through the
  // instance name become plain references.
  std::set<ProgramSyntax::InterfaceBlock *> flattened;
  bool in_parameters = false;
  // The function whose body is being converted; its return type is what a
  // returned value converts to.
  const ProgramSyntax::FunctionDeclaration *function = nullptr;

  bool is_stage_interface_between_stages(const ProgramSyntax::VariableDeclaration &var) const;
  void drop_stage_interface_location(ProgramSyntax::VariableDeclaration &var);
  void remove_fragment_output(ProgramSyntax::VariableDeclaration &var);
  void name_fragment_outputs(ProgramSyntax::Stage &s);
  void convert_operand(RefPtr<ProgramSyntax::Expression> &operand);
  void check_builtin_function(const ProgramSyntax::FunctionCall &call);
  void check_type(const std::string &type);
  // A value of the type used where the other type is wanted.
  void check_conversion(const std::string &from, const std::string &to);
  void check_stage_interface_link(ProgramSyntax::VariableDeclaration &var);
  void visit_children(ProgramSyntax::VariableDeclaration &var);
};

} // namespace GL
} // namespace Kvt

#endif
