#include "gl/shaderlang/programcompiler.h"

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
    if (stage) {
      stage->in_variables.erase(var.name);
      stage->out_variables.erase(var.name);
      stage->locations.erase(var.name);
    }
    if (var.linked_declaration)
      var.linked_declaration->linked_declaration = nullptr;
  } else if (var.init_expression && to_remove.count(var.init_expression.get())) {
    var.init_expression = nullptr;
  }
}

} // namespace GL
} // namespace Kvt
