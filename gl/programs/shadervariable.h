#ifndef KVT_GL_PROGRAMS_SHADERVARIABLE_H
#define KVT_GL_PROGRAMS_SHADERVARIABLE_H

#include "gl/programs/programbuilder.h"

#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace Kvt {
namespace GL {

// One node of the variable graph of one generation: a name met in an
// expression, the definition chosen for it, and what it depends on and what
// uses it.
class ProgramBuilder::ShaderVariable {
public:
  // A dependency, with the identifier as its user's expression writes it
  // (a view into the definition's text, which outlives the generation).
  struct Dependency {
    ShaderVariable *var;
    std::string_view written;
  };

  // The identifier exactly as first written: a view into a definition's
  // text or a literal.
  std::string_view name;
  const StandardVariable *variable = nullptr;
  // The definition's expression cut at its identifiers; null without an
  // expression.
  const ExpressionTemplate *expression_template = nullptr;
  // The TYPE definition of a struct-typed variable.
  const StandardVariable *type = nullptr;
  // A view of the name or, once the space is put in, of renamed.
  std::string_view resolved_name;
  std::string renamed;
  std::string_view block;
  // True while the name still holds "zzz".
  bool placeholder = false;
  // "eye" or "tbn" once the placeholder is resolved.
  std::string space;
  // Refers to a per-element definition without an index: the sum over the
  // elements.
  bool whole = false;
  std::string_view subscript;
  unsigned size = 0;
  // From the generation's arena.
  std::pmr::vector<Dependency> dependencies;
  std::pmr::vector<ShaderVariable *> users;
  bool inlined = false;
  bool parentheses = false;
  // Computed element by element inside a loop, without an array.
  bool loop_temporary = false;
  // Guards the writing of inlined expressions against definitions that
  // refer to themselves.
  mutable bool expanding = false;
  // Whether a plain reference is looked up in the function map, and what it
  // then becomes; decided once per generation.
  mutable bool function_checked = false;
  mutable const std::string *function_replacement = nullptr;

  // Place in the order of making, for lookups that want the first.
  unsigned order = 0;
  // The number of the name among the identifiers of the standard
  // expressions, -1 for another.
  int ident = -1;

  mutable unsigned char interface_known = 0;
  mutable unsigned char interface_cache[8] = {};

  ShaderVariable(std::string_view n, std::pmr::memory_resource *arena);

  VariableScope get_scope() const { return variable ? variable->scope : static_cast<VariableScope>(0); }

  void set_source(const StandardVariable &def, const ExpressionTemplate *expression);
  void resolve_space(const std::string &s);
  void merge(ShaderVariable &from);
  // Returns whether any size was set.
  bool resolve_array_size(unsigned inherited, unsigned max_lights, unsigned max_clip_planes);
  void check_inline(bool legacy_variables, bool optimize);

  // The interface flags: bits relative to a stage.
  enum InterfaceFlag : unsigned {
    // Comes into the stage from the one before.
    INTERFACE_IN = 1,
    // Is passed on from the stage to the one after.
    INTERFACE_OUT = 2,
    // A root of the stage: defined there and used by nothing.
    INTERFACE_ROOT = 4
  };
  // Whether flags make the stage assign the value to its output: passed on
  // and not a root.
  static bool copied_out(unsigned flags) { return (flags & (INTERFACE_OUT | INTERFACE_ROOT)) == INTERFACE_OUT; }
  unsigned get_interface_flags(VariableScope stage) const;
  // The same, kept once asked: for writing the texts, when the graph and
  // the inline decisions are final.
  unsigned interface_flags(VariableScope stage) const {
    if (!(interface_known & (1u << stage))) {
      interface_cache[stage] = static_cast<unsigned char>(get_interface_flags(stage));
      interface_known = static_cast<unsigned char>(interface_known | (1u << stage));
    }
    return interface_cache[stage];
  }
  // Append to out. Names in the function map are replaced, except where
  // the replacement takes a call's arguments: that marks the emitter, and
  // the caller applies the map to the whole text.
  void write_reference(std::string &out, const Emitter &emitter, VariableScope from_scope, const char *index) const;
  void write_expression(std::string &out, const Emitter &emitter, const char *index) const;
  void write_declaration(std::string &out, char letter, bool no_array) const;
  void write_type_declaration(std::string &out) const;
  std::string create_declaration(char letter, bool no_array) const;
};

} // namespace GL
} // namespace Kvt

#endif
