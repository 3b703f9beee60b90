/*
 * Builds and writes the variables of a generated shader program. Each ShaderVariable is a node in
 * a graph, with dependencies (the variables its expression refers to) and users (the variables
 * that refer to it). `set_source` binds a definition. `resolve_space` fills "zzz" placeholders
 * across the graph, and `merge` folds a duplicate node into this one. `resolve_array_size` spreads
 * array sizes along the dependencies, and `check_inline` decides whether the expression is written
 * in place at each use. The write functions then produce shader text for references, expressions
 * and declarations.
 */
#include "gl/programs/shadervariable.h"

#include "core/formatter.h"
#include "gl/platform/except.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Inlined expressions are written into every user; definitions that feed
// each other several times over could make a text of any length.
const std::size_t max_expression_length = 1 << 20;

// 0 means no prefix, so any other stage gets no letter.
char stage_letter(int stage) {
  return stage == ProgramBuilder::VERTEX ? 'v' : stage == ProgramBuilder::GEOMETRY ? 'g' : 0;
}

// Returns the highest stage below `stage` whose bit is set in `mask`, or -1. For example, stage 3
// with mask 0b0101 gives 2.
int previous_stage_of(int stage, unsigned mask) {
  for (int s = stage - 1; s >= 0; --s)
    if (mask & (1u << s))
      return s;
  return -1;
}

bool has_expression(const ProgramBuilder::StandardVariable *def) { return def && def->expression; }

} // namespace

ProgramBuilder::ShaderVariable::ShaderVariable(std::string_view n, std::pmr::memory_resource *arena)
    : name(n), resolved_name(n), placeholder(n.find("zzz") != std::string_view::npos), dependencies(arena),
      users(arena) {
  // The subscript is the text after the first '[' without the final character, so
  // "light[MAX_LIGHTS]" gives "MAX_LIGHTS". A name ending right after '[' gets none.
  std::size_t bracket = n.find('[');
  if (bracket != std::string_view::npos && n.size() > bracket + 1)
    subscript = n.substr(bracket + 1, n.size() - 1 - (bracket + 1));
}

void ProgramBuilder::ShaderVariable::set_source(const StandardVariable &def, const ExpressionTemplate *expression) {
  variable = &def;
  expression_template = expression;
  std::string_view full = def.name ? std::string_view(def.name) : std::string_view();
  // "Block::member" gives the block "Block" and the unqualified name "member"; without "::" the
  // whole name is matched.
  std::size_t qualifier = full.rfind("::");
  std::string_view unqualified = full;
  if (qualifier != std::string_view::npos) {
    block = full.substr(0, qualifier);
    unqualified = full.substr(qualifier + 2);
  }
  std::string concrete;
  int match = name_match(resolved_name.data(), resolved_name.size(), unqualified.data(), unqualified.size(), &concrete);
  if (match == 2)
    resolve_space(concrete);
  else if (match == 3) {
    // With this result, an unsubscripted name marks the variable whole. A subscripted uniform
    // instead takes its subscript from the last bracket of the definition's type, so
    // "vec4[MAX_LIGHTS]" gives "MAX_LIGHTS".
    if (subscript.empty())
      whole = true;
    else if (def.scope == UNIFORM && def.type) {
      std::string_view t = def.type;
      std::size_t open = t.rfind('[');
      if (open != std::string_view::npos && !t.empty())
        subscript = open + 1 < t.size() ? t.substr(open + 1, t.size() - 1 - (open + 1)) : std::string_view();
    }
  }
}

void ProgramBuilder::ShaderVariable::resolve_space(const std::string &s) {
  if (placeholder) {
    space = s;
    // `resolved_name` is a view, so the replaced text is kept in `renamed`. Only the first "zzz"
    // is replaced: "light_zzz" with "eye" becomes "light_eye".
    std::size_t z = resolved_name.find("zzz");
    if (z != std::string_view::npos) {
      renamed.assign(resolved_name.data(), resolved_name.size());
      renamed.replace(z, 3, s);
      resolved_name = renamed;
    }
    // The flag is cleared before the users are visited, so a cycle through users stops at this
    // node. Dependencies are entered only while they are still placeholders.
    placeholder = false;
    for (ShaderVariable *u : users)
      u->resolve_space(s);
  }
  for (Dependency &d : dependencies)
    if (d.var->placeholder)
      d.var->resolve_space(s);
}

void ProgramBuilder::ShaderVariable::merge(ShaderVariable &from) {
  // Every user of `from` is pointed at this node, both in its dependencies and in its user list,
  // before the users are adopted.
  for (ShaderVariable *u : from.users) {
    for (Dependency &d : u->dependencies)
      if (d.var == &from)
        d.var = this;
    std::replace(u->users.begin(), u->users.end(), &from, this);
    // A user that was waiting on the placeholder takes the space this node already resolved.
    if (from.placeholder && !placeholder && !space.empty())
      u->resolve_space(space);
  }
  users.insert(users.end(), from.users.begin(), from.users.end());
}

bool ProgramBuilder::ShaderVariable::resolve_array_size(unsigned inherited, unsigned max_lights,
                                                        unsigned max_clip_planes) {
  // False for a variable already sized, or for one that is neither subscripted nor whole.
  if (size || (subscript.empty() && !whole))
    return false;
  if (!subscript.empty()) {
    // The subscript leaves the name: "light[MAX_LIGHTS]" becomes "light", and the size is written
    // separately.
    std::size_t bracket = resolved_name.find('[');
    if (bracket != std::string_view::npos)
      resolved_name = resolved_name.substr(0, bracket);
  }
  if (variable && variable->scope == UNIFORM) {
    if (subscript == "MAX_LIGHTS")
      size = max_lights;
    else if (subscript == "MAX_CLIP_PLANES")
      size = max_clip_planes;
    else {
      // A whole uniform has no subscript to read a size from.
      if (subscript.empty() || subscript.size() > 9 ||
          subscript.find_first_not_of("0123456789") != std::string_view::npos)
        throw invalid_variable_definition("invalid array size");
      // Nine digits at most keep the number below 10^9, and "16" gives 16.
      size = static_cast<unsigned>(std::stoul(std::string(subscript)));
    }
  }
  // Without a size of its own, the variable takes the first dependency's size and then the
  // inherited one.
  if (!size) {
    for (const Dependency &d : dependencies)
      if (d.var->size) {
        size = d.var->size;
        break;
      }
  }
  if (!size)
    size = inherited;
  if (!size)
    return false;
  // The size found is pushed into subscripted dependencies that still lack one.
  for (const Dependency &d : dependencies)
    if (!d.var->subscript.empty() && !d.var->size)
      d.var->resolve_array_size(size, max_lights, max_clip_planes);
  return true;
}

void ProgramBuilder::ShaderVariable::check_inline(bool legacy_variables, bool optimize) {
  // Skipped are variables without an expression, those of function scope or below, and whole
  // arrays of two or more.
  if (!has_expression(variable) || variable->scope <= FUNCTION || (whole && size >= 2))
    return;
  const char *expr = variable->expression;
  if (!legacy_variables && std::strncmp(expr, "gl_", 3) == 0)
    return;
  if (users.empty())
    return;
  // A single identifier is always inlined, whatever `optimize` says.
  if (expression_template->single_identifier)
    inlined = true;
  else if (optimize) {
    // The expression becomes a loop temporary only when it is an array and every user has the same
    // scope and size.
    loop_temporary = size >= 2 && !whole;
    VariableScope scope = variable->scope;
    bool same_scope = false;
    for (ShaderVariable *u : users) {
      if (u->get_scope() != scope || u->size != size)
        loop_temporary = false;
      if (u->get_scope() == scope)
        same_scope = true;
    }
    unsigned weight = 0;
    // Each scalar user counts 1, and so does each user when the expression is a loop temporary;
    // other users count their size. Two users of size 4 give 8.
    for (ShaderVariable *u : users)
      weight += (u->size == 0 || loop_temporary) ? 1 : u->size;
    // Inlining happens for a single scalar use, or when no user shares the scope, so the
    // expression is computed in another stage anyway.
    if (weight == 1 || !same_scope)
      inlined = true;
  }
  if (inlined && expression_template->needs_parentheses)
    parentheses = true;
}

unsigned ProgramBuilder::ShaderVariable::get_interface_flags(VariableScope stage) const {
  VariableScope scope = get_scope();
  if (scope < ATTRIBUTE)
    return 0;
  // An unused variable is a root output of its own stage and of no other.
  if (users.empty())
    return scope == stage ? INTERFACE_OUT | INTERFACE_ROOT : 0;
  unsigned flags = 0;
  if (scope < stage) {
    for (const ShaderVariable *u : users) {
      VariableScope us = u->get_scope();
      // The variable is an input here when a user sits in this stage or later. An inlined
      // attribute in the vertex stage is the exception, since its expression is written where it
      // is used.
      if (us >= stage && !(inlined && stage == VERTEX && scope == ATTRIBUTE))
        flags |= INTERFACE_IN;
      // A user beyond this stage needs the value passed on.
      if (us > stage)
        flags |= INTERFACE_OUT;
    }
  } else if (scope == stage) {
    for (const ShaderVariable *u : users)
      if (u->get_scope() > stage)
        flags |= INTERFACE_OUT;
  }
  return flags;
}

void ProgramBuilder::ShaderVariable::write_reference(std::string &out, const Emitter &emitter,
                                                     VariableScope from_scope, const char *index) const {
  // In the fragment stage, with only the vertex stage before it, an input reads as "v_" plus the
  // name.
  char letter = stage_letter(previous_stage_of(from_scope, emitter.stage_mask));
  bool plain = false;
  if (variable && (interface_flags(from_scope) & INTERFACE_IN) && letter) {
    out += letter;
    out += '_';
    out += resolved_name;
  } else if (inlined) {
    // `expanding` marks an expansion in progress, so a definition that reaches itself throws
    // instead of recursing forever.
    if (expanding)
      throw invalid_variable_definition(format("%s refers to itself", std::string(resolved_name)));
    expanding = true;
    std::size_t mark = out.size();
    if (parentheses)
      out += '(';
    try {
      write_expression(out, emitter, index);
    } catch (...) {
      // The flag is reset before rethrowing, so a later write can expand this variable again.
      expanding = false;
      throw;
    }
    expanding = false;
    // The count covers only the expanded text, not the opening parenthesis.
    if (out.size() - mark - (parentheses ? 1 : 0) > max_expression_length)
      throw invalid_variable_definition(format("expression of %s too long", std::string(resolved_name)));
    if (parentheses)
      out += ')';
    return;
  } else
    plain = true;
  bool letter_subscript = false;
  if (plain) {
    // A name the function map knows is replaced unless a one-letter
    // subscript joins it into a longer identifier.
    if (!function_checked) {
      function_checked = true;
      auto found = emitter.function_map->find(resolved_name);
      if (found != emitter.function_map->end())
        function_replacement = &found->second;
    }
    // A single letter such as "i" as the index keeps the plain name.
    letter_subscript = !subscript.empty() && !loop_temporary && index && index[0] &&
                       ((index[0] >= 'a' && index[0] <= 'z') || (index[0] >= 'A' && index[0] <= 'Z')) && !index[1];
    if (function_replacement && !letter_subscript) {
      // A replacement with a call in it keeps the name and only sets `call_form` on the emitter.
      if (function_replacement->find('(') != std::string::npos && function_replacement->rfind(')') != std::string::npos) {
        emitter.call_form = true;
        out += resolved_name;
      } else
        out += *function_replacement;
    } else
      out += resolved_name;
  }
  // A loop temporary is already one element per iteration, so it takes no index.
  if (subscript.empty() || loop_temporary)
    return;
  if (index) {
    out += '[';
    out += index;
    out += ']';
    return;
  }
  // Without an index, a defined non-uniform gets no subscript; anything else reads element 0.
  if (variable && variable->scope != UNIFORM)
    return;
  out += "[0]";
}

void ProgramBuilder::ShaderVariable::write_expression(std::string &out, const Emitter &emitter,
                                                      const char *index) const {
  if (!has_expression(variable))
    return;
  const char *text = variable->expression;
  // Without a template the expression is copied verbatim.
  if (!expression_template) {
    out += text;
    return;
  }
  VariableScope scope = get_scope();
  const auto &occurrences = expression_template->occurrences;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < occurrences.size(); ++k) {
    const ExpressionTemplate::Occurrence &o = occurrences[k];
    out.append(text + pos, o.start - pos);
    pos = o.end;
    // An unrepeated occurrence k is written from dependency k, so the two lists line up for these.
    if (!o.repeated) {
      dependencies[k].var->write_reference(out, emitter, scope, index);
      continue;
    }
    // Every identifier written alike takes the first reference among them
    // that differs from the identifier.
    std::string_view written(text + o.start, o.end - o.start);
    bool done = false;
    for (const Dependency &d : dependencies) {
      if (d.written != written)
        continue;
      std::string ref;
      d.var->write_reference(ref, emitter, scope, index);
      if (ref != written) {
        out += ref;
        done = true;
        break;
      }
    }
    // When every matching reference reads the same as the identifier, the identifier stays.
    if (!done)
      out.append(written.data(), written.size());
  }
  // The text after the last occurrence is copied.
  out += text + pos;
}

void ProgramBuilder::ShaderVariable::write_declaration(std::string &out, char letter, bool no_array) const {
  const char *type_text = variable && variable->type ? variable->type : "";
  VariableScope scope = get_scope();
  if (scope == FUNCTION) {
    out += type_text;
    out += ' ';
    out += resolved_name;
    out += '(';
    // For a function, the expression text goes between the parentheses after the name.
    if (variable->expression)
      out += variable->expression;
    out += ')';
    return;
  }
  std::string_view t = type_text;
  std::size_t open = t.rfind('[');
  // A subscripted uniform keeps the type up to its bracket and puts the size after the name:
  // "vec4[MAX_LIGHTS]" for "light" of size 8 gives "vec4 light[8]".
  if (scope == UNIFORM && !subscript.empty() && open != std::string_view::npos) {
    out.append(t.data(), open);
    out += ' ';
    out += resolved_name;
    out += '[';
    out += std::to_string(size);
    out += ']';
    return;
  }
  out.append(t.data(), t.size());
  out += ' ';
  if (letter) {
    out += letter;
    out += '_';
  }
  out += resolved_name;
  // A non-whole array of two or more gets its size unless `no_array` is set.
  if (!whole && size >= 2 && !no_array) {
    out += '[';
    out += std::to_string(size);
    out += ']';
  }
}

std::string ProgramBuilder::ShaderVariable::create_declaration(char letter, bool no_array) const {
  std::string out;
  write_declaration(out, letter, no_array);
  return out;
}

void ProgramBuilder::ShaderVariable::write_type_declaration(std::string &out) const {
  if (!type)
    throw std::logic_error("no type");
  std::string_view body = type->type ? type->type : "";
  std::size_t brace = body.find('{');
  // The type text must start with "struct" and contain '{'. "struct { vec3 p; }" for "Light" gives
  // "struct Light { vec3 p; }".
  if (body.compare(0, 6, "struct") != 0 || brace == std::string_view::npos)
    throw invalid_variable_definition("invalid typedef");
  out += "struct ";
  out += type->name;
  out += ' ';
  out.append(body.data() + brace, body.size() - brace);
}

} // namespace GL
} // namespace Kvt
