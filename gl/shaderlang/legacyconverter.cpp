#include "gl/shaderlang/legacyconverter.h"

#include "core/scopedassignment.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

ProgramCompiler::LegacyConverter::LegacyConverter() : target_api(get_gl_api()), target_version(get_glsl_version()) {}

ProgramCompiler::LegacyConverter::LegacyConverter(const Version &target)
    : target_api(get_gl_api()), target_version(target) {}

ProgramCompiler::LegacyConverter::LegacyConverter(GLApi api, const Version &target)
    : target_api(api), target_version(target) {}

bool ProgramCompiler::LegacyConverter::check_version(const Version &required) {
  if (target_version < required)
    return false;
  if (stage && stage->required_version < required)
    stage->required_version = required;
  return true;
}

bool ProgramCompiler::LegacyConverter::supports_unified_interface_syntax() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 0) : Version(1, 30));
}

bool ProgramCompiler::LegacyConverter::supports_unified_sampling_functions() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 0) : Version(1, 30));
}

bool ProgramCompiler::LegacyConverter::supports_interface_layouts() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 0) : Version(3, 30));
}

bool ProgramCompiler::LegacyConverter::supports_centroid_sampling() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 0) : Version(1, 20));
}

bool ProgramCompiler::LegacyConverter::supports_sample_sampling() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 20) : Version(4, 0));
}

bool ProgramCompiler::LegacyConverter::supports_interface_blocks(const std::string &interface) {
  if (target_api == OPENGL_ES2)
    return check_version(interface == "uniform" ? Version(3, 0) : Version(3, 20));
  return check_version(Version(1, 50));
}

void ProgramCompiler::LegacyConverter::visit(VariableReference &var) {
  if (var.declaration && replaced.count(var.declaration) && !supports_unified_interface_syntax()) {
    var.name = "gl_FragColor";
    var.declaration = nullptr;
    type = "vec4";
  } else {
    type = var.declaration ? var.declaration->type : std::string();
  }
}

void ProgramCompiler::LegacyConverter::visit(Assignment &assign) {
  BlockModifier::visit(static_cast<BinaryExpression &>(assign));
  if (assign.target_declaration && replaced.count(assign.target_declaration) &&
      !supports_unified_interface_syntax())
    assign.target_declaration = nullptr;
}

void ProgramCompiler::LegacyConverter::visit(FunctionCall &call) {
  if (call.name == "texture" && !call.declaration && !supports_unified_sampling_functions()) {
    if (call.arguments.empty())
      return;
    // Only a sampler referenced by the first argument itself counts, not
    // one left over from an earlier expression.
    type.clear();
    call.arguments.front()->visit(*this);
    if (type == "sampler1D")
      call.name = "texture1D";
    else if (type == "sampler2D")
      call.name = "texture2D";
    else if (type == "sampler3D")
      call.name = "texture3D";
    else if (type == "sampler1DShadow")
      call.name = "shadow1D";
    else if (type == "sampler2DShadow")
      call.name = "shadow2D";
    for (const RefPtr<Expression> &arg : call.arguments)
      arg->visit(*this);
  } else {
    BlockModifier::visit(call);
  }
}

void ProgramCompiler::LegacyConverter::visit(VariableDeclaration &var) {
  // Parameter qualifiers are not stage interfaces: they exist in every GLSL
  // version and a parameter can't be taken out of its function.
  if (in_parameters) {
    BlockModifier::visit(var);
    return;
  }

  if (var.layout && !supports_interface_layouts()) {
    std::vector<Layout::Qualifier> &qualifiers = var.layout->qualifiers;
    auto location = qualifiers.begin();
    while (location != qualifiers.end() && location->identifier != "location")
      ++location;
    if (location != qualifiers.end()) {
      unsigned number = 0;
      try {
        number = lexical_cast<unsigned>(location->value);
      } catch (const lexical_error &) {
        // One message for every kind of bad number, naming what was wanted.
        throw lexical_error(format("conversion of '%s' to unsigned integer", location->value));
      }
      if (stage && stage->type == VERTEX && var.interface == "in") {
        stage->locations[var.name] = number;
        qualifiers.erase(location);
      } else if (stage && stage->type == FRAGMENT && var.interface == "out") {
        if (number != 0) {
          // Outputs other than the first are bound by number only with this.
          static Require gpu_shader4(EXT_gpu_shader4);
        }
        stage->locations[var.name] = number;
        qualifiers.erase(location);
      }
      if (qualifiers.empty())
        var.layout = nullptr;
    }
  }

  if ((var.sampling == "centroid" && !supports_centroid_sampling()) ||
      (var.sampling == "sample" && !supports_sample_sampling()))
    var.sampling.clear();

  if ((var.interface == "in" || var.interface == "out") && !supports_unified_interface_syntax() && stage &&
      stage->type == FRAGMENT && var.interface == "out") {
    remove_fragment_output(var);
    return;
  }

  BlockModifier::visit(var);
}

void ProgramCompiler::LegacyConverter::remove_fragment_output(VariableDeclaration &var) {
  remove_node = true;
  frag_out = &var;
  replaced.insert(&var);
  auto i = stage->out_variables.find(var.name);
  if (i != stage->out_variables.end() && i->second == &var)
    stage->out_variables.erase(i);
  if (var.linked_declaration && var.linked_declaration != &var)
    var.linked_declaration->linked_declaration = nullptr;
  var.linked_declaration = nullptr;
  BlockModifier::visit(var);
}

void ProgramCompiler::LegacyConverter::visit(Block &block) {
  for (auto i = block.body.begin(); i != block.body.end();) {
    (*i)->visit(*this);
    if (remove_node && frag_out && i->get() == frag_out) {
      // The output leaves the tree, but references to it further on must
      // still be recognised by their link until this run ends; the scope
      // table must not keep a link to it after that.
      removed_outputs.push_back(*i);
      auto v = block.variables.find(frag_out->name);
      if (v != block.variables.end() && v->second == frag_out)
        block.variables.erase(v);
    }
    flush(block, i);
  }
}

void ProgramCompiler::LegacyConverter::visit(InterfaceBlock &iface) {
  if (supports_interface_blocks(iface.interface))
    return;
  for (const RefPtr<Node> &member : iface.members.body)
    insert_nodes.push_back(member);
  remove_node = true;
}

void ProgramCompiler::LegacyConverter::visit(FunctionDeclaration &func) {
  {
    ScopedAssignment<bool> parameters(in_parameters, true);
    for (const RefPtr<VariableDeclaration> &p : func.parameters)
      p->visit(*this);
  }
  visit(func.body);
}

} // namespace GL
} // namespace Kvt
