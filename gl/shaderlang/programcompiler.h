#ifndef KVT_GL_SHADERLANG_PROGRAMCOMPILER_H
#define KVT_GL_SHADERLANG_PROGRAMCOMPILER_H

#include "core/refptr.h"
#include "gl/shaderlang/programsyntax.h"

#include <list>
#include <set>
#include <vector>

namespace Kvt {
namespace GL {

// Compiles dialect modules into GLSL stages through a series of passes. Each
// pass is a short-lived visitor that runs on one stage.
class ProgramCompiler {
public:
  // Base of the compiler passes: a traversal that knows the stage it runs on.
  class Visitor : public ProgramSyntax::TraversingVisitor {
  public:
    using TraversingVisitor::visit;
    // Walks the stage's content with stage pointing at it; the previous
    // pointer comes back also when the walk throws.
    virtual void apply(ProgramSyntax::Stage &s);

  protected:
    ProgramSyntax::Stage *stage = nullptr;
  };

  // A pass that edits the block it walks: setting remove_node drops the
  // statement being visited, nodes put in insert_nodes go in front of it.
  // Inserted statements are not visited by the same walk.
  class BlockModifier : public Visitor {
  public:
    using Visitor::visit;
    void visit(ProgramSyntax::Block &block) override;

  protected:
    bool remove_node = false;
    std::vector<RefPtr<ProgramSyntax::Node>> insert_nodes;

    // Applies the pending changes at a statement and moves position on to
    // the next statement.
    void flush(ProgramSyntax::Block &block, std::list<RefPtr<ProgramSyntax::Node>>::iterator &position);
  };

  // Collects every node of one class, in traversal order, at any depth.
  template <typename T>
  class NodeGatherer : public Visitor {
  public:
    using Visitor::visit;
    void visit(T &node) override { nodes.push_back(&node); }
    const std::vector<T *> &get_result() const { return nodes; }

  private:
    std::vector<T *> nodes;
  };

  // Removes a set of nodes: statements leave their blocks, removed
  // interface variables leave the stage's tables and their partner's link,
  // and a removed initialiser leaves its declaration without one.
  class NodeRemover : public Visitor {
  public:
    using Visitor::visit;
    explicit NodeRemover(const std::set<ProgramSyntax::Node *> &nodes) : to_remove(nodes) {}
    void visit(ProgramSyntax::Block &block) override;
    void visit(ProgramSyntax::VariableDeclaration &var) override;
    void get_result() const {}

  private:
    std::set<ProgramSyntax::Node *> to_remove;
  };

  class DeclarationCombiner;
  class DeclarationReorderer;
  class FunctionResolver;
  class VariableResolver;
  class Formatter;
  class UnusedVariableLocator;
  class UnusedFunctionLocator;
  class InterfaceGenerator;
  class ExpressionEvaluator;
  class ConstantConditionEliminator;
  class InlineableFunctionLocator;
  class FunctionInliner;
  class LegacyConverter;
  class PrecisionRemover;
  class DefaultPrecisionGenerator;

  // The builtin declarations of the stages (gl_PerVertex and its members),
  // made once and shared by every compilation until the program ends.
  static const ProgramSyntax::Module &get_builtins();
  // The builtin stage of a type; null when there is none (always for the
  // shared section and the fragment stage).
  static ProgramSyntax::Stage *get_builtins(ProgramSyntax::StageType type);

  // Runs a pass on a stage and returns the pass's result.
  template <typename T>
  static auto apply(ProgramSyntax::Stage &stage) {
    T pass;
    pass.apply(stage);
    return pass.get_result();
  }

  template <typename T, typename A>
  static auto apply(ProgramSyntax::Stage &stage, const A &argument) {
    T pass(argument);
    pass.apply(stage);
    return pass.get_result();
  }

private:
  static ProgramSyntax::Module *create_builtins();
};

} // namespace GL
} // namespace Kvt

#endif
