// Runs the per-stage passes of the shader compiler over arbitrary dialect
// source: resolving, the stage interfaces, then constant conditions, inlining
// and unused-code removal until nothing more goes, and finally printing. Any
// outcome but a printed stage or a located source error (or an unreadable
// number in a condition) is a fault, and so is a sweep loop that does not end.
#include "gl/shaderlang/constantconditioneliminator.h"
#include "gl/shaderlang/formatter.h"
#include "gl/shaderlang/functioninliner.h"
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/inlineablefunctionlocator.h"
#include "gl/shaderlang/interfacegenerator.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/unusedfunctionlocator.h"
#include "gl/shaderlang/unusedvariablelocator.h"
#include "gl/shaderlang/variableresolver.h"

#include "core/except.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace Kvt::GL::ProgramSyntax;
using PC = Kvt::GL::ProgramCompiler;

void optimise(Stage &stage) {
  for (unsigned sweep = 0;; ++sweep) {
    if (sweep > 10000)
      std::abort();
    PC::apply<PC::ConstantConditionEliminator>(stage);
    PC::apply<PC::FunctionResolver>(stage);
    PC::apply<PC::VariableResolver>(stage);
    std::set<FunctionDeclaration *> inlineable = PC::apply<PC::InlineableFunctionLocator>(stage);
    PC::apply<PC::FunctionInliner>(stage, inlineable);
    PC::apply<PC::VariableResolver>(stage);
    std::set<Node *> unused = PC::apply<PC::UnusedVariableLocator>(stage);
    std::set<Node *> functions = PC::apply<PC::UnusedFunctionLocator>(stage);
    unused.insert(functions.begin(), functions.end());
    if (unused.empty())
      break;
    PC::apply<PC::NodeRemover>(stage, unused);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string source(reinterpret_cast<const char *>(data), size);
  Kvt::GL::ShaderParser parser;
  try {
    Module *module = parser.parse(source, "fuzz.glsl");
    for (Stage &stage : module->stages) {
      PC::apply<PC::FunctionResolver>(stage);
      PC::apply<PC::VariableResolver>(stage);
      PC::apply<PC::InterfaceGenerator>(stage);
      PC::apply<PC::VariableResolver>(stage);
    }
    for (Stage &stage : module->stages) {
      optimise(stage);
      PC::apply<PC::Formatter>(stage);
    }
  } catch (const Kvt::lexical_error &e) {
    if (std::string(e.what()).compare(0, 15, "conversion of '") != 0)
      std::abort();
  } catch (const std::runtime_error &e) {
    if (std::string(e.what()).compare(0, 10, "fuzz.glsl:") != 0)
      std::abort();
  }
  return 0;
}
