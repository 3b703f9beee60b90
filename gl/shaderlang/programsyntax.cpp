/*
 * Implements deep copying and double dispatch for the syntax tree, plus the default walk of
 * TraversingVisitor. Each copy constructor clones the owned children through clone_child, so a
 * cloned subtree shares no child with its source. Declaration links and scope tables are copied as
 * plain pointers and still point into the source tree. KVT_NODE_COMMON gives every node class
 * clone(), built on its copy constructor, and visit(), which calls the visitor overload for the
 * node's own class. The traversal walks only owned children, never the plain-pointer links.
 */
#include "gl/shaderlang/programsyntax.h"

namespace Kvt {
namespace GL {
namespace ProgramSyntax {

namespace {

// Clones a possibly null child; a null child stays null in the copy, so optional parts such as a
// missing initialiser or return value survive cloning.
template <typename T>
RefPtr<T> clone_child(const RefPtr<T> &child) {
  return child ? RefPtr<T>(child->clone()) : RefPtr<T>();
}

// Clones each element in order; a null element stays null.
template <typename T>
std::vector<RefPtr<T>> clone_children(const std::vector<RefPtr<T>> &children) {
  std::vector<RefPtr<T>> result;
  result.reserve(children.size());
  for (const RefPtr<T> &c : children)
    result.push_back(clone_child(c));
  return result;
}

} // namespace

// Node(other) carries the source line and source number over, so a cloned statement still traces
// back to where the parser found it.
Block::Block(const Block &other)
    : Node(other), use_braces(other.use_braces), types(other.types), variables(other.variables),
      instances(other.instances) {
  for (const RefPtr<Node> &s : other.body)
    body.push_back(clone_child(s));
}

ParenthesizedExpression::ParenthesizedExpression(const ParenthesizedExpression &other)
    : Expression(other), expression(clone_child(other.expression)) {}

MemberAccess::MemberAccess(const MemberAccess &other)
    : Expression(other), left(clone_child(other.left)), member(other.member),
      declaration(other.declaration) {}

UnaryExpression::UnaryExpression(const UnaryExpression &other)
    : Expression(other), oper(other.oper), expression(clone_child(other.expression)),
      prefix(other.prefix) {}

BinaryExpression::BinaryExpression(const BinaryExpression &other)
    : Expression(other), left(clone_child(other.left)), oper(other.oper),
      right(clone_child(other.right)), after(other.after) {}

// The name, the declaration link and the constructor flag are copied as they stand; only the
// arguments are cloned.
FunctionCall::FunctionCall(const FunctionCall &other)
    : Expression(other), name(other.name), declaration(other.declaration),
      constructor(other.constructor), arguments(clone_children(other.arguments)) {}

ExpressionStatement::ExpressionStatement(const ExpressionStatement &other)
    : Node(other), expression(clone_child(other.expression)) {}

StructDeclaration::StructDeclaration() { members.use_braces = true; }

// The type_declaration and linked_declaration links are copied unchanged; only array_size,
// init_expression and layout are cloned.
VariableDeclaration::VariableDeclaration(const VariableDeclaration &other)
    : Node(other), constant(other.constant), sampling(other.sampling),
      interpolation(other.interpolation), interface(other.interface), precision(other.precision),
      type(other.type), type_declaration(other.type_declaration), name(other.name),
      array(other.array), array_size(clone_child(other.array_size)),
      init_expression(clone_child(other.init_expression)),
      linked_declaration(other.linked_declaration), layout(clone_child(other.layout)) {}

InterfaceBlock::InterfaceBlock() { members.use_braces = true; }

// Example: cloning a definition D gives D' with definition == &D'. Cloning a prototype P whose
// definition is D gives a copy that still links to D in the source tree. The body goes through
// Block's copy constructor, so its statements are cloned too.
FunctionDeclaration::FunctionDeclaration(const FunctionDeclaration &other)
    : Node(other), return_type(other.return_type), name(other.name),
      parameters(clone_children(other.parameters)),
      definition(other.definition == &other ? this : other.definition), body(other.body) {}

// Only the parameter types and their array marks enter the signature. Qualifiers and names do not,
// so "f(in vec2 a)" and "f(vec2 b)" give the same signature.
std::string FunctionDeclaration::get_signature() const {
  std::string signature = name + '(';
  for (auto i = parameters.begin(); i != parameters.end(); ++i) {
    if (i != parameters.begin())
      signature += ',';
    signature += (*i)->type;
    if ((*i)->array)
      signature += "[]";
  }
  return signature + ')';
}

// Both bodies are cloned through Block's copy constructor.
Conditional::Conditional(const Conditional &other)
    : Node(other), condition(clone_child(other.condition)), body(other.body),
      else_body(other.else_body) {}

Iteration::Iteration(const Iteration &other)
    : Node(other), init_statement(clone_child(other.init_statement)),
      condition(clone_child(other.condition)),
      loop_expression(clone_child(other.loop_expression)), body(other.body) {}

Passthrough::Passthrough(const Passthrough &other)
    : Node(other), subscript(clone_child(other.subscript)) {}

Return::Return(const Return &other) : Node(other), expression(clone_child(other.expression)) {}

// clone() is deep because every T's copy constructor is. The classes without one of their own hold
// only strings, plain links or members whose copy constructors clone: Literal, VariableReference,
// Import, Precision, Layout and Jump, and, through their base or embedded parts, Assignment,
// InterfaceLayout, StructDeclaration and InterfaceBlock.
#define KVT_NODE_COMMON(T)                                                                         \
  T *T::clone() const { return new T(*this); }                                                     \
  void T::visit(NodeVisitor &visitor) { visitor.visit(*this); }

KVT_NODE_COMMON(Block)
KVT_NODE_COMMON(Literal)
KVT_NODE_COMMON(ParenthesizedExpression)
KVT_NODE_COMMON(VariableReference)
KVT_NODE_COMMON(MemberAccess)
KVT_NODE_COMMON(UnaryExpression)
KVT_NODE_COMMON(BinaryExpression)
KVT_NODE_COMMON(Assignment)
KVT_NODE_COMMON(FunctionCall)
KVT_NODE_COMMON(ExpressionStatement)
KVT_NODE_COMMON(Import)
KVT_NODE_COMMON(Precision)
KVT_NODE_COMMON(Layout)
KVT_NODE_COMMON(InterfaceLayout)
KVT_NODE_COMMON(StructDeclaration)
KVT_NODE_COMMON(VariableDeclaration)
KVT_NODE_COMMON(InterfaceBlock)
KVT_NODE_COMMON(FunctionDeclaration)
KVT_NODE_COMMON(Conditional)
KVT_NODE_COMMON(Iteration)
KVT_NODE_COMMON(Passthrough)
KVT_NODE_COMMON(Return)
KVT_NODE_COMMON(Jump)

#undef KVT_NODE_COMMON

void NodeVisitor::visit(Assignment &assign) { visit(static_cast<BinaryExpression &>(assign)); }

void TraversingVisitor::visit(Block &block) {
  // The iterator moves on only after the statement's visit has returned, so
  // a pass may insert in front of the statement it is visiting.
  for (auto i = block.body.begin(); i != block.body.end(); ++i)
    (*i)->visit(*this);
}

// Optional children are checked for null before they are visited.
void TraversingVisitor::visit(ParenthesizedExpression &parexpr) {
  if (parexpr.expression)
    parexpr.expression->visit(*this);
}

void TraversingVisitor::visit(MemberAccess &memacc) {
  if (memacc.left)
    memacc.left->visit(*this);
}

void TraversingVisitor::visit(UnaryExpression &unary) {
  if (unary.expression)
    unary.expression->visit(*this);
}

void TraversingVisitor::visit(BinaryExpression &binary) {
  if (binary.left)
    binary.left->visit(*this);
  if (binary.right)
    binary.right->visit(*this);
}

void TraversingVisitor::visit(FunctionCall &call) {
  for (const RefPtr<Expression> &a : call.arguments)
    a->visit(*this);
}

void TraversingVisitor::visit(ExpressionStatement &expr) {
  if (expr.expression)
    expr.expression->visit(*this);
}

// The embedded layout is held by value, not through a RefPtr, so its overload is called directly;
// virtual dispatch still reaches a derived visitor's override.
void TraversingVisitor::visit(InterfaceLayout &layout) { visit(layout.layout); }

void TraversingVisitor::visit(StructDeclaration &strct) { visit(strct.members); }

// The type_declaration and linked_declaration links are not walked; only owned children are.
void TraversingVisitor::visit(VariableDeclaration &var) {
  if (var.layout)
    var.layout->visit(*this);
  if (var.init_expression)
    var.init_expression->visit(*this);
  if (var.array_size)
    var.array_size->visit(*this);
}

void TraversingVisitor::visit(InterfaceBlock &iface) { visit(iface.members); }

void TraversingVisitor::visit(FunctionDeclaration &func) {
  for (const RefPtr<VariableDeclaration> &p : func.parameters)
    p->visit(*this);
  visit(func.body);
}

// Both bodies are visited even when empty; an empty else_body walks no statements.
void TraversingVisitor::visit(Conditional &cond) {
  if (cond.condition)
    cond.condition->visit(*this);
  visit(cond.body);
  visit(cond.else_body);
}

void TraversingVisitor::visit(Iteration &iter) {
  if (iter.init_statement)
    iter.init_statement->visit(*this);
  if (iter.condition)
    iter.condition->visit(*this);
  if (iter.loop_expression)
    iter.loop_expression->visit(*this);
  visit(iter.body);
}

void TraversingVisitor::visit(Passthrough &pass) {
  if (pass.subscript)
    pass.subscript->visit(*this);
}

void TraversingVisitor::visit(Return &ret) {
  if (ret.expression)
    ret.expression->visit(*this);
}

// Any value outside the four stage types gives "unknown".
const char *get_stage_name(StageType type) {
  switch (type) {
  case SHARED:
    return "shared";
  case VERTEX:
    return "vertex";
  case GEOMETRY:
    return "geometry";
  case FRAGMENT:
    return "fragment";
  }
  return "unknown";
}

} // namespace ProgramSyntax
} // namespace GL
} // namespace Kvt
