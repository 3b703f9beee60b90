#include "gl/shaderlang/legacyconverter.h"

#include "core/scopedassignment.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <iterator>
#include <stdexcept>
#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

ProgramCompiler::LegacyConverter::LegacyConverter() : target_api(get_gl_api()), target_version(get_glsl_version()) {}

ProgramCompiler::LegacyConverter::LegacyConverter(const Version &target)
    : target_api(get_gl_api()), target_version(target) {}

ProgramCompiler::LegacyConverter::LegacyConverter(GLApi api, const Version &target)
    : target_api(api), target_version(target) {}

ProgramCompiler::LegacyConverter::LegacyConverter(GLApi api, const Version &target, bool check)
    : target_api(api), target_version(target), check_extensions(check) {}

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

bool ProgramCompiler::LegacyConverter::supports_stage_interface_locations() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 10) : Version(4, 10));
}

bool ProgramCompiler::LegacyConverter::supports_centroid_sampling() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 0) : Version(1, 20));
}

bool ProgramCompiler::LegacyConverter::supports_sample_sampling() {
  return check_version(target_api == OPENGL_ES2 ? Version(3, 20) : Version(4, 0));
}

bool ProgramCompiler::LegacyConverter::supports_interface_blocks(const std::string &interface) {
  if (target_api == OPENGL_ES2)
    return check_version(interface == "uniform"sv ? Version(3, 0) : Version(3, 20));
  return check_version(Version(1, 50));
}

void ProgramCompiler::LegacyConverter::apply(Stage &s) {
  if (s.type == GEOMETRY) {
    // Geometry shaders came with GLSL 1.50 (ES 3.20); an older target has
    // no way to state one.
    Version needed = (target_api == OPENGL_ES2 ? Version(3, 20) : Version(1, 50));
    if (target_version < needed)
      throw std::runtime_error(format("geometry shaders need GLSL %d.%02d, the target is %d.%02d",
                                      static_cast<unsigned>(needed.major), static_cast<unsigned>(needed.minor),
                                      static_cast<unsigned>(target_version.major),
                                      static_cast<unsigned>(target_version.minor)));
    if (s.required_version < needed)
      s.required_version = needed;
  }
  output_names.clear();
  Version unified = (target_api == OPENGL_ES2 ? Version(3, 0) : Version(1, 30));
  if (s.type == FRAGMENT && target_version < unified)
    name_fragment_outputs(s);
  BlockModifier::apply(s);
}

void ProgramCompiler::LegacyConverter::name_fragment_outputs(Stage &s) {
  // Without user outputs a single one becomes gl_FragColor and several
  // become the elements of gl_FragData their locations name.
  std::vector<VariableDeclaration *> outputs;
  for (const RefPtr<Node> &n : s.content.body) {
    auto *var = dynamic_cast<VariableDeclaration *>(n.get());
    if (var && var->interface == "out"sv)
      outputs.push_back(var);
  }
  for (VariableDeclaration *var : outputs) {
    std::string location;
    if (var->layout)
      for (const Layout::Qualifier &q : var->layout->qualifiers)
        if (q.identifier == "location"sv) {
          location = q.value;
          break;
        }
    if (outputs.size() == 1 && (location.empty() || location == "0"sv)) {
      output_names[var] = "gl_FragColor";
      continue;
    }
    if (location.empty())
      throw std::runtime_error(format("fragment output %s needs a location: several outputs below GLSL 1.30 "
                                      "become elements of gl_FragData",
                                      var->name));
    unsigned number = 0;
    try {
      number = lexical_cast<unsigned>(location);
    } catch (const lexical_error &) {
      throw lexical_error(format("conversion of '%s' to unsigned integer", location));
    }
    output_names[var] = format("gl_FragData[%d]", number);
  }
}

void ProgramCompiler::LegacyConverter::visit(VariableReference &var) {
  auto replacement = var.declaration ? output_names.find(var.declaration) : output_names.end();
  if (replacement != output_names.end() && !supports_unified_interface_syntax()) {
    // The builtin output, an element of gl_FragData included, is printed
    // as this name; it declares nothing.
    var.name = replacement->second;
    var.declaration = nullptr;
    type = "vec4";
  } else {
    type = var.declaration ? var.declaration->type : std::string();
  }
}

void ProgramCompiler::LegacyConverter::convert_operand(RefPtr<Expression> &operand) {
  if (!operand)
    return;
  operand->visit(*this);
  if (flattened.empty())
    return;
  // A member of a block that gave way to its members is now a variable of
  // its own name.
  auto *memacc = dynamic_cast<MemberAccess *>(operand.get());
  auto *instance = memacc ? dynamic_cast<VariableReference *>(memacc->left.get()) : nullptr;
  if (instance && instance->interface_block && flattened.count(instance->interface_block)) {
    RefPtr<VariableReference> member = new VariableReference;
    member->name = memacc->member;
    member->declaration = memacc->declaration;
    type = member->declaration ? member->declaration->type : std::string();
    operand = member;
  }
}

void ProgramCompiler::LegacyConverter::visit(ParenthesizedExpression &parexpr) { convert_operand(parexpr.expression); }

void ProgramCompiler::LegacyConverter::visit(MemberAccess &memacc) { convert_operand(memacc.left); }

void ProgramCompiler::LegacyConverter::visit(UnaryExpression &unary) { convert_operand(unary.expression); }

void ProgramCompiler::LegacyConverter::visit(BinaryExpression &binary) {
  convert_operand(binary.left);
  convert_operand(binary.right);
}

void ProgramCompiler::LegacyConverter::visit(ExpressionStatement &expr) { convert_operand(expr.expression); }

void ProgramCompiler::LegacyConverter::visit(Conditional &cond) {
  convert_operand(cond.condition);
  visit(cond.body);
  visit(cond.else_body);
}

void ProgramCompiler::LegacyConverter::visit(Iteration &iter) {
  if (iter.init_statement)
    iter.init_statement->visit(*this);
  convert_operand(iter.condition);
  convert_operand(iter.loop_expression);
  visit(iter.body);
}

void ProgramCompiler::LegacyConverter::visit(Return &ret) { convert_operand(ret.expression); }

void ProgramCompiler::LegacyConverter::visit_children(VariableDeclaration &var) {
  if (var.layout)
    var.layout->visit(*this);
  convert_operand(var.init_expression);
  convert_operand(var.array_size);
}

void ProgramCompiler::LegacyConverter::visit(Assignment &assign) {
  visit(static_cast<BinaryExpression &>(assign));
  if (assign.target_declaration && output_names.count(assign.target_declaration) &&
      !supports_unified_interface_syntax())
    assign.target_declaration = nullptr;
}

namespace {

// Builtin functions of desktop GLSL that came after 1.10, with the version
// that brought them. A stage that calls one needs that version: it is
// stated when the target has it, and a clear error when it has not, rather
// than a text that GL refuses.
struct LaterBuiltin {
  const char *name;
  Version version;
};

const LaterBuiltin later_builtins[] = {
  {"transpose", Version(1, 20)},       {"outerProduct", Version(1, 20)},
  {"textureSize", Version(1, 30)},     {"texelFetch", Version(1, 30)},
  {"texelFetchOffset", Version(1, 30)}, {"textureLod", Version(1, 30)},
  {"textureOffset", Version(1, 30)},   {"textureLodOffset", Version(1, 30)},
  {"textureProj", Version(1, 30)},     {"textureProjOffset", Version(1, 30)},
  {"textureProjLod", Version(1, 30)},  {"textureProjLodOffset", Version(1, 30)},
  {"textureGrad", Version(1, 30)},     {"textureGradOffset", Version(1, 30)},
  {"textureProjGrad", Version(1, 30)}, {"textureProjGradOffset", Version(1, 30)},
  {"round", Version(1, 30)},           {"roundEven", Version(1, 30)},
  {"trunc", Version(1, 30)},           {"isnan", Version(1, 30)},
  {"isinf", Version(1, 30)},           {"sinh", Version(1, 30)},
  {"cosh", Version(1, 30)},            {"tanh", Version(1, 30)},
  {"asinh", Version(1, 30)},           {"acosh", Version(1, 30)},
  {"atanh", Version(1, 30)},           {"modf", Version(1, 30)},
  {"inverse", Version(1, 40)},         {"determinant", Version(1, 50)},
  {"floatBitsToInt", Version(3, 30)},  {"floatBitsToUint", Version(3, 30)},
  {"intBitsToFloat", Version(3, 30)},  {"uintBitsToFloat", Version(3, 30)},
};

} // namespace

void ProgramCompiler::LegacyConverter::check_builtin_function(const FunctionCall &call) {
  if (call.declaration || call.constructor || target_api != OPENGL)
    return;
  for (const LaterBuiltin &b : later_builtins)
    if (call.name == b.name) {
      if (!check_version(b.version))
        throw std::runtime_error(format("%s needs GLSL %d.%02d, the target is %d.%02d", call.name,
                                        static_cast<unsigned>(b.version.major), static_cast<unsigned>(b.version.minor),
                                        static_cast<unsigned>(target_version.major),
                                        static_cast<unsigned>(target_version.minor)));
      return;
    }
}

void ProgramCompiler::LegacyConverter::visit(FunctionCall &call) {
  check_builtin_function(call);
  if (call.name == "texture"sv && !call.declaration && !supports_unified_sampling_functions()) {
    if (call.arguments.empty())
      return;
    // Only a sampler referenced by the first argument itself counts, not
    // one left over from an earlier expression.
    type.clear();
    convert_operand(call.arguments.front());
    if (type == "sampler1D"sv)
      call.name = "texture1D";
    else if (type == "sampler2D"sv)
      call.name = "texture2D";
    else if (type == "sampler3D"sv)
      call.name = "texture3D";
    else if (type == "sampler1DShadow"sv)
      call.name = "shadow1D";
    else if (type == "sampler2DShadow"sv)
      call.name = "shadow2D";
    else if (type == "samplerCube"sv)
      call.name = "textureCube";
    else if (type.find("sampler") != std::string::npos)
      throw std::runtime_error(format("texture on a %s needs GLSL 1.30", type));
    for (RefPtr<Expression> &arg : call.arguments)
      convert_operand(arg);
  } else {
    for (RefPtr<Expression> &arg : call.arguments)
      convert_operand(arg);
  }
}

void ProgramCompiler::LegacyConverter::visit(VariableDeclaration &var) {
  // Parameter qualifiers are not stage interfaces: they exist in every GLSL
  // version and a parameter can't be taken out of its function.
  if (in_parameters) {
    visit_children(var);
    return;
  }

  if (var.layout && is_stage_interface_between_stages(var))
    drop_stage_interface_location(var);

  if (var.layout && !supports_interface_layouts()) {
    std::vector<Layout::Qualifier> &qualifiers = var.layout->qualifiers;
    auto location = qualifiers.begin();
    while (location != qualifiers.end() && location->identifier != "location"sv)
      ++location;
    if (location != qualifiers.end()) {
      unsigned number = 0;
      try {
        number = lexical_cast<unsigned>(location->value);
      } catch (const lexical_error &) {
        // One message for every kind of bad number, naming what was wanted.
        throw lexical_error(format("conversion of '%s' to unsigned integer", location->value));
      }
      if (stage && stage->type == VERTEX && var.interface == "in"sv) {
        stage->locations[var.name] = number;
        qualifiers.erase(location);
      } else if (stage && stage->type == FRAGMENT && var.interface == "out"sv) {
        // Outputs other than the first are bound by number only with this;
        // below GLSL 1.30 the output becomes an element of gl_FragData and
        // nothing is bound.
        if (number != 0 && !output_names.count(&var) && check_extensions) {
          static Require gpu_shader4(EXT_gpu_shader4);
        }
        stage->locations[var.name] = number;
        qualifiers.erase(location);
      }
      if (qualifiers.empty())
        var.layout = nullptr;
    }
  }

  if ((var.sampling == "centroid"sv && !supports_centroid_sampling()) ||
      (var.sampling == "sample"sv && !supports_sample_sampling()))
    var.sampling.clear();

  if ((var.interface == "in"sv || var.interface == "out"sv) && !supports_unified_interface_syntax() && stage &&
      stage->type == FRAGMENT && var.interface == "out"sv) {
    remove_fragment_output(var);
    return;
  }

  visit_children(var);
}

bool ProgramCompiler::LegacyConverter::is_stage_interface_between_stages(const VariableDeclaration &var) const {
  if (!stage || (var.interface != "in"sv && var.interface != "out"sv))
    return false;
  // Vertex inputs and fragment outputs face the application, which binds
  // them by name when the text can't state their locations.
  bool application_side = (stage->type == VERTEX && var.interface == "in"sv) ||
                          (stage->type == FRAGMENT && var.interface == "out"sv);
  return !application_side;
}

void ProgramCompiler::LegacyConverter::drop_stage_interface_location(VariableDeclaration &var) {
  // A location on an interface between two stages needs separate shader
  // objects; older GLSL refuses the qualifier, while the stages still meet
  // by name, which the interface generator keeps equal. So the location
  // goes, with nothing to bind in its place.
  std::vector<Layout::Qualifier> &qualifiers = var.layout->qualifiers;
  bool located = false;
  for (const Layout::Qualifier &q : qualifiers)
    located = located || q.identifier == "location"sv;
  if (!located || supports_stage_interface_locations())
    return;
  for (auto i = qualifiers.begin(); i != qualifiers.end();)
    i = (i->identifier == "location"sv ? qualifiers.erase(i) : std::next(i));
  if (qualifiers.empty())
    var.layout = nullptr;
}

void ProgramCompiler::LegacyConverter::remove_fragment_output(VariableDeclaration &var) {
  remove_node = true;
  frag_out = &var;
  if (!output_names.count(&var))
    output_names[&var] = "gl_FragColor";
  auto i = stage->out_variables.find(var.name);
  if (i != stage->out_variables.end() && i->second == &var)
    stage->out_variables.erase(i);
  // The builtin that takes its place has its buffer fixed; nothing is
  // bound by name.
  stage->locations.erase(var.name);
  if (var.linked_declaration && var.linked_declaration != &var)
    var.linked_declaration->linked_declaration = nullptr;
  var.linked_declaration = nullptr;
  visit_children(var);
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
  if (iface.array)
    throw std::runtime_error(format("interface block %s: arrays of blocks need GLSL 1.50", iface.name));
  flattened.insert(&iface);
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
