/*
 * Turns a stage's tree back into GLSL text by appending to one string as the tree is walked. apply
 * writes the version and extension lines, each visit appends its node's text, and blocks add
 * indentation, braces and the breaks between statements. For each statement it also records the
 * output line where the statement starts. current_line counts breaks only past the last counted
 * position, so the rejoining of an else line has to move that count back.
 */
#include "gl/shaderlang/formatter.h"

#include "core/formatter.h"

#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

void ProgramCompiler::Formatter::apply(Stage &s) {
  const Version &version = s.required_version;
  // A default Version means no version line. Major and minor fill three digits: 3.0 gives
  // "#version 300" and 1.30 gives "#version 130". ES stages from 3.0 on add "es".
  if (version != Version()) {
    formatted += format("#version %d%02d", static_cast<unsigned>(version.major), static_cast<unsigned>(version.minor));
    if (s.api == OPENGL_ES2 && version >= Version(3, 0))
      formatted += " es";
    formatted += '\n';
  }
  for (const std::string &e : s.extensions)
    formatted += "#extension " + e + " : enable\n";
  Visitor::apply(s);
}

unsigned ProgramCompiler::Formatter::current_line() {
  // Scans only the text added since the last call, so each character is counted once.
  for (; counted_to < formatted.size(); ++counted_to)
    if (formatted[counted_to] == '\n')
      ++breaks_counted;
  return breaks_counted + 1;
}

void ProgramCompiler::Formatter::print(const RefPtr<Expression> &expr) {
  if (expr)
    expr->visit(*this);
}

void ProgramCompiler::Formatter::visit(Block &block) {
  if (else_if)
    --else_if;

  unsigned outer = indent;
  // Braces are printed when the block asks for them or when a nested block has other than one
  // statement. A top-level block without braces stays at level 0; any other block is one level
  // deeper. Example: a one-statement body under an if at level 1 gets no braces and is indented 4
  // spaces.
  bool braces = block.use_braces || (outer != 0 && block.body.size() != 1);
  unsigned level = (braces || outer != 0) ? outer + 1 : 0;

  if (braces)
    formatted += std::string(2 * outer, ' ') + "{\n";
  indent = level;
  for (auto i = block.body.begin(); i != block.body.end();) {
    formatted.append(2 * level, ' ');
    // Noted before the statement is printed, at the line where its text begins.
    line_origins.push_back({current_line(), (*i)->source_number, (*i)->source_line});
    (*i)->visit(*this);
    // Only the first statement of an else block may continue the else line.
    else_if = 0;
    // Line breaks separate statements rather than end them; the closing brace adds its own break.
    if (++i != block.body.end())
      formatted += '\n';
  }
  indent = outer;
  if (braces)
    formatted += "\n" + std::string(2 * outer, ' ') + "}";
}

void ProgramCompiler::Formatter::visit(Literal &literal) { formatted += literal.token; }

void ProgramCompiler::Formatter::visit(ParenthesizedExpression &parexpr) {
  formatted += '(';
  print(parexpr.expression);
  formatted += ')';
}

void ProgramCompiler::Formatter::visit(VariableReference &var) { formatted += var.name; }

void ProgramCompiler::Formatter::visit(MemberAccess &memacc) {
  print(memacc.left);
  formatted += '.';
  formatted += memacc.member;
}

void ProgramCompiler::Formatter::visit(UnaryExpression &unary) {
  if (unary.prefix)
    formatted += unary.oper;
  print(unary.expression);
  if (!unary.prefix)
    formatted += unary.oper;
}

void ProgramCompiler::Formatter::visit(BinaryExpression &binary) {
  print(binary.left);
  formatted += binary.oper;
  print(binary.right);
  // after closes operators written around their right operand, such as a subscript with oper "["
  // and after "]".
  formatted += binary.after;
}

void ProgramCompiler::Formatter::visit(Assignment &assign) {
  print(assign.left);
  formatted += ' ' + assign.oper + ' ';
  print(assign.right);
}

void ProgramCompiler::Formatter::visit(FunctionCall &call) {
  formatted += call.name + '(';
  for (auto i = call.arguments.begin(); i != call.arguments.end(); ++i) {
    if (i != call.arguments.begin())
      formatted += ", ";
    print(*i);
  }
  formatted += ')';
}

void ProgramCompiler::Formatter::visit(ExpressionStatement &expr) {
  print(expr.expression);
  formatted += ';';
}

void ProgramCompiler::Formatter::visit(Import &import) { formatted += "import " + import.module + ';'; }

void ProgramCompiler::Formatter::visit(Precision &prec) {
  formatted += "precision " + prec.precision + ' ' + prec.type + ';';
}

void ProgramCompiler::Formatter::visit(Layout &layout) {
  formatted += "layout(";
  for (auto i = layout.qualifiers.begin(); i != layout.qualifiers.end(); ++i) {
    if (i != layout.qualifiers.begin())
      formatted += ", ";
    formatted += i->identifier;
    // A qualifier without a value prints as its bare identifier, as in layout(std140, binding=0).
    if (!i->value.empty())
      formatted += '=' + i->value;
  }
  formatted += ')';
}

void ProgramCompiler::Formatter::visit(InterfaceLayout &layout) {
  visit(layout.layout);
  formatted += ' ' + layout.interface + ';';
}

void ProgramCompiler::Formatter::visit(StructDeclaration &strct) {
  formatted += "struct " + strct.name + '\n';
  visit(strct.members);
  formatted += ';';
}

void ProgramCompiler::Formatter::visit(VariableDeclaration &var) {
  if (var.layout) {
    visit(*var.layout);
    formatted += ' ';
  }
  if (var.constant)
    formatted += "const ";
  if (!var.interpolation.empty())
    formatted += var.interpolation + ' ';
  if (!var.sampling.empty())
    formatted += var.sampling + ' ';
  // Members of an interface block do not repeat the block's own qualifier.
  if (!var.interface.empty() && var.interface != block_interface) {
    std::string word = var.interface;
    // Before GLSL 1.30 (ES 3.00) stage inputs and outputs have their older names; a
    // parameter's direction keeps its word, which is the same in every
    // version.
    if (stage && !parameter_list &&
        stage->required_version < (stage->api == OPENGL_ES2 ? Version(3, 0) : Version(1, 30))) {
      // Example: a vertex "in" becomes "attribute" and a fragment "in" becomes "varying", while a
      // fragment "out" keeps its word.
      if (stage->type == VERTEX && word == "in"sv)
        word = "attribute";
      else if (stage->type == VERTEX && word == "out"sv)
        word = "varying";
      else if (stage->type == FRAGMENT && word == "in"sv)
        word = "varying";
    }
    formatted += word + ' ';
  }
  if (!var.precision.empty())
    formatted += var.precision + ' ';
  formatted += var.type + ' ' + var.name;
  if (var.array) {
    formatted += '[';
    print(var.array_size);
    formatted += ']';
  }
  if (var.init_expression) {
    formatted += " = ";
    print(var.init_expression);
  }
  // Parameters are separated by the function's commas instead.
  if (!parameter_list)
    formatted += ';';
}

void ProgramCompiler::Formatter::visit(InterfaceBlock &iface) {
  formatted += iface.interface + ' ' + iface.name + '\n';
  // Saved and restored, so the enclosing value is in force again after the members.
  std::string saved = block_interface;
  block_interface = iface.interface;
  visit(iface.members);
  block_interface = saved;
  if (!iface.instance_name.empty()) {
    formatted += ' ' + iface.instance_name;
    if (iface.array)
      formatted += "[]";
  }
  formatted += ';';
}

void ProgramCompiler::Formatter::visit(FunctionDeclaration &func) {
  formatted += func.return_type + ' ' + func.name + '(';
  for (auto i = func.parameters.begin(); i != func.parameters.end(); ++i) {
    if (i != func.parameters.begin())
      formatted += ", ";
    // Parameters print without ";" and keep their direction words.
    bool saved = parameter_list;
    parameter_list = true;
    (*i)->visit(*this);
    parameter_list = saved;
  }
  formatted += ')';
  // Only the declaration that is its own definition prints a body; any other prints as a
  // prototype.
  if (func.definition == &func) {
    formatted += '\n';
    visit(func.body);
  } else {
    formatted += ';';
  }
}

void ProgramCompiler::Formatter::visit(Conditional &cond) {
  // This if is the first statement of an else block. The last line break and the indentation after
  // it become one space, giving "else if(". indent drops a level, so this if's body lines up with
  // the body of the if that owns the else.
  if (else_if) {
    std::string::size_type line_break = formatted.rfind('\n');
    if (line_break != std::string::npos) {
      formatted.replace(line_break, std::string::npos, " ");
      // The removed break had already been counted, so the count steps back to before it.
      if (counted_to > line_break) {
        counted_to = line_break;
        --breaks_counted;
      }
      // This statement, the last one noted, now starts on the else line.
      if (!line_origins.empty())
        line_origins.back().glsl_line = current_line();
    }
    // A conditional at the stage's top level has no deeper level to undo.
    indent -= (else_if < indent ? else_if : indent);
  }

  formatted += "if(";
  print(cond.condition);
  formatted += ")\n";
  visit(cond.body);

  if (!cond.else_body.body.empty()) {
    // "else" starts a new line at the conditional's own level. Setting else_if to 2 lets the else
    // block's first statement join that line if it is a conditional.
    formatted += "\n" + std::string(2 * indent, ' ') + "else\n";
    unsigned saved = else_if;
    else_if = 2;
    visit(cond.else_body);
    else_if = saved;
  }
}

void ProgramCompiler::Formatter::visit(Iteration &iter) {
  formatted += "for(";
  // The init statement prints its own ";", so a declaration gives "for(int i = 0; i<n; ++i)".
  if (iter.init_statement)
    iter.init_statement->visit(*this);
  formatted += ' ';
  print(iter.condition);
  formatted += "; ";
  print(iter.loop_expression);
  formatted += ")\n";
  visit(iter.body);
}

void ProgramCompiler::Formatter::visit(Return &ret) {
  if (ret.expression) {
    formatted += "return ";
    print(ret.expression);
    formatted += ';';
  } else {
    formatted += "return;";
  }
}

void ProgramCompiler::Formatter::visit(Jump &jump) { formatted += jump.keyword + ';'; }

} // namespace GL
} // namespace Kvt
