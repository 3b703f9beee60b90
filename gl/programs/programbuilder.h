#ifndef KVT_GL_PROGRAMS_PROGRAMBUILDER_H
#define KVT_GL_PROGRAMS_PROGRAMBUILDER_H

#include <functional>
#include <list>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kvt {
namespace GL {

class Program;

// Writes a vertex and a fragment shader in plain GLSL for a set of feature
// switches. There are no text templates: a table of named shader variables,
// each with its scope, type, expression and a condition over the feature
// letters, is searched from the stage outputs down, identifier by
// identifier, and the graph of variables found decides what each stage
// declares, computes and passes on.
class ProgramBuilder {
public:
  struct StandardFeatures;

  enum VariableScope { TYPE = 1, FUNCTION = 2, UNIFORM = 3, ATTRIBUTE = 4, VERTEX = 5, GEOMETRY = 6, FRAGMENT = 7 };

  // One definition. A name may carry a block qualifier
  // ("Lighting::light_sources"), the space placeholder "zzz" and a
  // one-letter subscript ("l_diffuse[i]"). A TYPE holds a struct body as its
  // type; a FUNCTION its parameter list as its expression.
  struct StandardVariable {
    VariableScope scope;
    const char *name;
    const char *type;
    const char *expression;
    const char *condition;
  };

  class ShaderVariable;

  // The standard table, ended by a record of scope 0.
  static const StandardVariable standard_variables[];

  // Parses the custom text of the features; throws
  // invalid_variable_definition for a statement it can't use.
  explicit ProgramBuilder(const StandardFeatures &features);
  ~ProgramBuilder();
  ProgramBuilder(const ProgramBuilder &) = delete;
  ProgramBuilder &operator=(const ProgramBuilder &) = delete;

  // Whether values used once are written into their users (on by default).
  void set_optimized_variables(bool optimized) { optimize = optimized; }
  // Whether the texts declare uniform blocks. Unless set, they do when the
  // context supports uniform buffers; setting it lets texts be made
  // without a context.
  void set_uniform_blocks(bool use) { uniform_blocks = use ? 1 : 0; }

  // Generates, compiles and attaches both stages and binds the attribute
  // and output locations; the caller links.
  void add_shaders(Program &program) const;
  // A new program with the shaders attached, not linked; the caller owns it.
  Program *create_program() const;
  // The texts of the vertex and the fragment stage.
  std::pair<std::string, std::string> create_sources() const;

  const std::string &get_flags() const { return flags; }
  const std::list<StandardVariable> &get_custom_variables() const { return custom_variables; }
  // A condition over the feature letters, read left to right without
  // precedence: a letter is combined by the pending operator ("&" and,
  // "|" or, "!" and-not), which then returns to "&".
  bool evaluate_flags(const char *condition) const;

  // 0 no match, 1 equal, 2 equal but for the space placeholder (the
  // concrete space goes to *space), 3 one name is the other followed by a
  // bracketed subscript.
  static int name_match(const std::string &a, const std::string &b, std::string *space = nullptr);
  static std::string unqualified_name(const std::string &name);
  // Finds the next identifier at or after pos: member names and swizzles
  // after a "." are passed over; "[x]" with one letter and "[]" belong to
  // the identifier. False when there is none.
  static bool parse_identifier(const std::string &text, std::size_t pos, std::size_t &start, std::size_t &end);
  static bool parse_identifier(const char *text, std::size_t length, std::size_t pos, std::size_t &start,
                               std::size_t &end);
  static std::vector<std::string> collect_identifiers(const std::string &text);
  // Replaces the identifiers found in the map. With inline_calls, a call of
  // an identifier whose replacement holds "(...)" takes the call's argument
  // list in place of the "...".
  static std::string replace_identifiers(const std::string &text, const std::map<std::string, std::string> &names,
                                         bool inline_calls);

private:
  struct Generation;
  using NameList = std::vector<std::pair<std::string, std::string>>;
  using FunctionMap = std::map<std::string, std::string, std::less<>>;

  // What the graph and the texts need of a definition, made once for it:
  // its unqualified name and its expression cut at its identifiers (the
  // text between them is copied as it is, each identifier becomes a
  // reference to the variable it names).
  struct ExpressionTemplate {
    struct Occurrence {
      std::uint32_t start, end;
      // Another identifier of the expression is written the same.
      bool repeated;
      // The number of the identifier among those of the standard
      // expressions, -1 for another.
      int ident;
    };
    std::vector<Occurrence> occurrences;
    // The definition's name after its block qualifier.
    const char *unqualified = nullptr;
    std::size_t unqualified_length = 0;
    // For a standard definition: the identifiers of the standard
    // expressions that its name matches.
    const std::vector<std::uint16_t> *matches = nullptr;
    // The whole expression is one identifier.
    bool single_identifier = false;
    // Written into another expression it needs parentheses.
    bool needs_parentheses = false;
    static ExpressionTemplate make(const StandardVariable &def);
  };

  struct StandardTables;

  // What writing a stage's expressions needs.
  struct Emitter {
    unsigned stage_mask;
    const FunctionMap *function_map;
    // A name was met whose replacement takes the call's arguments.
    mutable bool call_form;
  };

  static int name_match(const char *a, std::size_t a_length, const char *b, std::size_t b_length,
                        std::string *space);
  // The template of a definition's expression; those of the standard rows
  // are made once, those of custom definitions by the constructor.
  const ExpressionTemplate &template_of(const StandardVariable &def) const;
  // A replacement by a short list of names, without inline calls.
  static std::string replace_identifiers(const std::string &text, const NameList &names);

  bool texture, material, lighting;
  unsigned max_lights;
  bool skylight, fog, specular, normal_map, shadow, reflection, clipping;
  unsigned max_clip_planes;
  bool geometry, legacy;
  // The custom definitions point into this copy of the custom text.
  std::unique_ptr<char[]> custom_text;
  // In the opposite order to the text: each new one goes to the front.
  std::list<StandardVariable> custom_variables;
  std::string flags;
  // A bit for each letter of flags, "a" lowest.
  std::uint32_t flag_bits = 0;
  unsigned stage_mask;
  std::vector<std::pair<const StandardVariable *, ExpressionTemplate>> custom_templates;
  FunctionMap function_map;
  bool optimize;
  int uniform_blocks;

  void parse_custom(const std::string &text);
  void build_graph(Generation &gen) const;
  void offer(Generation &gen, const StandardVariable &def) const;
  void resolve_array_sizes(Generation &gen) const;
  void check_inlines(Generation &gen) const;
  bool use_uniform_blocks() const;

  std::string create_source(const std::vector<ShaderVariable *> &resolved, VariableScope stage) const;
  // The steps of a stage's source, in this order. The header tells whether
  // uniforms go in blocks.
  bool write_header(std::string &out) const;
  // The functions and uniforms that the stage uses.
  void write_uniforms(std::string &out, const std::vector<ShaderVariable *> &resolved, VariableScope stage,
                      bool blocks) const;
  // A struct type, the first time it is met.
  static void declare_type(std::string &out, std::vector<const StandardVariable *> &declared, const ShaderVariable &v);
  // What the stage takes from the previous one and passes on.
  void write_interface(std::string &out, const std::vector<ShaderVariable *> &resolved, VariableScope stage) const;
  void write_main(std::string &out, const std::vector<ShaderVariable *> &resolved, VariableScope stage) const;
  // A value that is not per element: computed here, or passed on. z holds
  // its interface flags in the stage.
  void write_statement(std::string &out, const Emitter &emitter, const ShaderVariable &v, VariableScope stage,
                       unsigned z) const;
  void write_expression(std::string &out, const Emitter &emitter, const ShaderVariable &var, const char *index) const;
  void write_loop(std::string &out, const Emitter &emitter, const std::vector<ShaderVariable *> &group, unsigned size,
                  VariableScope stage) const;
  int previous_stage(int stage) const;
};

} // namespace GL
} // namespace Kvt

#endif
