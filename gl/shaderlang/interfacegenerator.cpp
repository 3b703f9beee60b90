/*
 * Connects stage inputs and outputs. Names found among the previous stage's outputs become inputs,
 * local out declarations become top-level outputs, and a passthrough becomes assignments from
 * inputs to outputs. New declarations wait in iface_declarations until the top-level loop inserts
 * them before the statement that caused them. Vertex outputs carry "_vs_out_" and geometry outputs
 * "_gs_out_".
 */
#include "gl/shaderlang/interfacegenerator.h"

#include "core/scopedassignment.h"

#include <string_view>
#include <vector>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

std::string ProgramCompiler::InterfaceGenerator::get_out_prefix(StageType type) {
  if (type == VERTEX)
    return "_vs_out_";
  if (type == GEOMETRY)
    return "_gs_out_";
  return std::string();
}

void ProgramCompiler::InterfaceGenerator::apply(Stage &s) {
  // The first stage has no input prefix, and a fragment stage has no output prefix.
  in_prefix = s.previous ? get_out_prefix(s.previous->type) : std::string();
  out_prefix = get_out_prefix(s.type);
  BlockModifier::apply(s);
}

std::string ProgramCompiler::InterfaceGenerator::change_prefix(const std::string &name,
                                                               const std::string &prefix) const {
  // Example: in a geometry stage after a vertex stage, both "_vs_out_color" and "color" become
  // "_gs_out_color" under prefix "_gs_out_".
  if (!in_prefix.empty() && name.compare(0, in_prefix.size(), in_prefix) == 0)
    return prefix + name.substr(in_prefix.size());
  return prefix + name;
}

void ProgramCompiler::InterfaceGenerator::visit(Block &block) {
  ++scope_level;
  try {
    for (auto i = block.body.begin(); i != block.body.end();) {
      (*i)->visit(*this);
      // Declarations queued in nested scopes wait until their top-level statement is done, so they
      // go in before that statement.
      if (scope_level == 1) {
        // Taken out of the table first: visiting an inserted declaration
        // may generate further ones, which belong to the next statement.
        auto pending = std::move(iface_declarations);
        iface_declarations.clear();
        for (auto &entry : pending) {
          block.body.insert(i, entry.second);
          entry.second->visit(*this);
        }
      }
      // The loop header never advances i; that is left to flush.
      flush(block, i);
    }
  } catch (...) {
    --scope_level;
    throw;
  }
  --scope_level;
}

void ProgramCompiler::InterfaceGenerator::visit(VariableReference &var) {
  // Only unresolved names in a stage after the first are candidates, and a name already queued is
  // not generated again.
  if (var.declaration || var.interface_block || !stage || !stage->previous || iface_declarations.count(var.name))
    return;
  const auto &outputs = stage->previous->out_variables;
  auto i = outputs.find(var.name);
  // Example: in a fragment stage after a vertex stage, an unresolved "color" matches the output
  // "_vs_out_color". It gets an input of that name and is renamed to it.
  if (i == outputs.end())
    i = outputs.find(in_prefix + var.name);
  if (i == outputs.end())
    return;
  VariableDeclaration &out = *i->second;
  generate_interface(out, "in", out.name);
  var.name = out.name;
}

void ProgramCompiler::InterfaceGenerator::visit(InterfaceBlock &) {
  // The members of an interface block pass between stages as the block; they
  // are neither taken out of it nor matched one by one.
}

void ProgramCompiler::InterfaceGenerator::visit(FunctionDeclaration &func) {
  {
    ScopedAssignment<bool> parameters(in_parameters, true);
    for (const RefPtr<VariableDeclaration> &p : func.parameters)
      p->visit(*this);
  }
  visit(func.body);
}

void ProgramCompiler::InterfaceGenerator::visit(VariableDeclaration &var) {
  // Function parameters carry in and out as directions, not as stage interfaces.
  if (in_parameters) {
  } else if (var.interface == "out"sv) {
    // At the top level an out declaration is already an output. Inside a function it is moved to
    // the top level under its name without the input prefix, and its initialiser becomes an
    // assignment statement.
    if (scope_level == 1) {
      stage->out_variables[var.name] = &var;
    } else if (generate_interface(var, "out", change_prefix(var.name, std::string()))) {
      remove_node = true;
      if (var.init_expression) {
        insert_assignment(var.name, var.init_expression->clone());
        // Returning skips visiting the removed declaration, since insert_assignment already
        // visited the copied initialiser.
        return;
      }
    }
  } else if (var.interface == "in"sv) {
    stage->in_variables[var.name] = &var;
    // A generated input already points at its source, which now points back. Other inputs link
    // both ways to the previous stage's output of the same name.
    if (var.linked_declaration) {
      var.linked_declaration->linked_declaration = &var;
    } else if (stage->previous) {
      auto i = stage->previous->out_variables.find(var.name);
      if (i != stage->previous->out_variables.end()) {
        var.linked_declaration = i->second;
        i->second->linked_declaration = &var;
      }
    }
  }
  BlockModifier::visit(var);
}

bool ProgramCompiler::InterfaceGenerator::generate_interface(VariableDeclaration &source,
                                                             const std::string &interface,
                                                             const std::string &name) {
  const auto &table = (interface == "in"sv ? stage->in_variables : stage->out_variables);
  // A name already declared or queued keeps its first declaration, and false tells the caller
  // nothing was added.
  if (table.count(name) || iface_declarations.count(name))
    return false;

  RefPtr<VariableDeclaration> decl = new VariableDeclaration;
  decl->sampling = source.sampling;
  decl->interface = interface;
  decl->type = source.type;
  decl->type_declaration = source.type_declaration;
  decl->name = name;
  // So in a geometry stage an input taken from a vertex output is an array, while an output made
  // from a geometry input is not.
  if (stage->type == GEOMETRY) {
    // Geometry inputs arrive once per vertex of the primitive.
    if (source.array && source.interface != "in"sv)
      decl->array = true;
    else
      decl->array = (interface == "in"sv);
  } else {
    decl->array = source.array;
  }
  // An array without a size expression stays unsized.
  if (decl->array && source.array_size)
    decl->array_size = source.array_size->clone();
  if (interface == "in"sv)
    decl->linked_declaration = &source;

  iface_declarations[name] = decl;
  return true;
}

void ProgramCompiler::InterfaceGenerator::insert_assignment(const std::string &left, Expression *right) {
  RefPtr<Expression> value(right);
  RefPtr<Assignment> assign = new Assignment;
  RefPtr<VariableReference> target = new VariableReference;
  target->name = left;
  assign->left = target;
  assign->oper = "=";
  assign->right = value;
  RefPtr<ExpressionStatement> statement = new ExpressionStatement;
  statement->expression = assign;
  // Only the value may need inputs. The target names what this stage writes;
  // taking it for a read could turn it into an input of the same name.
  if (assign->right)
    assign->right->visit(*this);
  insert_nodes.push_back(statement);
}

void ProgramCompiler::InterfaceGenerator::visit(Passthrough &pass) {
  // The inputs to copy are this stage's declared inputs plus those queued so far.
  std::vector<VariableDeclaration *> sources;
  for (auto &entry : stage->in_variables)
    sources.push_back(entry.second);
  for (auto &entry : iface_declarations)
    if (entry.second->interface == "in"sv)
      sources.push_back(entry.second.get());

  // Previous-stage outputs that no input links to yet get a generated input, so all of them are
  // passed on.
  if (stage->previous) {
    for (auto &entry : stage->previous->out_variables) {
      VariableDeclaration *out = entry.second;
      bool linked = false;
      for (VariableDeclaration *s : sources)
        if (s->linked_declaration == out)
          linked = true;
      if (!linked && generate_interface(*out, "in", out->name))
        sources.push_back(out);
    }
  }

  // With a subscript, each value is read for one vertex, as color[i]; otherwise it is read whole.
  auto vertex_of = [&pass](Expression *array) -> Expression * {
    if (!pass.subscript)
      return array;
    BinaryExpression *subscript = new BinaryExpression;
    subscript->left = array;
    subscript->oper = "[";
    subscript->right = pass.subscript->clone();
    subscript->after = "]";
    return subscript;
  };

  // A geometry stage also copies the position: gl_Position = gl_in[i].gl_Position.
  if (stage->type == GEOMETRY) {
    VariableReference *gl_in = new VariableReference;
    gl_in->name = "gl_in";
    MemberAccess *position = new MemberAccess;
    position->left = vertex_of(gl_in);
    position->member = "gl_Position";
    insert_assignment("gl_Position", position);
  }

  for (VariableDeclaration *s : sources) {
    // Example: in a geometry stage after a vertex stage this writes _gs_out_color =
    // _vs_out_color[i].
    std::string out_name = change_prefix(s->name, out_prefix);
    generate_interface(*s, "out", out_name);
    VariableReference *ref = new VariableReference;
    ref->name = s->name;
    insert_assignment(out_name, vertex_of(ref));
  }

  // The passthrough statement itself is dropped, leaving the queued assignments.
  remove_node = true;
}

} // namespace GL
} // namespace Kvt
