#ifndef KVT_GL_SHADERLANG_PROGRAMCOMPILER_H
#define KVT_GL_SHADERLANG_PROGRAMCOMPILER_H

#include "core/refptr.h"
#include "gl/platform/version.h"
#include "gl/shaderlang/programsyntax.h"
#include "gl/shaderlang/stagesink.h"

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Kvt {
namespace IO {
class Base;
}
namespace DataFile {
class Collection;
}

namespace GL {

// Compiles dialect source, with the modules it imports, into one GLSL text
// per stage and hands those to a program. A compiler serves one compilation.
// Each pass is a short-lived visitor that runs on one stage.
class ProgramCompiler {
public:
  // For the GL API and GLSL version of the current context, asked when a
  // compilation first needs them.
  ProgramCompiler();
  // For a target given here; no GL query is made for it, so the texts can
  // be produced without a context.
  explicit ProgramCompiler(const Version &glsl_version, GLApi api = OPENGL);
  ~ProgramCompiler();
  ProgramCompiler(const ProgramCompiler &) = delete;
  ProgramCompiler &operator=(const ProgramCompiler &) = delete;

  // Source held in memory; imports come from the built-in shader source.
  void compile(const std::string &source, const std::string &source_name);
  // A stream's whole content; imports are opened through resources (the
  // engine's resource collection) when it is not null, else from the
  // built-in shader source.
  void compile(IO::Base &io, DataFile::Collection *resources, const std::string &source_name);
  void compile(IO::Base &io, const std::string &source_name);

  // Creates the shaders of the compiled stages, attaches them to the
  // program with their attribute and output bindings. The caller links.
  void add_shaders(StageSink &program);

  // Where a line of a stage's GLSL text was written in the dialect: the
  // number of its source in the compilation and the line there, both 0 for
  // text the compiler made.
  struct LineOrigin {
    unsigned glsl_line;
    unsigned source_number;
    unsigned source_line;
  };

  // The compiled module; null before the first compile.
  const ProgramSyntax::Module *get_module() const { return module.get(); }
  // The GLSL text of a compiled stage, as add_shaders hands it to GL.
  static std::string get_stage_text(ProgramSyntax::Stage &stage);
  // The same, with the origins of its lines.
  static std::string get_stage_text(ProgramSyntax::Stage &stage, std::vector<LineOrigin> &origins);
  // The GL compiler's log with the dialect file and line in front of each
  // line that names a line of the text ("fade.glsl:11: 0:9(2): error: ..."),
  // where the origins know it.
  std::string trace_log(const std::string &log, const std::vector<LineOrigin> &origins) const;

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
  DataFile::Collection *resources = nullptr;
  std::unique_ptr<ProgramSyntax::Module> module;
  std::set<std::string> imported;
  // The names of the sources parsed, source number n at n - 1.
  std::vector<std::string> source_names;
  bool explicit_target = false;
  Version target_version;
  GLApi target_api = OPENGL;

  static ProgramSyntax::Module *create_builtins();

  void begin(DataFile::Collection *res, const std::string &source_name);
  // Numbers a new source of the compilation.
  unsigned number_source(const std::string &name);
  void append_module(ProgramSyntax::Module &parsed);
  void import(const std::string &name);
  void append_stage(ProgramSyntax::Stage &source);
  void process();
  void generate(ProgramSyntax::Stage &stage);
  bool optimize(ProgramSyntax::Stage &stage);
  // Puts clones of the source's statements, less those to skip, in front of
  // the target's.
  static void inject_block(ProgramSyntax::Block &target, const ProgramSyntax::Block &source,
                           const std::set<ProgramSyntax::Node *> *skip = nullptr);
  std::set<ProgramSyntax::Node *> unreachable_shared_functions(const ProgramSyntax::Stage &stage) const;
};

} // namespace GL
} // namespace Kvt

#endif
