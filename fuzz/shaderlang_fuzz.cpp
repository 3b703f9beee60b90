// Parses arbitrary bytes as shader dialect source. Any outcome but a clean
// tree or a std::runtime_error with a located message is a fault. A parsed
// tree is also cloned and walked, so that deep trees that slipped past the
// nesting limit would show up here, and the resolving passes run over it as
// the compiler would run them on each stage, unused code is removed until
// nothing more goes, and the result is printed.
#include "gl/shaderlang/declarationcombiner.h"
#include "gl/shaderlang/declarationreorderer.h"
#include "gl/shaderlang/formatter.h"
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/programcompiler.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/unusedfunctionlocator.h"
#include "gl/shaderlang/unusedvariablelocator.h"
#include "gl/shaderlang/variableresolver.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace Kvt::GL::ProgramSyntax;

struct Counter : TraversingVisitor {
  unsigned nodes = 0;
  using TraversingVisitor::visit;
  void visit(Block &b) override {
    ++nodes;
    TraversingVisitor::visit(b);
  }
  void visit(VariableReference &) override { ++nodes; }
  void visit(Literal &) override { ++nodes; }
};

unsigned count(Block &b) {
  Counter c;
  b.visit(c);
  return c.nodes;
}

void resolve(Stage &stage) {
  using PC = Kvt::GL::ProgramCompiler;
  PC::apply<PC::DeclarationCombiner>(stage);
  PC::apply<PC::DeclarationReorderer>(stage);
  PC::apply<PC::FunctionResolver>(stage);
  PC::apply<PC::VariableResolver>(stage);
  PC::apply<PC::DeclarationReorderer>(stage);
  PC::apply<PC::FunctionResolver>(stage);
  // Every sweep must remove something, or the compiler's loop would never
  // end.
  while (true) {
    std::set<Node *> unused = PC::apply<PC::UnusedVariableLocator>(stage);
    std::set<Node *> functions = PC::apply<PC::UnusedFunctionLocator>(stage);
    unused.insert(functions.begin(), functions.end());
    if (unused.empty())
      break;
    unsigned before = count(stage.content);
    std::string text_before = PC::apply<PC::Formatter>(stage);
    PC::apply<PC::NodeRemover>(stage, unused);
    if (count(stage.content) == before && PC::apply<PC::Formatter>(stage) == text_before)
      std::abort();
  }
  PC::apply<PC::Formatter>(stage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string source(reinterpret_cast<const char *>(data), size);
  Kvt::GL::ShaderParser parser;
  try {
    Module *module = parser.parse(source, "fuzz.glsl");
    StageType last = SHARED;
    for (Stage &stage : module->stages) {
      if (stage.type <= last)
        std::abort();
      last = stage.type;
      Stage copy(stage);
      if (count(copy.content) != count(stage.content))
        std::abort();
      Kvt::GL::ProgramCompiler::apply<Kvt::GL::ProgramCompiler::NodeGatherer<Import>>(stage);
      resolve(copy);
    }
    Stage copy(module->shared);
    if (count(copy.content) != count(module->shared.content))
      std::abort();
    resolve(copy);
  } catch (const std::runtime_error &e) {
    if (std::string(e.what()).compare(0, 10, "fuzz.glsl:") != 0)
      std::abort();
  }
  return 0;
}
