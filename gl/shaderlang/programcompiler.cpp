/*
 * Turns GLSL source into per-stage shader text for a target API and GLSL version. A parsed module
 * brings in its imports first, each file once, and its stages are merged into one module, ordered
 * by stage type and linked through their previous pointers. Each stage then gets the shared
 * declarations it can reach, has its names resolved, gets its interfaces generated and is
 * converted for the target. After that the stages are optimised until a full pass removes nothing,
 * and precision is either generated or stripped. add_shaders formats each stage, maps the GL error
 * log back to the user's files and lines, and binds the stage locations.
 */
#include "gl/shaderlang/programcompiler.h"

#include "core/formatter.h"
#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/shaderlang/builtinshadermodules.h"
#include "gl/shaderlang/constantconditioneliminator.h"
#include "gl/shaderlang/declarationcombiner.h"
#include "gl/shaderlang/declarationreorderer.h"
#include "gl/shaderlang/defaultprecisiongenerator.h"
#include "gl/shaderlang/formatter.h"
#include "gl/shaderlang/functioninliner.h"
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/inlineablefunctionlocator.h"
#include "gl/shaderlang/interfacegenerator.h"
#include "gl/shaderlang/legacyconverter.h"
#include "gl/shaderlang/precisionremover.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/unusedfunctionlocator.h"
#include "gl/shaderlang/unusedvariablelocator.h"
#include "gl/shaderlang/variableresolver.h"
#include "io/base.h"
#include "io/seekable.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

ProgramCompiler::ProgramCompiler() = default;

ProgramCompiler::ProgramCompiler(const Version &glsl_version, GLApi api)
    : explicit_target(true), target_version(glsl_version), target_api(api) {}

ProgramCompiler::~ProgramCompiler() = default;

// Each compile starts a fresh module and records the source's own name as imported, so an import
// whose file name equals it is skipped. The target comes from the current context only when the
// constructor was given none.
void ProgramCompiler::begin(DataFile::Collection *res, const std::string &source_name) {
  resources = res;
  module.reset(new Module);
  imported.insert(source_name);
  if (!explicit_target) {
    target_api = get_gl_api();
    target_version = get_glsl_version();
  }
}

// Source numbers start at 1: the first name gets 1. This leaves 0 meaning "no source", and
// trace_log subtracts 1 to index the names.
unsigned ProgramCompiler::number_source(const std::string &name) {
  source_names.push_back(name);
  return static_cast<unsigned>(source_names.size());
}

void ProgramCompiler::compile(const std::string &source, const std::string &source_name) {
  begin(nullptr, source_name);
  ShaderParser parser;
  parser.set_source_number(number_source(source_name));
  append_module(*parser.parse(source, source_name));
  process();
}

void ProgramCompiler::compile(IO::Base &io, DataFile::Collection *res, const std::string &source_name) {
  begin(res, source_name);
  ShaderParser parser;
  parser.set_source_number(number_source(source_name));
  append_module(*parser.parse(io, source_name));
  process();
}

void ProgramCompiler::compile(IO::Base &io, const std::string &source_name) { compile(io, nullptr, source_name); }

// Imports are appended before the module's own stages, so imported declarations come first in
// every stage. The Import nodes are then removed so they never reach the formatted text.
void ProgramCompiler::append_module(Module &parsed) {
  std::vector<Import *> imports = apply<NodeGatherer<Import>>(parsed.shared);
  for (Import *i : imports)
    import(i->module);
  std::set<Node *> import_nodes(imports.begin(), imports.end());
  apply<NodeRemover>(parsed.shared, import_nodes);

  append_stage(parsed.shared);
  for (Stage &s : parsed.stages)
    append_stage(s);
}

// The name "foo" is looked up as "foo.glsl". The name is recorded before parsing, so a module that
// imports itself, directly or through others, stops here instead of recursing. Without a resource
// collection, the builtin shader sources are searched.
void ProgramCompiler::import(const std::string &name) {
  std::string file_name = name + ".glsl";
  if (imported.count(file_name))
    return;
  imported.insert(file_name);

  std::unique_ptr<IO::Seekable> io(resources ? resources->open_raw(file_name)
                                             : get_builtin_shader_source().open(file_name));
  if (!io)
    throw std::runtime_error(format("module %s not found", name));
  ShaderParser parser;
  parser.set_source_number(number_source(file_name));
  append_module(*parser.parse(*io, file_name));
}

// Shared content always goes to the module's shared stage. Other stages are kept sorted by type,
// and content of a type already present is merged into that stage.
void ProgramCompiler::append_stage(Stage &source) {
  Stage *target = nullptr;
  if (source.type == SHARED) {
    target = &module->shared;
  } else {
    auto i = module->stages.begin();
    while (i != module->stages.end() && i->type < source.type)
      ++i;
    if (i != module->stages.end() && i->type == source.type) {
      target = &*i;
    } else {
      // When a stage is inserted between existing types A and C, the new stage's previous becomes
      // A and C's previous becomes the new stage.
      auto added = module->stages.emplace(i, source.type);
      added->previous = (added == module->stages.begin() ? nullptr : &*std::prev(added));
      if (i != module->stages.end())
        i->previous = &*added;
      target = &*added;
    }
  }

  for (const RefPtr<Node> &n : source.content.body)
    target->content.body.push_back(n);
  DeclarationCombiner combiner;
  // Combining runs over the whole target stage, so declarations from earlier appends and from this
  // one are combined together.
  combiner.apply(*target);
}

void ProgramCompiler::process() {
  for (Stage &s : module->stages)
    generate(s);

  // The scan restarts at the first stage whenever a stage removed something. It therefore ends
  // only after one full pass over all stages removes nothing.
  for (auto i = module->stages.begin(); i != module->stages.end();) {
    if (optimize(*i))
      i = module->stages.begin();
    else
      ++i;
  }

  for (Stage &s : module->stages) {
    LegacyConverter::drop_unused_extensions(s);
    // Only OpenGL ES 2 output receives default precisions; every other target loses all precision
    // statements and qualifiers.
    if (target_api == OPENGL_ES2)
      apply<DefaultPrecisionGenerator>(s);
    else
      apply<PrecisionRemover>(s);
  }
}

namespace {

// The names of every call at any depth, arguments included.
class CallNames : public TraversingVisitor {
public:
  using TraversingVisitor::visit;
  // The names stay in the calls, which outlive the walk.
  std::vector<const std::string *> names;
  void visit(FunctionCall &call) override {
    // Constructor calls name types rather than functions, so they are left out.
    if (!call.constructor)
      names.push_back(&call.name);
    TraversingVisitor::visit(call);
  }
};

} // namespace

// Returns the shared non-main functions whose names nothing reachable from the stage calls. Shared
// variables, types and main, plus every node of the stage, act as roots. For example, if the stage
// calls f, f calls g and nothing calls h, then f and g are reached and every overload of h is
// returned.
std::set<Node *> ProgramCompiler::unreachable_shared_functions(const Stage &stage) const {
  std::map<std::string, std::vector<FunctionDeclaration *>> by_name;
  std::vector<Node *> roots;
  for (const RefPtr<Node> &n : module->shared.content.body) {
    auto *func = dynamic_cast<FunctionDeclaration *>(n.get());
    if (func && func->name != "main"sv)
      by_name[func->name].push_back(func);
    else
      roots.push_back(n.get());
  }
  for (const RefPtr<Node> &n : stage.content.body)
    roots.push_back(n.get());

  // Names are followed without regard to overloads, so every function that
  // some call could reach is kept.
  std::set<std::string> reached;
  std::vector<Node *> pending = roots;
  while (!pending.empty()) {
    Node *n = pending.back();
    pending.pop_back();
    CallNames calls;
    n->visit(calls);
    for (const std::string *name : calls.names) {
      // A name that has already been seen is not expanded again, so functions that call each other
      // still end the walk.
      if (!reached.insert(*name).second)
        continue;
      auto i = by_name.find(*name);
      // The first time a name is reached, all shared overloads with that name are queued, and
      // their bodies are scanned for further calls.
      if (i != by_name.end())
        pending.insert(pending.end(), i->second.begin(), i->second.end());
    }
  }

  std::set<Node *> unreachable;
  for (const auto &entry : by_name)
    if (!reached.count(entry.first))
      unreachable.insert(entry.second.begin(), entry.second.end());
  return unreachable;
}

void ProgramCompiler::generate(Stage &stage) {
  // A shared function that nothing of the stage can call would only be
  // cloned to be removed again by the sweeps.
  std::set<Node *> skip = unreachable_shared_functions(stage);
  // Shared nodes are cloned into each stage, so the stages never share nodes with one another or
  // with the module's shared stage.
  inject_block(stage.content, module->shared.content, &skip);
  apply<DeclarationReorderer>(stage);
  apply<FunctionResolver>(stage);
  VariableResolver().apply(stage);
  InterfaceGenerator().apply(stage);
  VariableResolver().apply(stage);
  apply<DeclarationReorderer>(stage);
  apply<FunctionResolver>(stage);
  // With an explicit target, check_extensions is false, and the converter never queries the
  // context.
  LegacyConverter(target_api, target_version, !explicit_target).apply(stage);
}

// Runs one optimisation round over the stage. It returns true when anything was removed, which
// makes process restart its scan. Unused variables and unused functions are collected first and
// then removed together in a single pass.
bool ProgramCompiler::optimize(Stage &stage) {
  ConstantConditionEliminator().apply(stage);
  std::set<FunctionDeclaration *> inlineable = apply<InlineableFunctionLocator>(stage);
  FunctionInliner(inlineable).apply(stage);
  std::set<Node *> unused = apply<UnusedVariableLocator>(stage);
  std::set<Node *> unused_functions = apply<UnusedFunctionLocator>(stage);
  unused.insert(unused_functions.begin(), unused_functions.end());
  apply<NodeRemover>(stage, unused);
  return !unused.empty();
}

// Every clone is inserted before the target's original first node. Source order is therefore kept
// ahead of the target's own nodes: target [x] plus source [a, b] gives [a, b, x]. A null skip set
// injects everything.
void ProgramCompiler::inject_block(Block &target, const Block &source, const std::set<Node *> *skip) {
  auto first = target.body.begin();
  for (const RefPtr<Node> &n : source.body)
    if (!skip || !skip->count(n.get()))
      target.body.insert(first, RefPtr<Node>(n->clone()));
}

std::string ProgramCompiler::get_stage_text(Stage &stage) { return apply<Formatter>(stage); }

// Fills origins with the line origins of the formatted text, which trace_log uses to map GL log
// lines back to source.
std::string ProgramCompiler::get_stage_text(Stage &stage, std::vector<LineOrigin> &origins) {
  Formatter formatter;
  formatter.apply(stage);
  origins = formatter.get_line_origins();
  return formatter.get_result();
}

namespace {

bool is_log_digit(char c) { return c >= '0' && c <= '9'; }

// The text line that a line of a GL compiler's log is about, 0 when it
// names none. GL compilers begin such a line with the source string and the
// line, optionally after a word of severity: "0:9(2): error" (Mesa),
// "ERROR: 0:9: ..." and "0(9) : error ...".
unsigned logged_line(const std::string &log, std::string::size_type at, std::string::size_type end) {
  // A leading word such as a severity is skipped only when the line does not start with a digit.
  // "ERROR: 0:9: x" continues from "0:9: x", while "0:9(2): error" is read as it stands.
  std::string::size_type colon = log.find(": ", at);
  if (colon != std::string::npos && colon < end && colon > at && !is_log_digit(log[at]))
    at = colon + 2;
  std::string::size_type i = at;
  while (i < end && is_log_digit(log[i]))
    ++i;
  // The run of digits is the source string number, and it must be followed by ':' or '('.
  if (i == at || i >= end || (log[i] != ':' && log[i] != '('))
    return 0;
  // In the "0(9)" form, the line number must be closed by ')'. In "0:9(2)", the 9 is followed by
  // '(' and needs no closing.
  const char close = log[i] == '(' ? ')' : 0;
  std::string::size_type first = ++i;
  unsigned line = 0;
  // Accumulation stops once the value reaches 100000000, so one more digit cannot overflow an
  // unsigned value.
  for (; i < end && is_log_digit(log[i]) && line < 100000000; ++i)
    line = line * 10 + static_cast<unsigned>(log[i] - '0');
  if (i == first || (close && (i >= end || log[i] != close)))
    return 0;
  return line;
}

} // namespace

std::string ProgramCompiler::trace_log(const std::string &log, const std::vector<LineOrigin> &origins) const {
  std::string traced;
  std::string::size_type at = 0;
  while (at < log.size()) {
    std::string::size_type end = log.find('\n', at);
    if (end == std::string::npos)
      end = log.size();
    if (unsigned line = logged_line(log, at, end)) {
      // The statement that starts last at or before the line holds it.
      auto after = std::upper_bound(origins.begin(), origins.end(), line,
                                    [](unsigned l, const LineOrigin &o) { return l < o.glsl_line; });
      if (after != origins.begin()) {
        const LineOrigin &o = *std::prev(after);
        if (o.source_number && o.source_number <= source_names.size() && o.source_line)
          traced += format("%s:%d: ", source_names[o.source_number - 1], o.source_line);
      }
    }
    // Every log line is copied unchanged after any prefix, and a newline is restored only where
    // the log had one. The traced log therefore keeps the original line structure, including a
    // trailing newline.
    traced.append(log, at, end - at);
    if (end < log.size())
      traced += '\n';
    at = end + 1;
  }
  return traced;
}

void ProgramCompiler::add_shaders(StageSink &program) {
  // Throws when nothing has been compiled yet.
  if (!module)
    throw invalid_operation("ProgramCompiler::add_shaders");

  for (Stage &s : module->stages) {
    std::vector<LineOrigin> origins;
    std::string text = get_stage_text(s, origins);
    // Only compile_error is rethrown with a traced log; every other exception passes through
    // unchanged.
    try {
      if (s.type == VERTEX)
        program.add_vertex_shader(text);
      else if (s.type == GEOMETRY)
        program.add_geometry_shader(text);
      else if (s.type == FRAGMENT)
        program.add_fragment_shader(text);
    } catch (const compile_error &e) {
      // The log counts lines of the text made here; the user wrote others.
      throw compile_error(trace_log(e.what(), origins));
    }
    if (s.type == VERTEX) {
      // Each location entry maps a name (first) to a location (second), which is bound to the
      // vertex attribute of that name.
      for (const auto &l : s.locations)
        program.bind_attribute(l.second, l.first);
    } else if (s.type == FRAGMENT) {
      if (EXT_gpu_shader4) {
        for (const auto &l : s.locations)
          program.bind_fragment_data(l.second, l.first);
      } else {
        // Without a binding every output would land on the first buffer.
        for (const auto &l : s.locations)
          if (l.second != 0)
            program.bind_fragment_data(l.second, l.first);
      }
    }
  }
}

// The previous stage pointer is restored on both normal and exceptional exit, so a nested apply to
// another stage leaves the outer one's stage in place.
void ProgramCompiler::Visitor::apply(Stage &s) {
  Stage *saved = stage;
  stage = &s;
  try {
    visit(s.content);
  } catch (...) {
    stage = saved;
    throw;
  }
  stage = saved;
}

// The loop does not advance the iterator itself, because flush moves it past the visited node.
void ProgramCompiler::BlockModifier::visit(Block &block) {
  for (auto i = block.body.begin(); i != block.body.end();) {
    (*i)->visit(*this);
    flush(block, i);
  }
}

// Nodes queued during the visit are inserted before the visited node and are not visited by this
// loop. The iterator moves on before the erase so that it stays valid. The removal flag is reset
// so it applies to one node only.
void ProgramCompiler::BlockModifier::flush(Block &block, std::list<RefPtr<Node>>::iterator &position) {
  block.body.insert(position, insert_nodes.begin(), insert_nodes.end());
  insert_nodes.clear();
  auto visited = position++;
  if (remove_node)
    block.body.erase(visited);
  remove_node = false;
}

// Children are visited before deciding on the node itself, so nodes nested inside a kept node are
// also removed.
void ProgramCompiler::NodeRemover::visit(Block &block) {
  for (auto i = block.body.begin(); i != block.body.end();) {
    (*i)->visit(*this);
    if (to_remove.count(i->get()))
      i = block.body.erase(i);
    else
      ++i;
  }
}

// An empty removal set returns early and leaves all tables untouched.
void ProgramCompiler::NodeRemover::visit(VariableDeclaration &var) {
  if (to_remove.empty())
    return;
  if (to_remove.count(&var)) {
    // Only the stage's own interface variable leaves the tables: a local
    // that shadows it by name must not take the live variable's entries
    // (and its bound location) with it.
    if (stage) {
      bool listed = false;
      for (auto *table : {&stage->in_variables, &stage->out_variables}) {
        auto i = table->find(var.name);
        // A table entry is erased only when it points at this exact declaration.
        if (i != table->end() && i->second == &var) {
          table->erase(i);
          listed = true;
        }
      }
      // The location is also dropped for a declaration that carries an interface qualifier even
      // when no table lists it.
      if (listed || !var.interface.empty())
        stage->locations.erase(var.name);
    }
    // The partner declaration's link back is cleared, so it does not keep pointing at the removed
    // declaration.
    if (var.linked_declaration)
      var.linked_declaration->linked_declaration = nullptr;
  } else if (var.init_expression && to_remove.count(var.init_expression.get())) {
    // When only the initializer was marked for removal, the declaration stays but without an
    // initial value.
    var.init_expression = nullptr;
  }
}

const Module &ProgramCompiler::get_builtins() {
  // Built on the first call and kept for the rest of the program, so every later call returns the
  // same module.
  static const RefPtr<Module> builtins(create_builtins());
  return *builtins;
}

Stage *ProgramCompiler::get_builtins(StageType type) {
  // The shared stage has no builtins, and a stage type with no builtin stage also yields null.
  if (type == SHARED)
    return nullptr;
  // The const_cast lets callers receive a mutable pointer to a builtin stage.
  Module &builtins = const_cast<Module &>(get_builtins());
  for (Stage &s : builtins.stages)
    if (s.type == type)
      return &s;
  return nullptr;
}

Module *ProgramCompiler::create_builtins() {
  // Only vertex and geometry stages get builtin declarations, written as GLSL and parsed like user
  // code.
  static const char source[] = "#pragma KVT stage(vertex)\n"
                               "out gl_PerVertex {\n"
                               "  vec4 gl_Position;\n"
                               "  float gl_ClipDistance[];\n"
                               "};\n"
                               "#pragma KVT stage(geometry)\n"
                               "in gl_PerVertex {\n"
                               "  vec4 gl_Position;\n"
                               "  float gl_ClipDistance[];\n"
                               "} gl_in[];\n"
                               "out gl_PerVertex {\n"
                               "  vec4 gl_Position;\n"
                               "  float gl_ClipDistance[];\n"
                               "};\n";

  ShaderParser parser;
  const Module *parsed = parser.parse(source, "<builtin>");
  std::unique_ptr<Module> module(new Module);
  for (const RefPtr<Node> &n : parsed->shared.content.body)
    module->shared.content.body.push_back(RefPtr<Node>(n->clone()));
  for (const Stage &s : parsed->stages)
    module->stages.push_back(s);

  for (Stage &s : module->stages) {
    // Visited directly rather than applied: applying would look for the
    // builtins being made here.
    VariableResolver resolver;
    resolver.visit(s.content);
    for (auto &entry : s.content.variables)
      entry.second->linked_declaration = entry.second;
  }
  // Ownership passes to the caller; get_builtins keeps the module in a RefPtr.
  return module.release();
}

} // namespace GL
} // namespace Kvt
