#include "gl/shaderlang/legacyconverter.h"

#include "core/scopedassignment.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

namespace {

// Builtin functions that came after desktop GLSL 1.10 and ES 1.00, with the
// versions that brought them. A stage that calls one needs that version: it
// is stated when the target has it, and a clear error when it has not,
// rather than a text that GL refuses.
struct LaterBuiltin {
  const char *name;
  Version version;
  Version es;
};

const Version es300(3, 0);

const LaterBuiltin later_builtins[] = {
  {"transpose", Version(1, 20), es300},       {"outerProduct", Version(1, 20), es300},
  {"textureSize", Version(1, 30), es300},     {"texelFetch", Version(1, 30), es300},
  {"texelFetchOffset", Version(1, 30), es300}, {"textureLod", Version(1, 30), es300},
  {"textureOffset", Version(1, 30), es300},   {"textureLodOffset", Version(1, 30), es300},
  {"textureProj", Version(1, 30), es300},     {"textureProjOffset", Version(1, 30), es300},
  {"textureProjLod", Version(1, 30), es300},  {"textureProjLodOffset", Version(1, 30), es300},
  {"textureGrad", Version(1, 30), es300},     {"textureGradOffset", Version(1, 30), es300},
  {"textureProjGrad", Version(1, 30), es300}, {"textureProjGradOffset", Version(1, 30), es300},
  {"round", Version(1, 30), es300},           {"roundEven", Version(1, 30), es300},
  {"trunc", Version(1, 30), es300},           {"isnan", Version(1, 30), es300},
  {"isinf", Version(1, 30), es300},           {"sinh", Version(1, 30), es300},
  {"cosh", Version(1, 30), es300},            {"tanh", Version(1, 30), es300},
  {"asinh", Version(1, 30), es300},           {"acosh", Version(1, 30), es300},
  {"atanh", Version(1, 30), es300},           {"modf", Version(1, 30), es300},
  {"inverse", Version(1, 40), es300},         {"determinant", Version(1, 50), es300},
  {"floatBitsToInt", Version(3, 30), es300},  {"floatBitsToUint", Version(3, 30), es300},
  {"intBitsToFloat", Version(3, 30), es300},  {"uintBitsToFloat", Version(3, 30), es300},
};

// Types that came after desktop GLSL 1.10 and ES 1.00; an ES version of 0.0
// means that no GLSL ES has the type.
struct LaterType {
  const char *name;
  Version version;
  Version es;
};

const LaterType later_types[] = {
  {"sampler1D", Version(1, 10), Version()},
  {"sampler1DShadow", Version(1, 10), Version()},
  {"sampler2DShadow", Version(1, 10), es300},
  {"samplerCubeShadow", Version(1, 30), es300},
  {"sampler1DArray", Version(1, 30), Version()},
  {"sampler1DArrayShadow", Version(1, 30), Version()},
  {"sampler2DArray", Version(1, 30), es300},
  {"sampler2DArrayShadow", Version(1, 30), es300},
  {"isampler1D", Version(1, 30), Version()},
  {"usampler1D", Version(1, 30), Version()},
  {"isampler2D", Version(1, 30), es300},
  {"usampler2D", Version(1, 30), es300},
  {"isampler3D", Version(1, 30), es300},
  {"usampler3D", Version(1, 30), es300},
  {"isamplerCube", Version(1, 30), es300},
  {"usamplerCube", Version(1, 30), es300},
  {"isampler2DArray", Version(1, 30), es300},
  {"usampler2DArray", Version(1, 30), es300},
  {"sampler2DRect", Version(1, 40), Version()},
  {"sampler2DRectShadow", Version(1, 40), Version()},
  {"samplerBuffer", Version(1, 40), Version(3, 20)},
  {"sampler2DMS", Version(1, 50), Version(3, 10)},
  {"sampler2DMSArray", Version(1, 50), Version(3, 20)},
  {"samplerCubeArray", Version(4, 0), Version(3, 20)},
  {"uint", Version(1, 30), es300},
  {"uvec2", Version(1, 30), es300},
  {"uvec3", Version(1, 30), es300},
  {"uvec4", Version(1, 30), es300},
  {"mat2x2", Version(1, 20), es300},
  {"mat2x3", Version(1, 20), es300},
  {"mat2x4", Version(1, 20), es300},
  {"mat3x2", Version(1, 20), es300},
  {"mat3x3", Version(1, 20), es300},
  {"mat3x4", Version(1, 20), es300},
  {"mat4x2", Version(1, 20), es300},
  {"mat4x3", Version(1, 20), es300},
  {"mat4x4", Version(1, 20), es300},
  {"double", Version(4, 0), Version()},
  {"dvec2", Version(4, 0), Version()},
  {"dvec3", Version(4, 0), Version()},
  {"dvec4", Version(4, 0), Version()},
};

bool has_prefix(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The scalar kind of a type: 'f' (float), 'i' (int), 'u' (uint), 'b'
// (bool), 'd' (double), or 0 for structs, samplers and types not known.
char kind_of(const std::string &type) {
  if (type == "float"sv || has_prefix(type, "vec") || has_prefix(type, "mat"))
    return 'f';
  if (type == "int"sv || has_prefix(type, "ivec"))
    return 'i';
  if (type == "uint"sv || has_prefix(type, "uvec"))
    return 'u';
  if (type == "bool"sv || has_prefix(type, "bvec"))
    return 'b';
  if (type == "double"sv || has_prefix(type, "dvec") || has_prefix(type, "dmat"))
    return 'd';
  return 0;
}

bool is_matrix(const std::string &type) { return has_prefix(type, "mat") || has_prefix(type, "dmat"); }

bool is_vector(const std::string &type) { return type.find("vec") != std::string::npos && type.size() <= 5; }

// Components of a vector; 1 for a scalar.
unsigned vector_size(const std::string &type) {
  if (!is_vector(type))
    return 1;
  char last = type.back();
  return (last >= '2' && last <= '4') ? static_cast<unsigned>(last - '0') : 0;
}

// Columns and rows of a matrix type ("mat3" or "mat2x4").
void matrix_shape(const std::string &type, unsigned &columns, unsigned &rows) {
  std::string::size_type at = type.find("mat") + 3;
  columns = (at < type.size() ? static_cast<unsigned>(type[at] - '0') : 0);
  rows = (at + 2 < type.size() && type[at + 1] == 'x' ? static_cast<unsigned>(type[at + 2] - '0') : columns);
}

// The scalar or vector of a kind and size.
std::string vector_type(char kind, unsigned size) {
  static const char *const scalars[] = {"float", "int", "uint", "bool", "double"};
  static const char prefixes[] = "fiubd";
  const char *found = std::strchr(prefixes, kind);
  if (!kind || !found || size == 0 || size > 4)
    return std::string();
  std::size_t index = static_cast<std::size_t>(found - prefixes);
  if (size == 1)
    return scalars[index];
  static const char *const vectors[] = {"vec", "ivec", "uvec", "bvec", "dvec"};
  return vectors[index] + std::to_string(size);
}

std::string expression_type(const Expression *expr);

// The type of a literal token; empty for one that isn't a number or a
// truth value.
std::string literal_type(const std::string &token) {
  if (token == "true"sv || token == "false"sv)
    return "bool";
  if (token.empty() || !(std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '.'))
    return std::string();
  bool hex = token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  if (!hex && (token.find_first_of(".eEfF") != std::string::npos))
    return token.find("lf") != std::string::npos || token.find("LF") != std::string::npos ? "double" : "float";
  if (token.back() == 'u' || token.back() == 'U')
    return "uint";
  return "int";
}

// The type of an operation on two operands, as GLSL gives it after any
// implicit conversion.
std::string arithmetic_type(const std::string &left, const std::string &right) {
  char lk = kind_of(left), rk = kind_of(right);
  if (!lk || !rk)
    return std::string();
  char kind = (lk == rk ? lk : (lk == 'd' || rk == 'd') ? 'd' : 'f');
  bool lm = is_matrix(left), rm = is_matrix(right);
  unsigned columns = 0, rows = 0;
  if (lm && rm)
    return left == right ? left : std::string();
  if (lm && vector_size(right) > 1) {
    matrix_shape(left, columns, rows);
    return vector_type(kind, rows);
  }
  if (rm && vector_size(left) > 1) {
    matrix_shape(right, columns, rows);
    return vector_type(kind, columns);
  }
  if (lm)
    return left;
  if (rm)
    return right;
  return vector_type(kind, std::max(vector_size(left), vector_size(right)));
}

// Builtin functions whose result has the shape of their widest argument:
// float only in GLSL 1.10 and ES, some also for integers from 1.30.
const char *const componentwise_builtins[] = {
  "radians", "degrees",   "sin",       "cos",   "tan",   "asin",  "acos",        "atan",    "sinh",
  "cosh",    "tanh",      "asinh",     "acosh", "atanh", "pow",   "exp",         "log",     "exp2",
  "log2",    "sqrt",      "inversesqrt", "abs", "sign",  "floor", "trunc",       "round",   "roundEven",
  "ceil",    "fract",     "mod",       "min",   "max",   "clamp", "mix",         "step",    "smoothstep",
  "normalize", "faceforward", "reflect", "refract", "dFdx", "dFdy", "fwidth",
};

// Those that take integers from GLSL 1.30 (ES 3.00) on.
const char *const integer_builtins[] = {"abs", "sign", "min", "max", "clamp"};

bool is_listed(const char *const *begin, const char *const *end, const std::string &name) {
  for (const char *const *i = begin; i != end; ++i)
    if (name == *i)
      return true;
  return false;
}

std::string call_type(const FunctionCall &call) {
  if (call.constructor)
    return call.name;
  if (call.declaration)
    return call.declaration->return_type;
  const std::string &name = call.name;
  std::vector<std::string> args;
  for (const RefPtr<Expression> &a : call.arguments)
    args.push_back(expression_type(a.get()));
  if (is_listed(std::begin(componentwise_builtins), std::end(componentwise_builtins), name)) {
    std::string result;
    for (const std::string &a : args) {
      if (a.empty())
        return std::string();
      result = result.empty() ? a : arithmetic_type(result, a);
    }
    return result;
  }
  if (name == "length"sv || name == "distance"sv || name == "dot"sv || name == "determinant"sv)
    return "float";
  if (name == "cross"sv)
    return "vec3";
  if (name == "any"sv || name == "all"sv)
    return "bool";
  if (name == "transpose"sv || name == "inverse"sv)
    return args.empty() ? std::string() : args.front();
  std::string sampler = args.empty() ? std::string() : args.front();
  if (name == "textureSize"sv) {
    if (sampler.find("Cube") != std::string::npos)
      return sampler.find("Array") != std::string::npos ? "ivec3" : "ivec2";
    unsigned dimensions = 3;
    if (sampler.find("1D") != std::string::npos)
      dimensions = 1;
    else if (sampler.find("2D") != std::string::npos)
      dimensions = 2;
    if (sampler.find("Array") != std::string::npos)
      ++dimensions;
    return vector_type('i', dimensions);
  }
  if (has_prefix(name, "texture") || has_prefix(name, "texelFetch") || has_prefix(name, "shadow")) {
    if (has_prefix(name, "texture") && sampler.find("Shadow") != std::string::npos)
      return "float";
    if (has_prefix(sampler, "isampler"))
      return "ivec4";
    if (has_prefix(sampler, "usampler"))
      return "uvec4";
    return "vec4";
  }
  return std::string();
}

const char *builtin_variable_type(const std::string &name) {
  static const std::pair<const char *, const char *> builtins[] = {
    {"gl_Position", "vec4"},  {"gl_FragCoord", "vec4"}, {"gl_FragColor", "vec4"}, {"gl_PointCoord", "vec2"},
    {"gl_PointSize", "float"}, {"gl_FragDepth", "float"}, {"gl_FrontFacing", "bool"}, {"gl_VertexID", "int"},
    {"gl_InstanceID", "int"}, {"gl_PrimitiveID", "int"},
  };
  for (const auto &b : builtins)
    if (name == b.first)
      return b.second;
  return "";
}

std::string declared_type(const VariableDeclaration &var) { return var.array ? var.type + "[]" : var.type; }

// The type of an expression as far as the tree tells it; empty when it
// doesn't (an undeclared name, a function of no known result).
std::string expression_type(const Expression *expr) {
  if (!expr)
    return std::string();
  if (auto *literal = dynamic_cast<const Literal *>(expr))
    return literal_type(literal->token);
  if (auto *parexpr = dynamic_cast<const ParenthesizedExpression *>(expr))
    return expression_type(parexpr->expression.get());
  if (auto *var = dynamic_cast<const VariableReference *>(expr))
    return var->declaration ? declared_type(*var->declaration) : builtin_variable_type(var->name);
  if (auto *memacc = dynamic_cast<const MemberAccess *>(expr)) {
    if (memacc->declaration)
      return declared_type(*memacc->declaration);
    std::string left = expression_type(memacc->left.get());
    if (!is_vector(left) && left != "float"sv && left != "int"sv)
      return std::string();
    if (memacc->member.find_first_not_of("xyzwrgbastpq") != std::string::npos)
      return std::string();
    return vector_type(kind_of(left), static_cast<unsigned>(memacc->member.size()));
  }
  if (auto *unary = dynamic_cast<const UnaryExpression *>(expr))
    return unary->oper == "!"sv ? "bool" : expression_type(unary->expression.get());
  if (auto *assign = dynamic_cast<const Assignment *>(expr))
    return expression_type(assign->left.get());
  if (auto *binary = dynamic_cast<const BinaryExpression *>(expr)) {
    const std::string &op = binary->oper;
    if (op == "["sv) {
      std::string left = expression_type(binary->left.get());
      if (left.size() > 2 && left.compare(left.size() - 2, 2, "[]") == 0)
        return left.substr(0, left.size() - 2);
      if (is_matrix(left)) {
        unsigned columns = 0, rows = 0;
        matrix_shape(left, columns, rows);
        return vector_type(kind_of(left), rows);
      }
      return is_vector(left) ? vector_type(kind_of(left), 1) : std::string();
    }
    if (op == "?"sv || op == ","sv)
      return expression_type(binary->right.get());
    if (op == ":"sv)
      return expression_type(binary->left.get());
    if (op == "=="sv || op == "!="sv || op == "<"sv || op == ">"sv || op == "<="sv || op == ">="sv ||
        op == "&&"sv || op == "||"sv || op == "^^"sv)
      return "bool";
    if (op == "<<"sv || op == ">>"sv)
      return expression_type(binary->left.get());
    return arithmetic_type(expression_type(binary->left.get()), expression_type(binary->right.get()));
  }
  if (auto *call = dynamic_cast<const FunctionCall *>(expr))
    return call_type(*call);
  return std::string();
}

bool is_integer(char kind) { return kind == 'i' || kind == 'u'; }

} // namespace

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

namespace {

std::string version_text(GLApi api, const Version &v) {
  return format(api == OPENGL_ES2 ? "ES %d.%02d" : "%d.%02d", static_cast<unsigned>(v.major),
                static_cast<unsigned>(v.minor));
}

} // namespace

void ProgramCompiler::LegacyConverter::require(const std::string &feature, const Version &desktop,
                                               const Version &es) {
  if (target_api == OPENGL_ES2 && es == Version())
    throw std::runtime_error(format("%s needs desktop GLSL %s, the target is %s", feature,
                                    version_text(OPENGL, desktop), version_text(target_api, target_version)));
  const Version &needed = (target_api == OPENGL_ES2 ? es : desktop);
  // What the first version has needs no version line.
  if (target_api == OPENGL && !(Version(1, 10) < needed))
    return;
  if (!check_version(needed))
    throw std::runtime_error(format("%s needs GLSL %s, the target is %s", feature, version_text(target_api, needed),
                                    version_text(target_api, target_version)));
}

void ProgramCompiler::LegacyConverter::enable_extension(const std::string &name) {
  if (!stage)
    return;
  for (const std::string &e : stage->extensions)
    if (e == name)
      return;
  stage->extensions.push_back(name);
}

void ProgramCompiler::LegacyConverter::drop_unused_extensions(Stage &s) {
  if (s.extensions.empty())
    return;
  // What needs each extension, at any depth (a call inside a call too).
  struct Users : TraversingVisitor {
    using TraversingVisitor::visit;
    std::set<std::string> used;
    void visit(VariableDeclaration &var) override {
      if (var.type == "sampler3D"sv)
        used.insert("GL_OES_texture_3D");
      else if (var.type == "sampler2DShadow"sv)
        used.insert("GL_EXT_shadow_samplers");
      TraversingVisitor::visit(var);
    }
    void visit(FunctionCall &call) override {
      if (call.name == "dFdx"sv || call.name == "dFdy"sv || call.name == "fwidth"sv)
        used.insert("GL_OES_standard_derivatives");
      TraversingVisitor::visit(call);
    }
  } users;
  s.content.visit(users);
  const std::set<std::string> &used = users.used;
  std::vector<std::string> kept;
  for (const std::string &e : s.extensions)
    if (used.count(e))
      kept.push_back(e);
  s.extensions.swap(kept);
}

void ProgramCompiler::LegacyConverter::apply(Stage &s) {
  s.api = target_api;
  // GLSL ES links only shaders of one version, and a text without a
  // version line is desktop GLSL 1.10 to some readers: every ES stage
  // states the target's version.
  if (target_api == OPENGL_ES2 && s.required_version < target_version)
    s.required_version = target_version;
  if (s.type == GEOMETRY) {
    // Geometry shaders came with GLSL 1.50 (ES 3.20); an older target has
    // no way to state one.
    Version needed = (target_api == OPENGL_ES2 ? Version(3, 20) : Version(1, 50));
    if (target_version < needed)
      throw std::runtime_error(format("geometry shaders need GLSL %s, the target is %s",
                                      version_text(target_api, needed), version_text(target_api, target_version)));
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

void ProgramCompiler::LegacyConverter::visit(UnaryExpression &unary) {
  convert_operand(unary.expression);
  if (unary.oper == "~"sv)
    require("the operator ~", Version(1, 30), es300);
}

void ProgramCompiler::LegacyConverter::visit(BinaryExpression &binary) {
  convert_operand(binary.left);
  convert_operand(binary.right);
  const std::string &op = binary.oper;
  if (op == "%"sv || op == "<<"sv || op == ">>"sv || op == "&"sv || op == "|"sv || op == "^"sv)
    require("the operator " + op, Version(1, 30), es300);
  if (op == "+"sv || op == "-"sv || op == "*"sv || op == "/"sv || op == "<"sv || op == ">"sv || op == "<="sv ||
      op == ">="sv || op == "=="sv || op == "!="sv) {
    std::string left = expression_type(binary.left.get()), right = expression_type(binary.right.get());
    check_conversion(left, right);
    check_conversion(right, left);
  }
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

void ProgramCompiler::LegacyConverter::visit(Return &ret) {
  convert_operand(ret.expression);
  if (function && ret.expression)
    check_conversion(expression_type(ret.expression.get()), function->return_type);
}

void ProgramCompiler::LegacyConverter::visit_children(VariableDeclaration &var) {
  if (var.layout)
    var.layout->visit(*this);
  // The initialiser was converted before anything else of the declaration.
  convert_operand(var.array_size);
}

void ProgramCompiler::LegacyConverter::visit(Assignment &assign) {
  convert_operand(assign.left);
  convert_operand(assign.right);
  const std::string &op = assign.oper;
  if (op == "%="sv || op == "<<="sv || op == ">>="sv || op == "&="sv || op == "|="sv || op == "^="sv)
    require("the operator " + op, Version(1, 30), es300);
  check_conversion(expression_type(assign.right.get()), expression_type(assign.left.get()));
  if (assign.target_declaration && output_names.count(assign.target_declaration) &&
      !supports_unified_interface_syntax())
    assign.target_declaration = nullptr;
}

void ProgramCompiler::LegacyConverter::check_type(const std::string &type) {
  std::string base = type.substr(0, type.find('['));
  // GLSL ES 1.00 has 3D textures and shadow samplers only through these
  // extensions. Enabling one that the GL lacks only warns, so a sampler
  // that the optimiser drops later costs nothing.
  if (target_api == OPENGL_ES2 && target_version < es300 && base == "sampler3D"sv) {
    enable_extension("GL_OES_texture_3D");
    return;
  }
  if (target_api == OPENGL_ES2 && target_version < es300 && base == "sampler2DShadow"sv) {
    enable_extension("GL_EXT_shadow_samplers");
    return;
  }
  for (const LaterType &t : later_types)
    if (base == t.name) {
      require(t.name, t.version, t.es);
      return;
    }
}

void ProgramCompiler::LegacyConverter::check_conversion(const std::string &from, const std::string &to) {
  char from_kind = kind_of(from), to_kind = kind_of(to);
  if (!from_kind || !to_kind || from_kind == to_kind)
    return;
  if (is_integer(from_kind) && (to_kind == 'f' || to_kind == 'd'))
    require(format("implicit conversion of %s to %s", from, to), Version(1, 20), Version());
}

void ProgramCompiler::LegacyConverter::check_builtin_function(const FunctionCall &call) {
  if (call.declaration)
    return;
  if (call.constructor) {
    // A matrix made of one matrix takes its columns (GLSL 1.10 and ES 1.00
    // reserve this).
    if (is_matrix(call.name) && call.arguments.size() == 1 &&
        is_matrix(expression_type(call.arguments.front().get())))
      require("a matrix constructed from a matrix", Version(1, 20), es300);
    return;
  }
  for (const LaterBuiltin &b : later_builtins)
    if (call.name == b.name) {
      require(call.name, b.version, b.es);
      break;
    }
  if (call.name == "dFdx"sv || call.name == "dFdy"sv || call.name == "fwidth"sv) {
    if (target_api == OPENGL_ES2 && target_version < es300)
      enable_extension("GL_OES_standard_derivatives");
    return;
  }
  if (!is_listed(std::begin(componentwise_builtins), std::end(componentwise_builtins), call.name))
    return;
  // Integer arguments take the integer overload where there is one, else
  // they convert to float; mixed arguments convert to float.
  bool all_integer = !call.arguments.empty(), any_integer = false, any_float = false;
  for (const RefPtr<Expression> &a : call.arguments) {
    char kind = kind_of(expression_type(a.get()));
    all_integer = all_integer && is_integer(kind);
    any_integer = any_integer || is_integer(kind);
    any_float = any_float || kind == 'f';
  }
  if (all_integer && is_listed(std::begin(integer_builtins), std::end(integer_builtins), call.name))
    require("integer " + call.name, Version(1, 30), es300);
  else if (any_integer && (any_float || all_integer))
    require(format("implicit conversion of int arguments of %s to float", call.name), Version(1, 20), Version());
}

void ProgramCompiler::LegacyConverter::visit(FunctionCall &call) {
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
      call.name = (target_api == OPENGL_ES2 ? "shadow2DEXT" : "shadow2D");
    else if (type == "samplerCube"sv)
      call.name = "textureCube";
    else if (type.find("sampler") != std::string::npos)
      throw std::runtime_error(format("texture on a %s needs GLSL %s", type,
                                      target_api == OPENGL_ES2 ? "ES 3.00" : "1.30"));
    for (RefPtr<Expression> &arg : call.arguments)
      convert_operand(arg);
  } else {
    for (RefPtr<Expression> &arg : call.arguments)
      convert_operand(arg);
  }
  // Checked on the converted arguments, which name what the text will.
  check_builtin_function(call);
  if (call.declaration) {
    const std::vector<RefPtr<VariableDeclaration>> &params = call.declaration->parameters;
    for (std::size_t i = 0; i < params.size() && i < call.arguments.size(); ++i)
      check_conversion(expression_type(call.arguments[i].get()), params[i]->type);
  }
}

void ProgramCompiler::LegacyConverter::visit(VariableDeclaration &var) {
  check_type(var.type);
  if (var.interpolation == "flat"sv || var.interpolation == "smooth"sv)
    require(var.interpolation + " interpolation", Version(1, 30), es300);
  else if (var.interpolation == "noperspective"sv)
    require("noperspective interpolation", Version(1, 30), Version());
  if (var.init_expression) {
    // Converted first, so that the value's type is the one printed.
    convert_operand(var.init_expression);
    check_conversion(expression_type(var.init_expression.get()), var.type);
  }
  // Parameter qualifiers are not stage interfaces: they exist in every GLSL
  // version and a parameter can't be taken out of its function.
  if (in_parameters) {
    visit_children(var);
    return;
  }

  if (is_stage_interface_between_stages(var))
    check_stage_interface_link(var);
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

namespace {

const Layout::Qualifier *find_location(const VariableDeclaration &var) {
  if (var.layout)
    for (const Layout::Qualifier &q : var.layout->qualifiers)
      if (q.identifier == "location"sv)
        return &q;
  return nullptr;
}

} // namespace

void ProgramCompiler::LegacyConverter::check_stage_interface_link(VariableDeclaration &var) {
  // An input meets the output of the previous stage by location when
  // either side has one, so a location given on one side only (an input
  // made for a bare reference, say) is given to the other as well. Where
  // the target can't state locations both lose theirs.
  VariableDeclaration *partner = var.linked_declaration;
  if (var.interface != "in"sv || !partner || partner == &var || !stage || !stage->previous)
    return;
  const Layout::Qualifier *own = find_location(var), *other = find_location(*partner);
  if (!own == !other)
    return;
  if (!supports_stage_interface_locations())
    return;
  VariableDeclaration &missing = (own ? *partner : var);
  const Layout::Qualifier &given = (own ? *own : *other);
  if (!missing.layout)
    missing.layout = new Layout;
  missing.layout->qualifiers.push_back(given);
  // The previous stage was converted already; it states the version too.
  Version needed = (target_api == OPENGL_ES2 ? Version(3, 10) : Version(4, 10));
  if (own && stage->previous->required_version < needed)
    stage->previous->required_version = needed;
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
  check_type(func.return_type);
  ScopedAssignment<const FunctionDeclaration *> current(function, &func);
  {
    ScopedAssignment<bool> parameters(in_parameters, true);
    for (const RefPtr<VariableDeclaration> &p : func.parameters)
      p->visit(*this);
  }
  visit(func.body);
}

} // namespace GL
} // namespace Kvt
