/*
 * Generates GLSL vertex and fragment shader sources from a table of standard variable definitions,
 * extended or overridden by custom definitions parsed from text and filtered by the feature flags.
 * Building starts from the root outputs. Each definition is then offered in table order to the
 * variables still undefined, with names matched under the "z" placeholder rule of name_match, and
 * a variable is made for every identifier of each chosen expression, so a dependency graph grows
 * in a Generation. Array sizes and inlining are then settled, and each stage's source is written
 * as header, uniforms, interface and main. create_sources, add_shaders and create_program each run
 * this pipeline on a fresh Generation.
 */
#include "gl/programs/programbuilder.h"

#include "core/formatter.h"
#include "core/hash.h"
#include "gl/objects/vertexformat.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/programs/program.h"
#include "gl/programs/shader.h"
#include "gl/programs/shadervariable.h"
#include "gl/programs/standardfeatures.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <memory_resource>
#include <algorithm>
#include <set>
#include <string_view>

namespace Kvt {
namespace GL {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII classes, without the locale lookups of <cctype>: shader text is
// ASCII, and these run for every character of every expression.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

// Digits and the underscore count inside an identifier; parse_identifier still requires the first
// character to be a letter or an underscore.
bool is_identifier_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// Linear scan of the standard table up to its closing row with a null scope; a custom definition
// whose name is found here replaces that standard row.
bool is_standard_name(const char *name) {
  for (const ProgramBuilder::StandardVariable *row = ProgramBuilder::standard_variables; row->scope; ++row)
    if (std::strcmp(row->name, name) == 0)
      return true;
  return false;
}

// Old GLSL has no clip distances; there the vertex stage hands the eye-space
// vertex to the fixed-function clip planes instead.
const ProgramBuilder::StandardVariable legacy_clip_vertex = {ProgramBuilder::VERTEX, "gl_ClipVertex", "vec4",
                                                             "eye_vertex", nullptr};

// Prefix letter for the values a stage passes on, written as "v_name" or "g_name"; any other
// stage, the fragment stage included, gets 0.
char stage_letter(int stage) {
  return stage == ProgramBuilder::VERTEX ? 'v' : stage == ProgramBuilder::GEOMETRY ? 'g' : 0;
}

} // namespace

// Working state of one build: every ShaderVariable made, the list of defined ones, the pending
// lists that offer walks, and a hash table from names to variables. It is a local of
// create_sources or add_shaders and is dropped once the sources are written.
struct ProgramBuilder::Generation {
  // The lists of the variables live as long as the generation: they come
  // from one arena, most of it on the stack.
  alignas(std::max_align_t) unsigned char arena_buffer[32768];
  // Declared before every container that uses it, so it is built before them and destroyed after
  // them; beyond the 32 KiB buffer the resource takes more memory from its default upstream
  // resource.
  std::pmr::monotonic_buffer_resource arena{arena_buffer, sizeof(arena_buffer)};

  // In chunks that never grow past their first allocation, so that
  // variables stay where they are (their names may view into themselves).
  static constexpr std::size_t chunk_size = 64;
  // Each chunk reserves chunk_size up front and never exceeds it, so pointers kept in pending, the
  // table and dependencies stay valid; when the outer vector reallocates, moving a chunk keeps its
  // element storage.
  std::vector<std::pmr::vector<ShaderVariable>> chunks;
  // Number of variables made so far; each new variable takes it as its order, which ranks
  // duplicates in insert and find.
  std::size_t count = 0;
  // The variables with a definition: while the graph is built in the order
  // defined, then the last defined first.
  std::vector<ShaderVariable *> resolved;
  // Variables without a definition yet, in the order of making.
  std::pmr::vector<ShaderVariable *> pending{&arena};
  // The first character of each pending name (names of the space
  // placeholder may change, but not there: the placeholder matches "z").
  std::pmr::vector<char> pending_first{&arena};
  // Variables made with the space placeholder: their names change.
  std::pmr::vector<ShaderVariable *> placeholder_born{&arena};
  // Open addressing over the names of the others, which stay as they are
  // while the graph is built.
  std::pmr::vector<ShaderVariable *> table{256, nullptr, &arena};
  // Occupied slots; insert keeps this at no more than half the table, whose size stays a power of
  // two (256, then doubled) so the mask works.
  std::size_t in_table = 0;

  static std::size_t hash(std::string_view s) { return hash32(s.data(), static_cast<unsigned>(s.size())); }

  void insert(ShaderVariable *v) {
    // Grows before an insert would fill more than half: at 256 slots with 128 taken, 2 * 129 = 258
    // > 256, so the table doubles to 512 and every entry is inserted again.
    if (2 * (in_table + 1) > table.size()) {
      std::pmr::vector<ShaderVariable *> old(table.size() * 2, nullptr, &arena);
      old.swap(table);
      in_table = 0;
      for (ShaderVariable *o : old)
        if (o)
          insert(o);
    }
    std::size_t mask = table.size() - 1;
    // Linear probing from the hash; the load limit guarantees that an empty slot ends the loop.
    for (std::size_t i = hash(v->resolved_name) & mask;; i = (i + 1) & mask) {
      if (!table[i]) {
        table[i] = v;
        ++in_table;
        return;
      }
      // The first made keeps the name.
      if (table[i]->resolved_name == v->resolved_name) {
        if (v->order < table[i]->order)
          table[i] = v;
        return;
      }
    }
  }

  // The first variable made, placeholder now resolved, named id.
  ShaderVariable *find(std::string_view id) const {
    ShaderVariable *best = nullptr;
    std::size_t mask = table.size() - 1;
    // Probing ends at the first empty slot, since linear probing in insert never leaves a gap
    // inside the run that holds id.
    for (std::size_t i = hash(id) & mask; table[i]; i = (i + 1) & mask)
      if (table[i]->resolved_name == id) {
        best = table[i];
        break;
      }
    // Placeholder-born variables resolved since they were made are moved into the table only at
    // the end of offer, so they are searched here by hand; a lower order beats the table's hit.
    for (ShaderVariable *v : placeholder_born)
      if (!v->placeholder && (!best || v->order < best->order) && v->resolved_name == id)
        best = v;
    return best;
  }

  // The pending variable of each standard identifier made without the
  // placeholder; the others pending, in the order of making, are tested
  // name by name.
  std::pmr::vector<ShaderVariable *> by_ident{&arena};
  std::pmr::vector<ShaderVariable *> dynamic_pending{&arena};
  std::pmr::vector<ShaderVariable *> candidates{&arena};

  // Maps an order to its variable: order 130 is chunk 2, index 2, since chunk_size is 64.
  ShaderVariable &at(std::size_t order) { return chunks[order / chunk_size][order % chunk_size]; }

  // Makes a variable named id with standard identifier ident (-1 when id is none of the standard
  // names). It is filed in pending, in the table or placeholder_born, and in by_ident or
  // dynamic_pending. build_graph must size by_ident first, because ident indexes it.
  ShaderVariable &add(std::string_view id, int ident) {
    if (chunks.empty() || chunks.back().size() == chunk_size) {
      chunks.emplace_back(&arena);
      chunks.back().reserve(chunk_size);
    }
    chunks.back().emplace_back(id, &arena);
    ShaderVariable &v = chunks.back().back();
    v.order = static_cast<unsigned>(count++);
    pending.push_back(&v);
    // An empty name gets 0, which the first-character filter in offer never skips.
    pending_first.push_back(id.empty() ? 0 : id[0]);
    v.users.reserve(4);
    v.ident = ident;
    if (v.placeholder)
      placeholder_born.push_back(&v);
    else
      insert(&v);
    // Only the first variable without the placeholder for an identifier goes to by_ident; a second
    // one with that identifier, a placeholder one, or one with no identifier is tested by name
    // through dynamic_pending.
    if (!v.placeholder && ident >= 0 && !by_ident[static_cast<std::size_t>(ident)])
      by_ident[static_cast<std::size_t>(ident)] = &v;
    else
      dynamic_pending.push_back(&v);
    return v;
  }
};

// What depends on the standard table alone, made once: the templates of
// its rows, the identifiers of their expressions and the roots, numbered,
// and for each row the identifiers its name matches.
struct ProgramBuilder::StandardTables {
  // One template per row of standard_variables, at the same index, which template_of depends on.
  std::vector<ExpressionTemplate> rows;
  ExpressionTemplate clip_vertex;
  // Identifier texts numbered by position, viewing the table's strings, which outlive these
  // tables. The first five are the roots, in the order that build_graph's add calls number them, 0
  // to 4.
  std::vector<std::string_view> names;
  // For each row, the indexes in names that its unqualified name matches under name_match; empty
  // for a row without a name.
  std::vector<std::vector<std::uint16_t>> row_matches;
  std::vector<std::uint16_t> clip_vertex_matches;

  // Linear search; -1 for a name that is no root and appears in no standard expression.
  int ident(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name)
        return static_cast<int>(i);
    return -1;
  }

  static const StandardTables &get() {
    // Built on first use; a function-local static is initialized once, even when threads reach it
    // at the same time.
    static const StandardTables tables;
    return tables;
  }

private:
  StandardTables() {
    for (const StandardVariable *row = standard_variables; row->scope; ++row)
      rows.push_back(ExpressionTemplate::make(*row));
    clip_vertex = ExpressionTemplate::make(legacy_clip_vertex);
    // These must be added first so their indexes 0 to 4 agree with the identifiers build_graph
    // gives the roots.
    for (const char *root : {"frag_color", "gl_FragColor", "gl_Position", "gl_ClipDistance[i]", "gl_ClipVertex"})
      add_name(root);
    auto number = [&](ExpressionTemplate &t, const char *expression) {
      for (ExpressionTemplate::Occurrence &o : t.occurrences)
        o.ident = add_name(std::string_view(expression + o.start, o.end - o.start));
    };
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (standard_variables[r].expression)
        number(rows[r], standard_variables[r].expression);
    number(clip_vertex, legacy_clip_vertex.expression);
    auto matching = [&](const ExpressionTemplate &t) {
      std::vector<std::uint16_t> list;
      for (std::size_t i = 0; i < names.size(); ++i)
        if (name_match(names[i].data(), names[i].size(), t.unqualified, t.unqualified_length, nullptr))
          list.push_back(static_cast<std::uint16_t>(i));
      return list;
    };
    // Sized before any address is taken, so the pointers stored in rows[r].matches stay valid.
    row_matches.resize(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (rows[r].unqualified) {
        row_matches[r] = matching(rows[r]);
        rows[r].matches = &row_matches[r];
      }
    clip_vertex_matches = matching(clip_vertex);
    clip_vertex.matches = &clip_vertex_matches;
  }

  int add_name(std::string_view name) {
    int i = ident(name);
    if (i >= 0)
      return i;
    names.push_back(name);
    return static_cast<int>(names.size() - 1);
  }
};

// Copies the features and turns the flag string into one bit per lowercase letter ('a' is bit 0,
// 'c' bit 2). It then parses the custom definitions and numbers their identifiers against the
// standard names, so custom expressions reach the same by_ident slots as standard ones; custom
// names with no standard match get -1.
ProgramBuilder::ProgramBuilder(const StandardFeatures &features)
    : texture(features.texture), material(features.material), lighting(features.lighting),
      max_lights(features.max_lights), skylight(features.skylight), fog(features.fog), specular(features.specular),
      normal_map(features.normal_map), shadow(features.shadow), reflection(features.reflection),
      clipping(features.clipping), max_clip_planes(features.max_clip_planes), geometry(features.geometry),
      legacy(features.legacy), flags(features.create_flags()), stage_mask(0xFF), optimize(true),
      uniform_blocks(-1) {
  for (char c : flags)
    if (is_lower(c))
      flag_bits |= 1u << (c - 'a');
  parse_custom(features.custom);
  const StandardTables &tables = StandardTables::get();
  for (const StandardVariable &def : custom_variables) {
    custom_templates.emplace_back(&def, ExpressionTemplate::make(def));
    if (def.expression)
      for (ExpressionTemplate::Occurrence &o : custom_templates.back().second.occurrences)
        o.ident = tables.ident(std::string_view(def.expression + o.start, o.end - o.start));
  }
  // Without geometry the stage mask loses that bit, so previous_stage skips the stage when it
  // picks the input prefix.
  if (!geometry)
    stage_mask &= ~(1u << GEOMETRY);
  // Legacy GLSL keeps shadow2D but needs its first component, so the call form wraps the
  // arguments; newer GLSL folds the old sampling functions into texture.
  if (legacy)
    function_map["shadow2D"] = "shadow2D(...).r";
  else
    for (const char *f : {"texture1D", "texture2D", "texture3D", "textureCube", "shadow2D"})
      function_map[f] = "texture";
}

ProgramBuilder::~ProgramBuilder() = default;

// Reads definitions of the form "scope type name = expression;" or "function type name
// (arguments);", each ended by a semicolon. The text is copied into custom_text and cut in place
// with zero bytes, so every pointer in custom_variables points into that buffer, which must live
// as long as they do. Example: "vertex vec3 n = normalize(normal);" gives scope VERTEX, type
// "vec3", name "n" and expression "normalize(normal)".
void ProgramBuilder::parse_custom(const std::string &source) {
  if (source.empty())
    return;
  std::size_t length = source.size();
  custom_text.reset(new char[length + 1]);
  std::memcpy(custom_text.get(), source.data(), length);
  custom_text[length] = 0;
  char *text = custom_text.get();
  // A text with a zero byte inside ends there for the definitions.
  length = std::strlen(text);

  std::size_t pos = 0;
  for (;;) {
    while (pos < length && is_blank(text[pos]))
      ++pos;
    if (pos >= length)
      break;
    // Empty statements, as in ";;", are skipped.
    if (text[pos] == ';') {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    const char *semi_ptr = std::strchr(text + pos, ';');
    // A definition without a closing semicolon throws with the rest of the text.
    if (!semi_ptr)
      throw invalid_variable_definition(std::string(text + start));
    std::size_t semi = static_cast<std::size_t>(semi_ptr - text);
    std::size_t eq = std::string::npos;
    for (std::size_t i = pos; i < semi; ++i)
      if (text[i] == '=') {
        eq = i;
        break;
      }
    std::size_t stmt_end = semi;
    while (stmt_end > start && is_blank(text[stmt_end - 1]))
      --stmt_end;
    // Used only for error messages, with the blanks before the semicolon trimmed.
    std::string statement(text + start, stmt_end - start);

    // The words stop at the "=", so the words of an expression are never counted.
    std::size_t words_end = eq != std::string::npos ? eq : semi;
    // The first word decides how the rest is read.
    std::size_t w = pos;
    while (w < words_end && !is_blank(text[w]))
      ++w;
    std::string scope_word(text + pos, w - pos);
    VariableScope scope;
    if (scope_word == "uniform")
      scope = UNIFORM;
    else if (scope_word == "attribute")
      scope = ATTRIBUTE;
    else if (scope_word == "vertex")
      scope = VERTEX;
    else if (scope_word == "fragment")
      scope = FRAGMENT;
    else if (scope_word == "function")
      scope = FUNCTION;
    else
      throw invalid_variable_definition(scope_word);

    if (scope == FUNCTION && eq != std::string::npos)
      throw invalid_variable_definition("function with expression");

    std::vector<std::pair<std::size_t, std::size_t>> words;
    std::size_t open = std::string::npos;
    std::size_t i = pos;
    while (i < words_end) {
      while (i < words_end && is_blank(text[i]))
        ++i;
      if (i >= words_end)
        break;
      // The argument list must start a word of its own: "f (x)" works, while "f(x)" stays one word
      // and the definition then throws for lack of an argument list.
      if (scope == FUNCTION && text[i] == '(') {
        open = i;
        break;
      }
      std::size_t b = i;
      while (i < words_end && !is_blank(text[i]))
        ++i;
      words.emplace_back(b, i);
    }
    // Scope, type and name are required; any words after the third are ignored.
    if (words.size() < 3)
      throw invalid_variable_definition(statement);

    StandardVariable def = {scope, nullptr, nullptr, nullptr, nullptr};
    if (scope == FUNCTION) {
      if (open == std::string::npos)
        throw invalid_variable_definition("no argument list");
      std::size_t close = open + 1;
      while (close < semi && text[close] != ')')
        ++close;
      if (close >= semi)
        throw invalid_variable_definition("no argument list");
      // For a function, the expression is the argument text between "(" and ")".
      text[close] = 0;
      def.expression = text + open + 1;
    } else if (eq != std::string::npos) {
      std::size_t e = eq + 1;
      while (e < semi && is_blank(text[e]))
        ++e;
      if (e >= semi)
        throw invalid_variable_definition("no expression");
      def.expression = text + e;
    }
    // Zero bytes end the expression at the semicolon and end each of the first three words, so the
    // pointers in def read as separate strings.
    text[semi] = 0;
    for (std::size_t k = 0; k < 3; ++k)
      text[words[k].second] = 0;
    def.type = text + words[1].first;
    def.name = text + words[2].first;
    // A redefined standard name gets condition "o", which build_graph reads to offer it at that
    // standard row.
    if (is_standard_name(def.name))
      def.condition = "o";
    // Pushed to the front, so the list holds the definitions in reverse text order.
    custom_variables.push_front(def);
    pos = semi + 1;
  }
}

// Reads a condition from left to right with no precedence. Each lowercase letter tests its flag
// bit and is joined to the result by the operator before it: "&" by default, "|", or "!" meaning
// and-not. Any other character is skipped together with a lowercase letter directly after it.
// Example with only l and t set: "l|f" gives true, "t!l" gives false and "tf" gives false.
bool ProgramBuilder::evaluate_flags(const char *condition) const {
  if (!condition || !*condition)
    return true;
  bool result = true;
  char op = '&';
  for (const char *p = condition; *p; ++p) {
    char c = *p;
    if (is_lower(c)) {
      bool present = (flag_bits >> (c - 'a')) & 1;
      if (op == '&')
        result = result && present;
      else if (op == '|')
        result = result || present;
      else
        result = result && !present;
      op = '&';
    } else if (c == '&' || c == '|' || c == '!')
      op = c;
    else {
      if (is_lower(p[1]))
        ++p;
      op = '&';
    }
  }
  return result;
}

int ProgramBuilder::name_match(const std::string &a, const std::string &b, std::string *space) {
  return name_match(a.data(), a.size(), b.data(), b.size(), space);
}

// Compares two names where a "z" on one side stands for any character, provided every difference
// has its z on the same side and lies within three characters of the first difference. Returns 1
// for equal names, and 2 for an equal-length match through the placeholder, storing in space up to
// three characters of the concrete name from the first difference. Returns 3 when one name is the
// other followed by text that starts with "[", and 0 otherwise.
int ProgramBuilder::name_match(const char *a, std::size_t a_length, const char *b, std::size_t b_length,
                               std::string *space) {
  std::size_t n = std::min(a_length, b_length);
  std::size_t first = std::string::npos;
  int side = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i])
      continue;
    int s = a[i] == 'z' ? 1 : b[i] == 'z' ? 2 : 0;
    if (!s)
      return 0;
    if (first == std::string::npos) {
      first = i;
      side = s;
    } else if (i > first + 2 || s != side)
      return 0;
  }
  if (a_length == b_length) {
    if (first == std::string::npos)
      return 1;
    if (space) {
      const char *concrete = side == 1 ? b : a;
      // Example: "color_zzz" against "color_rgb" differs at positions 6 to 8, all with the z on
      // a's side, so space becomes "rgb" and the result is 2.
      space->assign(concrete + first, std::min<std::size_t>(3, a_length - first));
    }
    return 2;
  }
  const char *longer = a_length > b_length ? a : b;
  // Example: "light" against "light[i]" has no difference over five characters and the longer name
  // goes on with "[", giving 3; against "lights" the result is 0.
  return longer[n] == '[' ? 3 : 0;
}

// Returns the text after the last "::": "Light::color" gives "color", and a name without "::"
// comes back whole.
std::string ProgramBuilder::unqualified_name(const std::string &name) {
  std::size_t q = name.rfind("::");
  return q == std::string::npos ? name : name.substr(q + 2);
}

bool ProgramBuilder::parse_identifier(const std::string &text, std::size_t pos, std::size_t &start,
                                      std::size_t &end) {
  return parse_identifier(text.data(), text.size(), pos, start, end);
}

// Finds the next identifier at or after pos and sets start and end around it, returning false when
// none is left. A word reached through "." is a member and is skipped. A trailing "[x]" with one
// letter, or "[]", becomes part of the identifier. Example: in "light[i].color * tint" the
// identifiers are "light[i]" and "tint".
bool ProgramBuilder::parse_identifier(const char *text, std::size_t n, std::size_t pos, std::size_t &start,
                                      std::size_t &end) {
  // Resuming right after a "." keeps the member state across calls, so the next word is skipped as
  // well.
  bool member = pos > 0 && pos <= n && text[pos - 1] == '.';
  std::size_t i = pos;
  while (i < n) {
    char c = text[i];
    if (c == '.') {
      member = true;
      ++i;
      continue;
    }
    if (is_letter(c) || c == '_') {
      if (member) {
        ++i;
        continue;
      }
      start = i;
      while (i < n && is_identifier_char(text[i]))
        ++i;
      if (i + 2 < n && text[i] == '[' && is_letter(text[i + 1]) && text[i + 2] == ']')
        i += 3;
      else if (i + 1 < n && text[i] == '[' && text[i + 1] == ']')
        i += 2;
      end = i;
      return true;
    }
    // Any other character, digits included, ends the member state without starting an identifier.
    member = false;
    ++i;
  }
  return false;
}

// Returns every identifier in order, with repeats kept: "a + a" gives two entries.
std::vector<std::string> ProgramBuilder::collect_identifiers(const std::string &text) {
  std::vector<std::string> result;
  std::size_t pos = 0, start = 0, end = 0;
  while (parse_identifier(text, pos, start, end)) {
    result.push_back(text.substr(start, end - start));
    pos = end;
  }
  return result;
}

namespace {

// Find gives the replacement of an identifier, or null.
template <typename Find>
void replace_into(std::string &out, const char *text, std::size_t n, const Find &find, bool inline_calls) {
  // Copies text into out, swapping each identifier that find knows for its replacement; members,
  // numbers and operators pass through unchanged.
  std::size_t pos = 0, start = 0, end = 0;
  while (ProgramBuilder::parse_identifier(text, n, pos, start, end)) {
    out.append(text + pos, start - pos);
    const std::string *value = find(text + start, end - start);
    if (!value) {
      out.append(text + start, end - start);
      pos = end;
      continue;
    }
    std::size_t value_open = value->find('('), value_close = value->rfind(')');
    // In call form, a replacement containing parentheses wraps the call's own arguments: only its
    // text before the first "(" and after the last ")" is used. So with shadow2D mapped to
    // "shadow2D(...).r", the text "shadow2D(map, uv)" becomes "shadow2D(map, uv).r".
    if (inline_calls && end < n && text[end] == '(' && value_open != std::string::npos &&
        value_close != std::string::npos) {
      int depth = 0;
      std::size_t close = std::string::npos;
      // The matching ")" is found by counting depth from the "(" at end.
      for (std::size_t k = end; k < n; ++k) {
        if (text[k] == '(')
          ++depth;
        else if (text[k] == ')' && --depth == 0) {
          close = k;
          break;
        }
      }
      // Without a matching ")", the replacement is inserted whole, as for a plain identifier.
      if (close != std::string::npos) {
        out.append(*value, 0, value_open);
        // The argument list, parentheses included, is rewritten recursively, so nested calls are
        // mapped too.
        replace_into(out, text + end, close + 1 - end, find, true);
        if (value_close + 1 < value->size())
          out.append(*value, value_close + 1, std::string::npos);
        pos = close + 1;
        continue;
      }
    }
    out += *value;
    pos = end;
  }
  out.append(text + pos, n - pos);
}

} // namespace

// Swaps each identifier found in names for its value; every lookup builds a std::string key.
std::string ProgramBuilder::replace_identifiers(const std::string &text,
                                                const std::map<std::string, std::string> &names,
                                                bool inline_calls) {
  std::string out;
  out.reserve(text.size() + 16);
  replace_into(
      out, text.data(), text.size(),
      [&](const char *id, std::size_t length) -> const std::string * {
        auto found = names.find(std::string(id, length));
        return found == names.end() ? nullptr : &found->second;
      },
      inline_calls);
  return out;
}

// Linear search over the pairs: the first entry with the same name wins, and call forms are never
// inlined.
std::string ProgramBuilder::replace_identifiers(const std::string &text, const NameList &names) {
  std::string out;
  out.reserve(text.size() + 32);
  replace_into(
      out, text.data(), text.size(),
      [&](const char *id, std::size_t length) -> const std::string * {
        for (const auto &entry : names)
          if (entry.first.size() == length && entry.first.compare(0, length, id, length) == 0)
            return &entry.second;
        return nullptr;
      },
      false);
  return out;
}

// Scans a definition once and records its unqualified name, the span of every identifier in the
// expression, which identifiers occur more than once, whether the expression is a single bare
// identifier, and whether it needs parentheses when placed inside another expression. The spans
// are offsets into def.expression, so that string must outlive the template.
ProgramBuilder::ExpressionTemplate ProgramBuilder::ExpressionTemplate::make(const StandardVariable &def) {
  ExpressionTemplate t;
  if (def.name) {
    t.unqualified = def.name;
    // Only the text after the last "::" takes part in name matching.
    for (const char *q = std::strstr(def.name, "::"); q; q = std::strstr(q + 2, "::"))
      t.unqualified = q + 2;
    t.unqualified_length = std::strlen(t.unqualified);
  }
  if (!def.expression)
    return t;
  const char *expression = def.expression;
  std::size_t n = std::strlen(expression);
  std::size_t pos = 0, start = 0, end = 0;
  while (parse_identifier(expression, n, pos, start, end)) {
    t.occurrences.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), false, -1});
    pos = end;
  }
  // Pairwise comparison: in "a * a + b" both occurrences of a are marked repeated, and b is not.
  for (std::size_t i = 0; i < t.occurrences.size(); ++i)
    for (std::size_t j = i + 1; j < t.occurrences.size(); ++j) {
      Occurrence &a = t.occurrences[i], &b = t.occurrences[j];
      if (a.end - a.start == b.end - b.start &&
          std::memcmp(expression + a.start, expression + b.start, a.end - a.start) == 0)
        a.repeated = b.repeated = true;
    }
  // True only when one identifier spans the whole expression: "normal" qualifies, "normal.xyz"
  // does not.
  t.single_identifier = !t.occurrences.empty() && t.occurrences[0].start == 0 && t.occurrences[0].end == n;
  // Any character at parenthesis depth 0 other than an identifier character or "." calls for
  // parentheses: "a + b" and "v[i]" need them, "normalize(n)" and "n.xyz" do not.
  int depth = 0;
  for (const char *p = expression; *p; ++p) {
    char c = *p;
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    else if (depth == 0 && !is_identifier_char(c) && c != '.') {
      t.needs_parentheses = true;
      break;
    }
  }
  return t;
}

// Finds a definition's template by its address: a row of standard_variables by pointer offset,
// then the legacy clip vertex, then the custom definitions by linear search. Any other definition
// throws std::logic_error.
const ProgramBuilder::ExpressionTemplate &ProgramBuilder::template_of(const StandardVariable &def) const {
  const StandardTables &tables = StandardTables::get();
  std::size_t count = tables.rows.size();
  if (&def >= standard_variables && &def < standard_variables + count)
    return tables.rows[static_cast<std::size_t>(&def - standard_variables)];
  if (&def == &legacy_clip_vertex)
    return tables.clip_vertex;
  for (const auto &c : custom_templates)
    if (c.first == &def)
      return c.second;
  throw std::logic_error("ProgramBuilder::template_of");
}

// Gives one definition to the undefined variables whose names match it. A TYPE definition only
// attaches itself to resolved variables whose declared type name matches, so it reaches only
// variables defined before it. For any other definition, each taken variable receives the
// definition until one without the placeholder is taken; later matches merge into that one. Every
// identifier of a taken expression finds or makes its own variable, and variables made this way
// can be taken in the same call.
void ProgramBuilder::offer(Generation &gen, const StandardVariable &def) const {
  if (def.scope == TYPE) {
    std::size_t name_length = std::strlen(def.name);
    for (ShaderVariable *v : gen.resolved) {
      const char *type = v->variable ? v->variable->type : nullptr;
      // A cheap first-character test skips most pairs before the full name_match.
      if (!v->type && type && (type[0] == def.name[0] || type[0] == 'z' || def.name[0] == 'z' || !type[0]) &&
          name_match(type, std::strlen(type), def.name, name_length, nullptr))
        v->type = &def;
    }
    return;
  }
  const ExpressionTemplate &info = template_of(def);
  const char *unqualified = info.unqualified;
  std::size_t unqualified_length = info.unqualified_length;
  const ExpressionTemplate *expression = def.expression ? &info : nullptr;
  ShaderVariable *target = nullptr;
  // Every variable made during this offer has an order of at least first_new.
  const std::size_t first_new = gen.count;
  const char first = unqualified[0];
  auto matches = [&](const ShaderVariable &var) {
    std::string_view name = var.resolved_name;
    // Most names differ at once; a "z" or a bracket needs the whole test.
    if (!name.empty() && name[0] != first && name[0] != 'z' && first != 'z')
      return false;
    return name_match(name.data(), name.size(), unqualified, unqualified_length, nullptr) != 0;
  };
  auto take = [&](ShaderVariable &var) {
    // Several pending variables that match the same name collapse into the first one taken without
    // the placeholder.
    if (target) {
      target->merge(var);
      return;
    }
    var.set_source(def, expression);
    // A definition whose expression names its own unresolved placeholder
    // would define that name again and again.
    if (var.placeholder && var.order >= first_new)
      throw invalid_variable_definition(format("%s refers to itself", std::string(var.name)));
    gen.resolved.push_back(&var);
    if (!var.placeholder)
      target = &var;
    if (!expression)
      return;
    var.dependencies.reserve(expression->occurrences.size());
    for (const ExpressionTemplate::Occurrence &o : expression->occurrences) {
      std::string_view id(def.expression + o.start, o.end - o.start);
      // A variable already made for this identifier is shared, so one name gives one node;
      // otherwise a new pending variable waits for a later definition.
      ShaderVariable *dep = gen.find(id);
      if (!dep)
        dep = &gen.add(id, o.ident);
      var.dependencies.push_back({dep, id});
      dep->users.push_back(&var);
      if (dep->placeholder && !var.space.empty())
        dep->resolve_space(var.space);
    }
  };

  if (info.matches) {
    // A standard definition: the variables of the identifiers its name
    // matches, and the others tested one by one when their turn comes (a
    // placeholder may be resolved meanwhile), in the order of making; then
    // those made while walking.
    gen.candidates.clear();
    // Only identifiers whose text the row's name matches can be candidates; variables already
    // defined are dropped.
    for (std::uint16_t i : *info.matches) {
      ShaderVariable *v = gen.by_ident[i];
      if (v && !v->variable)
        gen.candidates.push_back(v);
    }
    std::sort(gen.candidates.begin(), gen.candidates.end(),
              [](const ShaderVariable *a, const ShaderVariable *b) { return a->order < b->order; });
    // Merges two order-sorted lists, so variables are taken in the order they were made, just as
    // the plain walk would take them.
    std::size_t c = 0, d = 0, dynamic = gen.dynamic_pending.size();
    for (;;) {
      ShaderVariable *known = c < gen.candidates.size() ? gen.candidates[c] : nullptr;
      ShaderVariable *other = nullptr;
      // dynamic is fixed at the start; entries defined in the meantime or made during this offer
      // are skipped, and the latter are left to the walk below.
      while (d < dynamic && (gen.dynamic_pending[d]->variable || gen.dynamic_pending[d]->order >= first_new))
        ++d;
      if (d < dynamic)
        other = gen.dynamic_pending[d];
      if (!known && !other)
        break;
      if (known && (!other || known->order < other->order)) {
        ++c;
        if (!known->variable)
          take(*known);
      } else {
        ++d;
        if (matches(*other))
          take(*other);
      }
    }
    // Variables made while taking are tested too; gen.count is read again on each pass, so
    // variables made inside this loop are included.
    for (std::size_t o = first_new; o < gen.count; ++o) {
      ShaderVariable &var = gen.at(o);
      if (!var.variable && matches(var))
        take(var);
    }
  } else {
    // Variables appended while walking are walked too.
    for (std::size_t p = 0; p < gen.pending.size(); ++p) {
      // Most names differ at once; a "z" or a bracket needs the whole test.
      char c = gen.pending_first[p];
      // An empty name (first character 0) always gets the full test.
      if (c != first && c != 'z' && first != 'z' && c)
        continue;
      ShaderVariable &var = *gen.pending[p];
      if (!var.variable && matches(var))
        take(var);
    }
    // Only custom definitions compact pending: defined variables are dropped, and pending_first
    // stays aligned with it.
    std::size_t kept = 0;
    for (std::size_t p = 0; p < gen.pending.size(); ++p)
      if (!gen.pending[p]->variable) {
        gen.pending_first[kept] = gen.pending_first[p];
        gen.pending[kept++] = gen.pending[p];
      }
    gen.pending.resize(kept);
    gen.pending_first.resize(kept);
  }
  // dynamic_pending loses every variable that this offer defined.
  std::size_t kept = 0;
  for (ShaderVariable *v : gen.dynamic_pending)
    if (!v->variable)
      gen.dynamic_pending[kept++] = v;
  gen.dynamic_pending.resize(kept);
  // Names resolved now stay as they are: they join the table.
  kept = 0;
  for (ShaderVariable *v : gen.placeholder_born)
    if (v->placeholder)
      gen.placeholder_born[kept++] = v;
    else
      gen.insert(v);
  gen.placeholder_born.resize(kept);
}

// Starts from the roots (gl_FragColor or frag_color, gl_Position, and with clipping gl_ClipVertex
// or gl_ClipDistance[i]), then offers the definitions in table order, so each one defines only
// what earlier definitions left pending.
void ProgramBuilder::build_graph(Generation &gen) const {
  const StandardTables &tables = StandardTables::get();
  gen.by_ident.assign(tables.names.size(), nullptr);
  // The roots are the first names of the tables.
  gen.add(legacy ? "gl_FragColor" : "frag_color", legacy ? 1 : 0);
  gen.add("gl_Position", 2);
  if (clipping)
    gen.add(legacy ? "gl_ClipVertex" : "gl_ClipDistance[i]", legacy ? 4 : 3);
  // The legacy clip vertex is offered first, so gl_ClipVertex takes eye_vertex before any table
  // row is offered.
  if (clipping && legacy)
    offer(gen, legacy_clip_vertex);

  auto custom = custom_variables.begin();
  const StandardVariable *row = standard_variables;
  while (row->scope) {
    // Custom definitions are taken from the head of the list. One without condition "o" is offered
    // at once, before the next row. One that redefines a standard name waits for the row of that
    // name and is offered before it, taking that row's variables first. Rows must pass
    // evaluate_flags; custom definitions skip that test.
    if (custom == custom_variables.end() ||
        (std::strcmp(custom->name, row->name) != 0 && custom->condition && custom->condition[0] == 'o')) {
      if (evaluate_flags(row->condition))
        offer(gen, *row);
      ++row;
    } else {
      offer(gen, *custom);
      ++custom;
    }
  }
  // Reversed so the last defined comes first: a definition that became pending through its user's
  // expression then comes before that user, which is the order write_main emits in.
  std::reverse(gen.resolved.begin(), gen.resolved.end());
}

void ProgramBuilder::resolve_array_sizes(Generation &gen) const {
  // One walk from the end leaves a per-element value unsized when its sized
  // users are visited after it (the diffuse chain of several lights with
  // specular lighting), so the walk is repeated until no size changes.
  bool changed = true;
  // At most count + 1 rounds, so a size that keeps changing cannot loop forever.
  for (std::size_t round = 0; changed && round <= gen.count; ++round) {
    changed = false;
    for (auto chunk = gen.chunks.rbegin(); chunk != gen.chunks.rend(); ++chunk)
      for (auto it = chunk->rbegin(); it != chunk->rend(); ++it)
        if (it->resolve_array_size(0, max_lights, max_clip_planes))
          changed = true;
  }
}

void ProgramBuilder::check_inlines(Generation &gen) const {
  bool legacy_variables = flags.find('g') != std::string::npos;
  for (ShaderVariable *v : gen.resolved)
    v->check_inline(legacy_variables, optimize);
}

// A uniform_blocks value below zero (the constructor's -1) leaves the choice to the
// ARB_uniform_buffer_object extension; 0 turns blocks off and any positive value turns them on.
bool ProgramBuilder::use_uniform_blocks() const {
  if (uniform_blocks >= 0)
    return uniform_blocks != 0;
  return static_cast<bool>(ARB_uniform_buffer_object);
}

// Returns the nearest stage below stage that is set in stage_mask, or -1 when there is none;
// stage_letter gives 0 for -1.
int ProgramBuilder::previous_stage(int stage) const {
  for (int s = stage - 1; s >= 0; --s)
    if (stage_mask & (1u << s))
      return s;
  return -1;
}

// The variable writes its expression. When it reports a call form, the text it appended is taken
// back and rewritten through function_map with call inlining.
void ProgramBuilder::write_expression(std::string &out, const Emitter &emitter, const ShaderVariable &var,
                                      const char *index) const {
  std::size_t mark = out.size();
  emitter.call_form = false;
  var.write_expression(out, emitter, index);
  if (!emitter.call_form)
    return;
  // A replacement that takes the call's arguments ("shadow2D(...).r") goes
  // over the whole expression.
  std::string text = out.substr(mark);
  out.resize(mark);
  replace_into(
      out, text.data(), text.size(),
      [&](const char *id, std::size_t length) -> const std::string * {
        auto found = function_map.find(std::string_view(id, length));
        return found == function_map.end() ? nullptr : &found->second;
      },
      true);
}

namespace {

// Writes n in decimal from the back of the buffer; the do-while loop makes zero come out as "0".
void append_number(std::string &out, unsigned n) {
  char buffer[16];
  char *end = buffer + sizeof(buffer), *p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  out.append(p, static_cast<std::size_t>(end - p));
}

} // namespace

// Writes the sections in GLSL order: version and extension lines, uniform and function
// declarations, stage inputs and outputs, then main.
std::string ProgramBuilder::create_source(const std::vector<ShaderVariable *> &resolved, VariableScope stage) const {
  std::string out;
  out.reserve(4096);
  const bool blocks = write_header(out);
  write_uniforms(out, resolved, stage, blocks);
  write_interface(out, resolved, stage);
  write_main(out, resolved, stage);
  return out;
}

// Legacy sources get no version line and no blocks. Other sources ask for GLSL 1.30 and, when
// blocks are used, require the uniform buffer extension. The return value tells write_uniforms
// whether blocks may be written.
bool ProgramBuilder::write_header(std::string &out) const {
  if (legacy)
    return false;
  out += "#version 130\n";
  if (!use_uniform_blocks())
    return false;
  out += "#extension GL_ARB_uniform_buffer_object: require\n";
  return true;
}

// Writes each struct type at most once per source; declared is shared between the loose uniforms
// and the blocks.
void ProgramBuilder::declare_type(std::string &out, std::vector<const StandardVariable *> &declared,
                                  const ShaderVariable &v) {
  if (v.type && std::find(declared.begin(), declared.end(), v.type) == declared.end()) {
    declared.push_back(v.type);
    v.write_type_declaration(out);
    out += ";\n";
  }
}

// Declares what this stage reads: a variable counts only if one of its users is computed in this
// stage. A function gets its declaration; a uniform that is not inlined gets its type and then
// either a plain uniform line or a place in its block. Without block support, block members are
// written as plain uniforms.
void ProgramBuilder::write_uniforms(std::string &out, const std::vector<ShaderVariable *> &resolved,
                                    VariableScope stage, bool blocks) const {
  std::vector<const StandardVariable *> declared_types;
  std::vector<std::string_view> block_names;
  for (const ShaderVariable *v : resolved) {
    bool used = false;
    for (const ShaderVariable *u : v->users)
      if (u->get_scope() == stage) {
        used = true;
        break;
      }
    if (!used)
      continue;
    VariableScope scope = v->get_scope();
    if (scope == FUNCTION) {
      v->write_declaration(out, 0, false);
      out += ";\n";
    } else if (scope == UNIFORM && !v->inlined) {
      declare_type(out, declared_types, *v);
      if (!v->block.empty() && blocks) {
        if (std::find(block_names.begin(), block_names.end(), v->block) == block_names.end())
          block_names.push_back(v->block);
      } else {
        out += "uniform ";
        v->write_declaration(out, 0, false);
        out += ";\n";
      }
    }
  }
  // Sorted by name, so every stage writes its blocks in the same order.
  std::sort(block_names.begin(), block_names.end());

  for (std::string_view name : block_names) {
    // Both stages declare identical blocks, also members this stage does
    // not use, whose struct types it then needs as well.
    for (const ShaderVariable *v : resolved)
      if (v->block == name)
        declare_type(out, declared_types, *v);
    out += "uniform ";
    out.append(name.data(), name.size());
    out += "\n{\n";
    for (const ShaderVariable *v : resolved)
      if (v->block == name) {
        out += '\t';
        v->write_declaration(out, 0, false);
        out += ";\n";
      }
    out += "};\n";
  }
}

// Declares the values passed between stages: inputs carry the previous stage's prefix letter and
// outputs this stage's. Scopes below ATTRIBUTE and built-in "gl_" names are skipped, and a
// variable without users is declared only in its own stage.
void ProgramBuilder::write_interface(std::string &out, const std::vector<ShaderVariable *> &resolved,
                                     VariableScope stage) const {
  char in_letter = stage_letter(previous_stage(stage));
  char out_letter = stage_letter(stage);
  for (const ShaderVariable *v : resolved) {
    VariableScope scope = v->get_scope();
    if (scope < ATTRIBUTE || v->resolved_name.compare(0, 3, "gl_") == 0)
      continue;
    if (v->users.empty() && scope != stage)
      continue;
    unsigned z = v->interface_flags(stage);
    if (z & ShaderVariable::INTERFACE_IN) {
      // In legacy GLSL a vertex input is an attribute, and every other input or output is a
      // varying.
      out += legacy ? (stage == VERTEX ? "attribute " : "varying ") : "in ";
      v->write_declaration(out, in_letter, false);
      out += ";\n";
    }
    if (z & ShaderVariable::INTERFACE_OUT) {
      out += legacy ? "varying " : "out ";
      v->write_declaration(out, out_letter, false);
      out += ";\n";
    }
  }
  // Modern GLSL needs the clip distance array sized: with max_clip_planes 6 this writes "out float
  // gl_ClipDistance[6];".
  if (stage == VERTEX && clipping && !legacy) {
    out += "out float gl_ClipDistance[";
    append_number(out, max_clip_planes);
    out += "];\n";
  }
}

// Emits main in the order of resolved. Values of array size 2 or more, and roots of size 1, are
// gathered into runs of equal size that write_loop puts in one loop; everything else becomes a
// single statement.
void ProgramBuilder::write_main(std::string &out, const std::vector<ShaderVariable *> &resolved,
                                VariableScope stage) const {
  const Emitter emitter = {stage_mask, &function_map, false};
  out += "void main()\n{\n";
  std::vector<ShaderVariable *> group;
  unsigned group_size = 0;
  for (auto it = resolved.begin(); it != resolved.end(); ++it) {
    ShaderVariable *v = *it;
    const unsigned z = v->interface_flags(stage);
    const unsigned y = v->size;
    if (y >= 2 || (y == 1 && (z & ShaderVariable::INTERFACE_ROOT))) {
      // Per-element values are written in loops, one loop for a run of
      // values of the same size.
      if (v->get_scope() == stage || (z & ShaderVariable::INTERFACE_OUT)) {
        group.push_back(v);
        group_size = y;
      }
    } else {
      write_statement(out, emitter, *v, stage, z);
    }
    auto next = std::next(it);
    // A group left open at the end would lose its statements: it is
    // written too.
    if (!group.empty() && !group.back()->loop_temporary &&
        (next == resolved.end() || (*next)->size != group_size)) {
      write_loop(out, emitter, group, group_size, stage);
      group.clear();
    }
  }
  if (!group.empty())
    write_loop(out, emitter, group, group_size, stage);
  out += "}";
}

// Writes one statement for a single value. A value computed in this stage is assigned to its root
// name or to a new declaration, unless it is inlined. When copied_out holds, a copy to the stage
// output is added, named with the stage prefix as in "v_normal = normal;". A value from another
// stage is only copied out.
void ProgramBuilder::write_statement(std::string &out, const Emitter &emitter, const ShaderVariable &v,
                                     VariableScope stage, unsigned z) const {
  const bool output = ShaderVariable::copied_out(z);
  auto output_name = [&] {
    out += '\t';
    out += stage_letter(stage);
    out += '_';
    out += v.resolved_name;
    out += " = ";
  };
  if (v.get_scope() == stage) {
    if (v.inlined) {
      if (output) {
        output_name();
        write_expression(out, emitter, v, nullptr);
        out += ";\n";
      }
    } else {
      out += '\t';
      if (z & ShaderVariable::INTERFACE_ROOT)
        out += v.resolved_name;
      else
        v.write_declaration(out, 0, false);
      out += " = ";
      write_expression(out, emitter, v, nullptr);
      out += ";\n";
      if (output) {
        output_name();
        out += v.resolved_name;
        out += ";\n";
      }
    }
  } else if (output) {
    output_name();
    if (v.inlined)
      write_expression(out, emitter, v, nullptr);
    else
      out += v.resolved_name;
    out += ";\n";
  }
}

// Writes one run of per-element values: declarations before the loop for arrays that are read
// later, then a loop over the elements with an assignment and an output copy for each value. With
// size 4 the header reads "for(int i=0; i<4; ++i)".
void ProgramBuilder::write_loop(std::string &out, const Emitter &emitter, const std::vector<ShaderVariable *> &group,
                                unsigned size, VariableScope stage) const {
  char out_letter = stage_letter(stage);
  for (const ShaderVariable *v : group) {
    if (v->loop_temporary)
      continue;
    VariableScope scope = v->get_scope();
    unsigned z = v->interface_flags(stage);
    // An array is declared here when it has users but is not an output, or when it has no users
    // and comes from another stage; a value computed here, not inlined and read later always gets
    // one.
    bool declare = scope >= ATTRIBUTE && ((!v->users.empty() && !(z & ShaderVariable::INTERFACE_OUT)) ||
                                          (v->users.empty() && scope != stage));
    // A value computed here that is also passed on needs its own array to
    // be assigned to before it is copied out.
    if (scope == stage && !v->inlined && !v->users.empty())
      declare = true;
    if (!declare)
      continue;
    out += '\t';
    v->write_declaration(out, 0, false);
    if (v->whole) {
      // A sum starts at zero: GLSL leaves a local undefined until written.
      const char *type = v->variable->type;
      out += " = ";
      // A float starts at "0.0"; other types start with a constructor such as "vec3(0.0)".
      if (std::strcmp(type, "float") == 0)
        out += "0.0";
      else {
        out += type;
        out += "(0.0)";
      }
    }
    out += ";\n";
  }
  out += "\tfor(int i=0; i<";
  append_number(out, size);
  out += "; ++i)\n\t{\n";
  for (const ShaderVariable *v : group) {
    VariableScope scope = v->get_scope();
    unsigned z = v->interface_flags(stage);
    if (scope == stage && !v->inlined) {
      const char *op = " = ";
      out += "\t\t";
      // A loop temporary is declared inside the loop body, one element at a time; a sum adds each
      // element with +=.
      if (v->loop_temporary) {
        v->write_declaration(out, 0, true);
        if (v->whole)
          op = " += ";
      } else if (v->whole) {
        out += v->resolved_name;
        op = " += ";
      } else {
        out += v->resolved_name;
        out += "[i]";
      }
      out += op;
      write_expression(out, emitter, *v, "i");
      out += ";\n";
    }
    // The output copy writes element i, using the expression again if the value is inlined and the
    // array element otherwise.
    if (scope >= ATTRIBUTE && !v->users.empty() && scope <= stage && ShaderVariable::copied_out(z)) {
      out += "\t\t";
      out += out_letter;
      out += '_';
      out += v->resolved_name;
      out += "[i] = ";
      if (v->inlined)
        write_expression(out, emitter, *v, "i");
      else {
        out += v->resolved_name;
        out += "[i]";
      }
      out += ";\n";
    }
  }
  out += "\t}\n";
}

// Runs the whole pipeline once and returns the vertex source first and the fragment source second;
// the graph must be built, sized and checked for inlining before anything is written.
std::pair<std::string, std::string> ProgramBuilder::create_sources() const {
  Generation gen;
  build_graph(gen);
  resolve_array_sizes(gen);
  check_inlines(gen);
  std::pair<std::string, std::string> sources;
  sources.first = create_source(gen.resolved, VERTEX);
  sources.second = create_source(gen.resolved, FRAGMENT);
  return sources;
}

// Runs the same pipeline as create_sources and hands both shaders to program to own; the attribute
// and output bindings follow from the features.
void ProgramBuilder::add_shaders(Program &program) const {
  Generation gen;
  build_graph(gen);
  resolve_array_sizes(gen);
  check_inlines(gen);
  program.attach_shader_owned(new VertexShader(create_source(gen.resolved, VERTEX)));
  program.attach_shader_owned(new FragmentShader(create_source(gen.resolved, FRAGMENT)));

  if (!legacy) {
    program.bind_fragment_data(0, "frag_color");
    program.bind_attribute(VERTEX4, "vertex");
    // The normal comes in wherever the vertex stage reads it (reflection
    // reads it without lighting too), and must then sit where meshes put it.
    bool reads_normal = false;
    for (const ShaderVariable *v : gen.resolved)
      if (v->get_scope() == ATTRIBUTE && v->resolved_name == "normal" && !v->users.empty())
        reads_normal = true;
    if (lighting || reads_normal)
      program.bind_attribute(NORMAL3, "normal");
    // Only without lighting does the vertex color come from an attribute.
    if (!lighting && material)
      program.bind_attribute(COLOR4_FLOAT, "color");
    if (texture || normal_map)
      program.bind_attribute(TEXCOORD4, "texcoord");
  }
  // Tangent and binormal go to locations 4 and 5 in legacy mode as well.
  if (normal_map) {
    program.bind_attribute(4u, "tangent");
    program.bind_attribute(5u, "binormal");
  }
}

Program *ProgramBuilder::create_program() const {
  // The unique_ptr frees the program if building throws; on success the caller owns the returned
  // pointer.
  std::unique_ptr<Program> program(new Program);
  add_shaders(*program);
  return program.release();
}

} // namespace GL
} // namespace Kvt
