/*
 * Renders a ProgramSyntax tree as a single line by visiting nodes and appending to text. Each
 * visit override writes its own piece and gets its children's pieces through sub or of. of runs a
 * fresh TreeDump on the child, so nested output is built in a separate string and spliced into the
 * parent's. A null child prints as "<null>" instead of being dereferenced. The Module overload
 * dumps the shared block, then each stage's block labelled with its stage name, joined by " | ".
 */
#ifndef KVT_TESTS_GL_SHADERLANG_TREEDUMP_H
#define KVT_TESTS_GL_SHADERLANG_TREEDUMP_H

#include "gl/shaderlang/programsyntax.h"

#include <string>

// Writes a syntax tree in a compact form that shows its structure, so that
// tests can state a whole tree in one line. Expressions are written prefix
// style: (+ a b), (set= a b) for an assignment, (pre- a), (post++ a),
// (. a member), (paren a), (call f a b), (ctor vec3 1.0). Statements end in
// ';'; a block with braces is written {...}, one without as its statements.
class TreeDump : public Kvt::GL::ProgramSyntax::NodeVisitor {
public:
  // Overrides only ever append here, so visiting two nodes with one TreeDump concatenates their
  // dumps.
  std::string text;

  // A new visitor is used so that the caller's own text is left untouched.
  static std::string of(Kvt::GL::ProgramSyntax::Node &node) {
    TreeDump d;
    node.visit(d);
    return d.text;
  }

  static std::string of(const Kvt::GL::ProgramSyntax::Module &module) {
    // The const is cast away because visit takes a non-const Node&. The dump only reads the
    // blocks.
    std::string out = "shared: " + of(const_cast<Kvt::GL::ProgramSyntax::Block &>(module.shared.content));
    for (const Kvt::GL::ProgramSyntax::Stage &s : module.stages)
      out += std::string(" | ") + Kvt::GL::ProgramSyntax::get_stage_name(s.type) + ": " +
             of(const_cast<Kvt::GL::ProgramSyntax::Block &>(s.content));
    return out;
  }

  using NodeVisitor::visit;

  // Statements are separated by single spaces with none before or after. An empty braced block
  // gives "{}", as in "void main() {}", and an empty unbraced block gives "".
  void visit(Kvt::GL::ProgramSyntax::Block &block) override {
    std::string inner;
    for (auto &s : block.body) {
      if (!inner.empty())
        inner += ' ';
      inner += of(*s);
    }
    text += block.use_braces ? "{" + inner + "}" : inner;
  }
  void visit(Kvt::GL::ProgramSyntax::Literal &l) override { text += l.token; }
  void visit(Kvt::GL::ProgramSyntax::ParenthesizedExpression &p) override {
    text += "(paren " + sub(p.expression) + ")";
  }
  void visit(Kvt::GL::ProgramSyntax::VariableReference &v) override { text += v.name; }
  void visit(Kvt::GL::ProgramSyntax::MemberAccess &m) override {
    text += "(. " + sub(m.left) + " " + m.member + ")";
  }
  void visit(Kvt::GL::ProgramSyntax::UnaryExpression &u) override {
    // Prefix and postfix forms share the operator text, and the word before it tells them apart:
    // ++i gives "(pre++ i)" and i++ gives "(post++ i)".
    text += std::string("(") + (u.prefix ? "pre" : "post") + u.oper + " " + sub(u.expression) + ")";
  }
  void visit(Kvt::GL::ProgramSyntax::BinaryExpression &b) override {
    // after is placed inside the closing parenthesis, right after the right operand. The tests
    // show indexing as "([ arr 1])", with "]" coming from after.
    text += "(" + b.oper + " " + sub(b.left) + " " + sub(b.right) + b.after + ")";
  }
  void visit(Kvt::GL::ProgramSyntax::Assignment &a) override {
    // The operator follows "set" directly, so a plain assignment reads "(set= a b)".
    text += "(set" + a.oper + " " + sub(a.left) + " " + sub(a.right) + ")";
  }
  void visit(Kvt::GL::ProgramSyntax::FunctionCall &c) override {
    // The constructor flag alone picks the word, so vec4(1.0) dumps as "(ctor vec4 1.0)" while
    // f(x) dumps as "(call f x)".
    text += std::string(c.constructor ? "(ctor " : "(call ") + c.name;
    for (auto &a : c.arguments)
      text += " " + sub(a);
    text += ")";
  }
  void visit(Kvt::GL::ProgramSyntax::ExpressionStatement &e) override { text += sub(e.expression) + ";"; }
  void visit(Kvt::GL::ProgramSyntax::Import &i) override { text += "import " + i.module + ";"; }
  void visit(Kvt::GL::ProgramSyntax::Precision &p) override {
    text += "precision " + p.precision + " " + p.type + ";";
  }
  void visit(Kvt::GL::ProgramSyntax::Layout &l) override {
    text += "layout(";
    for (std::size_t i = 0; i < l.qualifiers.size(); ++i) {
      if (i)
        text += ",";
      text += l.qualifiers[i].identifier;
      if (!l.qualifiers[i].value.empty())
        text += "=" + l.qualifiers[i].value;
    }
    text += ")";
  }
  void visit(Kvt::GL::ProgramSyntax::InterfaceLayout &l) override {
    visit(l.layout);
    text += " " + l.interface + ";";
  }
  void visit(Kvt::GL::ProgramSyntax::StructDeclaration &s) override {
    text += "struct " + s.name + " " + of(s.members) + ";";
  }
  void visit(Kvt::GL::ProgramSyntax::VariableDeclaration &v) override {
    if (v.layout) {
      visit(*v.layout);
      text += " ";
    }
    // Qualifiers print in this fixed order, each followed by a space, whatever their order in the
    // source. Empty ones are skipped.
    for (const std::string *q : {&v.sampling, &v.interpolation, &v.interface, &v.precision})
      if (!q->empty())
        text += *q + " ";
    if (v.constant)
      text += "const ";
    text += v.type + " " + v.name;
    if (v.array)
      text += "[" + sub(v.array_size) + "]";
    if (v.init_expression)
      text += " = " + sub(v.init_expression);
    text += ";";
  }
  void visit(Kvt::GL::ProgramSyntax::InterfaceBlock &b) override {
    text += "block " + b.interface + " " + b.name + " " + of(b.members);
    if (!b.instance_name.empty())
      text += " " + b.instance_name + (b.array ? "[]" : "");
    text += ";";
  }
  void visit(Kvt::GL::ProgramSyntax::FunctionDeclaration &f) override {
    text += f.return_type + " " + f.name + "(";
    for (std::size_t i = 0; i < f.parameters.size(); ++i) {
      if (i)
        text += ", ";
      auto &p = *f.parameters[i];
      text += (p.interface.empty() ? "" : p.interface + " ") + p.type + " " + p.name;
    }
    text += ")";
    // Only a declaration whose definition points to itself prints its body. Any other, such as the
    // prototype "float g();" in the tests, ends with ";".
    text += f.definition == &f ? " " + of(f.body) : ";";
  }
  void visit(Kvt::GL::ProgramSyntax::Conditional &c) override {
    text += "if(" + sub(c.condition) + ") " + of(c.body);
    // An empty else block prints nothing, so an else with no statements dumps the same as no else
    // at all.
    if (!c.else_body.body.empty())
      text += " else " + of(c.else_body);
  }
  void visit(Kvt::GL::ProgramSyntax::Iteration &i) override {
    // The init statement's dump already ends in ";", so only the condition gets one here: "for(int
    // i = 0; (< i 4); (pre++ i)) {...}".
    text += "for(" + sub(i.init_statement) + " " + sub(i.condition) + "; " + sub(i.loop_expression) + ") " +
            of(i.body);
  }
  void visit(Kvt::GL::ProgramSyntax::Passthrough &p) override {
    text += p.subscript ? "passthrough[" + sub(p.subscript) + "];" : std::string("passthrough;");
  }
  void visit(Kvt::GL::ProgramSyntax::Return &r) override {
    text += r.expression ? "return " + sub(r.expression) + ";" : std::string("return;");
  }
  void visit(Kvt::GL::ProgramSyntax::Jump &j) override { text += j.keyword + ";"; }

private:
  template <typename T>
  static std::string sub(const Kvt::RefPtr<T> &node) {
    // Every child reference goes through here, so a missing child shows as "<null>".
    return node ? of(*node) : std::string("<null>");
  }
};

#endif
