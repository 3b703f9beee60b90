#include "gl/shaderlang/programcompiler.h"

#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/variableresolver.h"

#include <memory>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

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

void ProgramCompiler::BlockModifier::visit(Block &block) {
  for (auto i = block.body.begin(); i != block.body.end();) {
    (*i)->visit(*this);
    flush(block, i);
  }
}

void ProgramCompiler::BlockModifier::flush(Block &block, std::list<RefPtr<Node>>::iterator &position) {
  block.body.insert(position, insert_nodes.begin(), insert_nodes.end());
  insert_nodes.clear();
  auto visited = position++;
  if (remove_node)
    block.body.erase(visited);
  remove_node = false;
}

void ProgramCompiler::NodeRemover::visit(Block &block) {
  for (auto i = block.body.begin(); i != block.body.end();) {
    (*i)->visit(*this);
    if (to_remove.count(i->get()))
      i = block.body.erase(i);
    else
      ++i;
  }
}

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
        if (i != table->end() && i->second == &var) {
          table->erase(i);
          listed = true;
        }
      }
      if (listed || !var.interface.empty())
        stage->locations.erase(var.name);
    }
    if (var.linked_declaration)
      var.linked_declaration->linked_declaration = nullptr;
  } else if (var.init_expression && to_remove.count(var.init_expression.get())) {
    var.init_expression = nullptr;
  }
}

const Module &ProgramCompiler::get_builtins() {
  static const RefPtr<Module> builtins(create_builtins());
  return *builtins;
}

Stage *ProgramCompiler::get_builtins(StageType type) {
  if (type == SHARED)
    return nullptr;
  Module &builtins = const_cast<Module &>(get_builtins());
  for (Stage &s : builtins.stages)
    if (s.type == type)
      return &s;
  return nullptr;
}

Module *ProgramCompiler::create_builtins() {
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
  return module.release();
}

} // namespace GL
} // namespace Kvt
