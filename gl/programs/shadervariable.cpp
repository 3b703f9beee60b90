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

char stage_letter(int stage) {
  return stage == ProgramBuilder::VERTEX ? 'v' : stage == ProgramBuilder::GEOMETRY ? 'g' : 0;
}

int previous_stage_of(int stage, unsigned mask) {
  for (int s = stage - 1; s >= 0; --s)
    if (mask & (1u << s))
      return s;
  return -1;
}

bool has_expression(const ProgramBuilder::StandardVariable *def) { return def && def->expression; }

} // namespace

ProgramBuilder::ShaderVariable::ShaderVariable(const std::string &n)
    : name(n), resolved_name(n), placeholder(n.find("zzz") != std::string::npos) {
  std::size_t bracket = n.find('[');
  if (bracket != std::string::npos && n.size() > bracket + 1)
    subscript = n.substr(bracket + 1, n.size() - 1 - (bracket + 1));
}

void ProgramBuilder::ShaderVariable::set_source(const StandardVariable &def) {
  variable = &def;
  std::string full = def.name ? def.name : "";
  std::size_t qualifier = full.rfind("::");
  if (qualifier != std::string::npos)
    block = full.substr(0, qualifier);
  std::string concrete;
  int match = name_match(resolved_name, unqualified_name(full), &concrete);
  if (match == 2)
    resolve_space(concrete);
  else if (match == 3) {
    if (subscript.empty())
      whole = true;
    else if (def.scope == UNIFORM && def.type) {
      std::string t = def.type;
      std::size_t open = t.rfind('[');
      if (open != std::string::npos && !t.empty())
        subscript = open + 1 < t.size() ? t.substr(open + 1, t.size() - 1 - (open + 1)) : std::string();
    }
  }
}

void ProgramBuilder::ShaderVariable::resolve_space(const std::string &s) {
  if (placeholder) {
    space = s;
    std::size_t z = resolved_name.find("zzz");
    if (z != std::string::npos)
      resolved_name.replace(z, 3, s);
    placeholder = false;
    for (ShaderVariable *u : users)
      u->resolve_space(s);
  }
  for (Dependency &d : dependencies)
    if (d.var->placeholder)
      d.var->resolve_space(s);
}

void ProgramBuilder::ShaderVariable::merge(ShaderVariable &from) {
  for (ShaderVariable *u : from.users) {
    for (Dependency &d : u->dependencies)
      if (d.var == &from)
        d.var = this;
    std::replace(u->users.begin(), u->users.end(), &from, this);
    if (from.placeholder && !placeholder && !space.empty())
      u->resolve_space(space);
  }
  users.insert(users.end(), from.users.begin(), from.users.end());
}

bool ProgramBuilder::ShaderVariable::resolve_array_size(unsigned inherited, unsigned max_lights,
                                                        unsigned max_clip_planes) {
  if (size || (subscript.empty() && !whole))
    return false;
  if (!subscript.empty()) {
    std::size_t bracket = resolved_name.find('[');
    if (bracket != std::string::npos)
      resolved_name.erase(bracket);
  }
  if (variable && variable->scope == UNIFORM) {
    if (subscript == "MAX_LIGHTS")
      size = max_lights;
    else if (subscript == "MAX_CLIP_PLANES")
      size = max_clip_planes;
    else {
      // A whole uniform has no subscript to read a size from.
      if (subscript.empty() || subscript.size() > 9 ||
          subscript.find_first_not_of("0123456789") != std::string::npos)
        throw invalid_variable_definition("invalid array size");
      size = static_cast<unsigned>(std::stoul(subscript));
    }
  }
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
  for (const Dependency &d : dependencies)
    if (!d.var->subscript.empty() && !d.var->size)
      d.var->resolve_array_size(size, max_lights, max_clip_planes);
  return true;
}

void ProgramBuilder::ShaderVariable::check_inline(bool legacy_variables, bool optimize) {
  if (!has_expression(variable) || variable->scope <= FUNCTION || (whole && size >= 2))
    return;
  const char *expr = variable->expression;
  if (!legacy_variables && std::strncmp(expr, "gl_", 3) == 0)
    return;
  if (users.empty())
    return;
  std::size_t start = 0, end = 0;
  std::size_t length = std::strlen(expr);
  if (parse_identifier(expr, length, 0, start, end) && start == 0 && end == length)
    inlined = true;
  else if (optimize) {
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
    for (ShaderVariable *u : users)
      weight += (u->size == 0 || loop_temporary) ? 1 : u->size;
    if (weight == 1 || !same_scope)
      inlined = true;
  }
  if (inlined && !parentheses) {
    int depth = 0;
    for (const char *p = expr; *p; ++p) {
      char c = *p;
      if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      else if (depth == 0 && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') &&
                 c != '_' && c != '.') {
        parentheses = true;
        break;
      }
    }
  }
}

unsigned ProgramBuilder::ShaderVariable::get_interface_flags(VariableScope stage) const {
  VariableScope scope = get_scope();
  if (scope < ATTRIBUTE)
    return 0;
  if (users.empty())
    return scope == stage ? 6 : 0;
  unsigned flags = 0;
  if (scope < stage) {
    for (const ShaderVariable *u : users) {
      VariableScope us = u->get_scope();
      if (us >= stage && !(inlined && stage == VERTEX && scope == ATTRIBUTE))
        flags |= 1;
      if (us > stage)
        flags |= 2;
    }
  } else if (scope == stage) {
    for (const ShaderVariable *u : users)
      if (u->get_scope() > stage)
        flags |= 2;
  }
  return flags;
}

std::string ProgramBuilder::ShaderVariable::create_reference(VariableScope from_scope, unsigned stage_mask,
                                                             const char *index) const {
  std::string text = resolved_name;
  char letter = stage_letter(previous_stage_of(from_scope, stage_mask));
  if (variable && (get_interface_flags(from_scope) & 1) && letter)
    text = std::string(1, letter) + "_" + text;
  else if (inlined) {
    if (expanding)
      throw invalid_variable_definition(format("%s refers to itself", resolved_name));
    expanding = true;
    std::string expr;
    try {
      expr = create_expression(stage_mask, index);
    } catch (...) {
      expanding = false;
      throw;
    }
    expanding = false;
    if (expr.size() > max_expression_length)
      throw invalid_variable_definition(format("expression of %s too long", resolved_name));
    return parentheses ? "(" + expr + ")" : expr;
  }
  if (subscript.empty() || loop_temporary)
    return text;
  if (index)
    return text + "[" + index + "]";
  if (variable && variable->scope != UNIFORM)
    return text;
  return text + "[0]";
}

std::string ProgramBuilder::ShaderVariable::create_expression(unsigned stage_mask, const char *index) const {
  std::string expr = has_expression(variable) ? variable->expression : "";
  NameList names;
  for (const Dependency &d : dependencies) {
    std::string ref = d.var->create_reference(get_scope(), stage_mask, index);
    if (ref != d.written)
      names.emplace_back(d.written, std::move(ref));
  }
  if (names.empty())
    return expr;
  return replace_identifiers(expr, names);
}

std::string ProgramBuilder::ShaderVariable::create_declaration(char letter, bool no_array) const {
  const char *type_text = variable && variable->type ? variable->type : "";
  VariableScope scope = get_scope();
  if (scope == FUNCTION)
    return format("%s %s(%s)", type_text, resolved_name, variable->expression ? variable->expression : "");
  std::string t = type_text;
  std::size_t open = t.rfind('[');
  if (scope == UNIFORM && !subscript.empty() && open != std::string::npos)
    return format("%s %s[%d]", t.substr(0, open), resolved_name, size);
  std::string suffix = (!whole && size >= 2 && !no_array) ? format("[%d]", size) : std::string();
  if (letter)
    return format("%s %c_%s%s", t, letter, resolved_name, suffix);
  return format("%s %s%s", t, resolved_name, suffix);
}

std::string ProgramBuilder::ShaderVariable::create_type_declaration() const {
  if (!type)
    throw std::logic_error("no type");
  std::string body = type->type ? type->type : "";
  std::size_t brace = body.find('{');
  if (body.compare(0, 6, "struct") != 0 || brace == std::string::npos)
    throw invalid_variable_definition("invalid typedef");
  return format("struct %s %s", type->name, body.substr(brace));
}

} // namespace GL
} // namespace Kvt
