#ifndef KVT_GL_SHADERLANG_PROGRAMSYNTAX_H
#define KVT_GL_SHADERLANG_PROGRAMSYNTAX_H

#include "core/refptr.h"
#include "gl/platform/version.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {
namespace ProgramSyntax {

// The syntax tree of the shader dialect. A node owns its children, either by
// value (embedded blocks and layouts) or through RefPtr. Plain pointers are
// links to declarations elsewhere in the tree: they are set by the resolving
// passes, copied as they stand when a node is cloned and never followed when
// a node is destroyed.

class NodeVisitor;
struct StructDeclaration;
struct VariableDeclaration;
struct InterfaceBlock;
struct FunctionDeclaration;

// Nodes carry their own reference count: trees are made, cloned and dropped
// node by node, and a counter allocated apart doubles the allocations.
struct Node : RefCounted {
  // Where the parser found a statement, so that an error of the GLSL
  // compiler can be traced back: the line in its source and the number of
  // that source in the compilation, both 0 for nodes that the passes made.
  // Together they fill the word the reference count leaves free.
  unsigned source_line : 24;
  unsigned source_number : 8;

  Node() : source_line(0), source_number(0) {}
  Node(const Node &) = default;
  // Assignment would share children between two trees; clone instead.
  Node &operator=(const Node &) = delete;
  virtual ~Node() = default;

  // A deep copy of the node, owned by the caller (see the copy constructors).
  virtual Node *clone() const = 0;
  virtual void visit(NodeVisitor &visitor) = 0;
};

struct Expression : Node {
  Expression *clone() const override = 0;
};

// A statement sequence. Its body is a linked list so that passes can insert
// and remove statements around the one being visited.
struct Block : Node {
  std::list<RefPtr<Node>> body;
  bool use_braces = false;
  std::map<std::string, StructDeclaration *> types;
  std::map<std::string, VariableDeclaration *> variables;
  // Interface blocks by instance name.
  std::map<std::string, InterfaceBlock *> instances;

  Block() = default;
  // Clones every statement; the scope tables are copied as they stand and so
  // still point into the source tree until a resolver refills them.
  Block(const Block &other);
  Block *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// A number (first character a digit), "true" or "false", exactly as written.
struct Literal : Expression {
  std::string token;

  Literal *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct ParenthesizedExpression : Expression {
  RefPtr<Expression> expression;

  ParenthesizedExpression() = default;
  ParenthesizedExpression(const ParenthesizedExpression &other);
  ParenthesizedExpression *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct VariableReference : Expression {
  std::string name;
  VariableDeclaration *declaration = nullptr;
  // The interface block whose instance the name is, instead of a variable.
  InterfaceBlock *interface_block = nullptr;

  VariableReference *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct MemberAccess : Expression {
  RefPtr<Expression> left;
  std::string member;
  VariableDeclaration *declaration = nullptr;

  MemberAccess() = default;
  MemberAccess(const MemberAccess &other);
  MemberAccess *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct UnaryExpression : Expression {
  std::string oper;
  RefPtr<Expression> expression;
  // False only for the postfix "++" and "--".
  bool prefix = true;

  UnaryExpression() = default;
  UnaryExpression(const UnaryExpression &other);
  UnaryExpression *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// An infix operation; a subscript has oper "[" and after "]".
struct BinaryExpression : Expression {
  RefPtr<Expression> left;
  std::string oper;
  RefPtr<Expression> right;
  std::string after;

  BinaryExpression() = default;
  BinaryExpression(const BinaryExpression &other);
  BinaryExpression *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct Assignment : BinaryExpression {
  // The assignment reads the variable it writes (a compound operator, or the
  // right side refers to the target).
  bool self_referencing = false;
  VariableDeclaration *target_declaration = nullptr;

  Assignment() = default;
  Assignment(const Assignment &other) = default;
  Assignment *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// A call of a function or, with constructor set, of a type's constructor.
struct FunctionCall : Expression {
  std::string name;
  FunctionDeclaration *declaration = nullptr;
  bool constructor = false;
  std::vector<RefPtr<Expression>> arguments;

  FunctionCall() = default;
  FunctionCall(const FunctionCall &other);
  FunctionCall *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct ExpressionStatement : Node {
  RefPtr<Expression> expression;

  ExpressionStatement() = default;
  ExpressionStatement(const ExpressionStatement &other);
  ExpressionStatement *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct Import : Node {
  std::string module;

  Import *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// A default precision statement.
struct Precision : Node {
  std::string precision;
  std::string type;

  Precision *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct Layout : Node {
  struct Qualifier {
    std::string identifier;
    // The text after "=", empty when there is none.
    std::string value;
  };

  std::vector<Qualifier> qualifiers;

  Layout *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// A layout applied to a whole interface, as in "layout(triangles) in;".
struct InterfaceLayout : Node {
  std::string interface;
  Layout layout;

  InterfaceLayout *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct StructDeclaration : Node {
  std::string name;
  Block members;

  StructDeclaration();
  StructDeclaration(const StructDeclaration &other) = default;
  StructDeclaration *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct VariableDeclaration : Node {
  bool constant = false;
  std::string sampling;
  std::string interpolation;
  std::string interface;
  std::string precision;
  std::string type;
  StructDeclaration *type_declaration = nullptr;
  std::string name;
  bool array = false;
  // Null for "[]".
  RefPtr<Expression> array_size;
  RefPtr<Expression> init_expression;
  // The same variable on the other side of a stage interface; a builtin
  // variable links to itself.
  VariableDeclaration *linked_declaration = nullptr;
  RefPtr<Layout> layout;

  VariableDeclaration() = default;
  VariableDeclaration(const VariableDeclaration &other);
  VariableDeclaration *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct InterfaceBlock : Node {
  std::string interface;
  std::string name;
  Block members;
  std::string instance_name;
  bool array = false;

  InterfaceBlock();
  InterfaceBlock(const InterfaceBlock &other) = default;
  InterfaceBlock *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct FunctionDeclaration : Node {
  std::string return_type;
  std::string name;
  std::vector<RefPtr<VariableDeclaration>> parameters;
  // The declaration that carries the body; a definition links to itself.
  FunctionDeclaration *definition = nullptr;
  Block body;

  FunctionDeclaration() = default;
  // A copy of a definition is its own definition; a copy of a prototype
  // links where the prototype links.
  FunctionDeclaration(const FunctionDeclaration &other);
  FunctionDeclaration *clone() const override;
  // The name with the parameter types, "f(vec2,float[])": declarations of
  // one signature are one function, overloads differ in it.
  std::string get_signature() const;
  void visit(NodeVisitor &visitor) override;
};

struct Conditional : Node {
  RefPtr<Expression> condition;
  Block body;
  Block else_body;

  Conditional() = default;
  Conditional(const Conditional &other);
  Conditional *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// A "for" loop, the only loop form.
struct Iteration : Node {
  // A VariableDeclaration or an ExpressionStatement.
  RefPtr<Node> init_statement;
  RefPtr<Expression> condition;
  RefPtr<Expression> loop_expression;
  Block body;

  Iteration() = default;
  Iteration(const Iteration &other);
  Iteration *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// Copies every input of the stage to the matching output.
struct Passthrough : Node {
  // The vertex index; only in geometry stages.
  RefPtr<Expression> subscript;

  Passthrough() = default;
  Passthrough(const Passthrough &other);
  Passthrough *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

struct Return : Node {
  RefPtr<Expression> expression;

  Return() = default;
  Return(const Return &other);
  Return *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// "break", "continue" or "discard".
struct Jump : Node {
  std::string keyword;

  Jump *clone() const override;
  void visit(NodeVisitor &visitor) override;
};

// Visitor base: one overload per node class, each doing nothing by default.
// An assignment is handed to visit(BinaryExpression&) unless a visitor takes
// assignments over itself.
class NodeVisitor {
public:
  virtual ~NodeVisitor() = default;

  virtual void visit(Block &) {}
  virtual void visit(Literal &) {}
  virtual void visit(ParenthesizedExpression &) {}
  virtual void visit(VariableReference &) {}
  virtual void visit(MemberAccess &) {}
  virtual void visit(UnaryExpression &) {}
  virtual void visit(BinaryExpression &) {}
  virtual void visit(Assignment &assign);
  virtual void visit(FunctionCall &) {}
  virtual void visit(ExpressionStatement &) {}
  virtual void visit(Import &) {}
  virtual void visit(Precision &) {}
  virtual void visit(Layout &) {}
  virtual void visit(InterfaceLayout &) {}
  virtual void visit(StructDeclaration &) {}
  virtual void visit(VariableDeclaration &) {}
  virtual void visit(InterfaceBlock &) {}
  virtual void visit(FunctionDeclaration &) {}
  virtual void visit(Conditional &) {}
  virtual void visit(Iteration &) {}
  virtual void visit(Passthrough &) {}
  virtual void visit(Return &) {}
  virtual void visit(Jump &) {}
};

// Visits every child of every node. The order is part of the contract that
// the passes rely on: a variable's layout, then its initialiser, then its
// array size; function parameters before the body.
class TraversingVisitor : public NodeVisitor {
public:
  using NodeVisitor::visit;
  void visit(Block &block) override;
  void visit(ParenthesizedExpression &parexpr) override;
  void visit(MemberAccess &memacc) override;
  void visit(UnaryExpression &unary) override;
  void visit(BinaryExpression &binary) override;
  void visit(FunctionCall &call) override;
  void visit(ExpressionStatement &expr) override;
  void visit(InterfaceLayout &layout) override;
  void visit(StructDeclaration &strct) override;
  void visit(VariableDeclaration &var) override;
  void visit(InterfaceBlock &iface) override;
  void visit(FunctionDeclaration &func) override;
  void visit(Conditional &cond) override;
  void visit(Iteration &iter) override;
  void visit(Passthrough &pass) override;
  void visit(Return &ret) override;
};

// The order of the values is the order of the stages in a module and in the
// GL pipeline.
enum StageType {
  SHARED = 0,
  VERTEX = 1,
  GEOMETRY = 2,
  FRAGMENT = 3
};

// One shader stage of a module, or its shared section.
struct Stage {
  StageType type;
  Stage *previous = nullptr;
  Block content;
  std::map<std::string, VariableDeclaration *> in_variables;
  std::map<std::string, VariableDeclaration *> out_variables;
  // Attribute or output locations that the target GLSL cannot state in
  // layout qualifiers, bound by the program instead.
  std::map<std::string, unsigned> locations;
  // The lowest GLSL version the output needs; 0.0 prints no version line.
  Version required_version;
  // The flavour of GLSL the output is written in: an OpenGL ES text states
  // " es" from 3.00 on, whatever context happens to be current.
  GLApi api = OPENGL;
  // Extensions the text enables after its version line, in order.
  std::vector<std::string> extensions;

  explicit Stage(StageType t) : type(t) {}
  // Clones the statements of content; every other field, links and maps
  // included, is copied as it stands.
  Stage(const Stage &other) = default;
  Stage &operator=(const Stage &) = delete;
};

// One parsed source: the shared section and the stages in pipeline order.
// The stages sit in a list so that links to them survive later appends.
struct Module {
  Stage shared;
  std::list<Stage> stages;

  Module() : shared(SHARED) {}
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
};

// The name of a stage type as the stage pragma writes it ("shared" for the
// shared section).
const char *get_stage_name(StageType type);

} // namespace ProgramSyntax
} // namespace GL
} // namespace Kvt

#endif
