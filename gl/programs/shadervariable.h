#ifndef KVT_GL_PROGRAMS_SHADERVARIABLE_H
#define KVT_GL_PROGRAMS_SHADERVARIABLE_H

#include "gl/programs/programbuilder.h"

#include <string>
#include <vector>

namespace Kvt {
namespace GL {

// One node of the variable graph of one generation: a name met in an
// expression, the definition chosen for it, and what it depends on and what
// uses it.
class ProgramBuilder::ShaderVariable {
public:
  // A dependency, with the identifier as its user's expression writes it.
  struct Dependency {
    ShaderVariable *var;
    std::string written;
  };

  // The identifier exactly as first written.
  std::string name;
  const StandardVariable *variable = nullptr;
  // The TYPE definition of a struct-typed variable.
  const StandardVariable *type = nullptr;
  std::string resolved_name;
  std::string block;
  // True while the name still holds "zzz".
  bool placeholder = false;
  // "eye" or "tbn" once the placeholder is resolved.
  std::string space;
  // Refers to a per-element definition without an index: the sum over the
  // elements.
  bool whole = false;
  std::string subscript;
  unsigned size = 0;
  std::vector<Dependency> dependencies;
  std::vector<ShaderVariable *> users;
  bool inlined = false;
  bool parentheses = false;
  // Computed element by element inside a loop, without an array.
  bool loop_temporary = false;
  // Guards the writing of inlined expressions against definitions that
  // refer to themselves.
  mutable bool expanding = false;

  explicit ShaderVariable(const std::string &n);

  VariableScope get_scope() const { return variable ? variable->scope : static_cast<VariableScope>(0); }

  void set_source(const StandardVariable &def);
  void resolve_space(const std::string &s);
  void merge(ShaderVariable &from);
  // Returns whether any size was set.
  bool resolve_array_size(unsigned inherited, unsigned max_lights, unsigned max_clip_planes);
  void check_inline(bool legacy_variables, bool optimize);

  // Bits relative to a stage: 1 comes into it, 2 is passed on from it, 4 a
  // root of it.
  unsigned get_interface_flags(VariableScope stage) const;
  std::string create_reference(VariableScope from_scope, unsigned stage_mask, const char *index) const;
  std::string create_expression(unsigned stage_mask, const char *index) const;
  std::string create_declaration(char letter, bool no_array) const;
  std::string create_type_declaration() const;
};

} // namespace GL
} // namespace Kvt

#endif
