/*
 * Clears every precision qualifier from variable declarations and removes every default precision
 * statement.
 */
#include "gl/shaderlang/precisionremover.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::PrecisionRemover::visit(Precision &) { remove_node = true; }

void ProgramCompiler::PrecisionRemover::visit(VariableDeclaration &var) { var.precision.clear(); }

} // namespace GL
} // namespace Kvt
