#include "gl/shaderlang/defaultprecisiongenerator.h"

#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

namespace {

bool starts_with(const std::string &text, const char *prefix) { return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

} // namespace

void ProgramCompiler::DefaultPrecisionGenerator::visit(Block &block) {
  if (toplevel) {
    // Statements queued anywhere inside go in front of the outermost
    // statement that holds them.
    toplevel = false;
    try {
      BlockModifier::visit(block);
    } catch (...) {
      toplevel = true;
      throw;
    }
    toplevel = true;
  } else {
    TraversingVisitor::visit(block);
  }
}

void ProgramCompiler::DefaultPrecisionGenerator::visit(Precision &prec) { have_default.insert(prec.type); }

void ProgramCompiler::DefaultPrecisionGenerator::visit(VariableDeclaration &var) {
  if (var.type_declaration)
    return;
  std::string base = var.type;
  if (starts_with(base, "vec") || starts_with(base, "mat"))
    base = "float";
  else if (starts_with(base, "ivec") || starts_with(base, "uvec") || base == "uint"sv)
    base = "int";
  // Only floats, integers and samplers take a default precision: a statement
  // for bool or void would not compile.
  bool sampler = base.find("sampler") != std::string::npos;
  if (base != "float"sv && base != "int"sv && !sampler)
    return;
  // A uniform that the vertex stage declares as well has the vertex
  // default there; ES links the stages only when both declare the same
  // precision, so the fragment stage's uniforms state it.
  if (stage && stage->type == FRAGMENT && var.interface == "uniform"sv && var.precision.empty() && !sampler)
    var.precision = "highp";
  if (have_default.count(base))
    return;
  RefPtr<Precision> prec(new Precision);
  prec->precision = starts_with(base, "sampler") ? "lowp" : stage && stage->type == FRAGMENT ? "mediump" : "highp";
  prec->type = base;
  insert_nodes.push_back(prec);
  have_default.insert(base);
}

} // namespace GL
} // namespace Kvt
