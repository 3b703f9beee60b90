/*
 * Checks the Formatter pass of ProgramCompiler by parsing source with ShaderParser, setting a
 * stage's required version and comparing the printed text character for character. The version
 * decides whether a version line is printed. Together with the stage type, it also decides whether
 * stage inputs and outputs print as in and out or as attribute and varying. Function parameters
 * keep their direction words in every case. Declarations, blocks and function bodies follow one
 * layout: braces on their own lines, two spaces per level, and single statements under if, else
 * and for left unbraced. One test parses the printed text again and requires the same tree dump
 * and text, and one builds a top-level conditional by hand.
 */
#include "gl/shaderlang/formatter.h"

#include "core/formatter.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/variableresolver.h"

#include "treedump.h"

#include <gtest/gtest.h>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

using PC = ProgramCompiler;

// Formats the last stage of a source (the shared section without pragmas)
// for a required version.
std::string format_source(const std::string &src, Version version = Version()) {
  ShaderParser parser;
  Module *m = parser.parse(src, "f.glsl");
  Stage &stage = m->stages.empty() ? m->shared : m->stages.back();
  // Left at the default Version(), no version line is printed, as the first test below expects.
  stage.required_version = version;
  return PC::apply<PC::Formatter>(stage);
}

} // namespace

TEST(FormatterTest, VersionLine) {
  EXPECT_EQ("float a;", format_source("float a;"));
  // The version line is the major number followed by the minor as two digits, so Version(1, 30)
  // prints 130 and Version(4, 0) prints 400.
  EXPECT_EQ("#version 130\nfloat a;", format_source("float a;", Version(1, 30)));
  EXPECT_EQ("#version 330\nfloat a;", format_source("float a;", Version(3, 30)));
  EXPECT_EQ("#version 400\nfloat a;", format_source("float a;", Version(4, 0)));
  // Even an empty source gets its version line, with the newline kept after it.
  EXPECT_EQ("#version 120\n", format_source("", Version(1, 20)));
}

TEST(FormatterTest, InterfaceWordsByVersionAndStage) {
  struct Case {
    const char *stage;
    const char *declaration;
    Version version;
    const char *printed;
  };
  // At 1.20 a vertex input becomes attribute and a vertex output or fragment input becomes
  // varying, while fragment outputs, uniforms and geometry declarations keep their words; from
  // 1.30 in stays in. With no stated version a vertex output prints as varying too, and the
  // interpolation and precision qualifiers around it keep their places.
  const Case cases[] = {
    {"vertex", "layout(location=0) in vec4 vertex;", Version(3, 30), "layout(location=0) in vec4 vertex;"},
    {"vertex", "in vec4 vertex;", Version(1, 20), "attribute vec4 vertex;"},
    {"vertex", "out vec2 uv;", Version(1, 20), "varying vec2 uv;"},
    {"vertex", "uniform mat4 m;", Version(1, 20), "uniform mat4 m;"},
    {"vertex", "in vec4 vertex;", Version(1, 30), "in vec4 vertex;"},
    {"fragment", "in vec2 texcoord;", Version(1, 20), "varying vec2 texcoord;"},
    {"fragment", "out vec4 color;", Version(1, 20), "out vec4 color;"},
    {"geometry", "in vec2 a[];", Version(1, 20), "in vec2 a[];"},
    {"geometry", "out vec2 b;", Version(1, 20), "out vec2 b;"},
    {"vertex", "flat centroid out highp vec3 n;", Version(), "flat centroid varying highp vec3 n;"},
    {"fragment", "const float k[2] = 1.0;", Version(3, 30), "const float k[2] = 1.0;"},
  };
  for (const Case &c : cases) {
    std::string src = std::string("#pragma KVT stage(") + c.stage + ")\n" + c.declaration;
    // With a version set, the expected text gains the same line the formatter prints, e.g.
    // Version(3, 30) gives "#version 330\n" before the declaration.
    std::string expected = c.version == Version() ? c.printed
                                                  : Kvt::format("#version %d%02d\n", static_cast<unsigned>(c.version.major),
                                                           static_cast<unsigned>(c.version.minor)) +
                                                        c.printed;
    EXPECT_EQ(expected, format_source(src, c.version)) << c.stage << ": " << c.declaration;
  }
}

TEST(FormatterTest, ParameterDirectionsKeepTheirWordsInEveryVersion) {
  // The older interface words name stage inputs and outputs; a parameter
  // printed with them would not compile.
  struct Case {
    const char *stage;
    Version version;
  };
  const Case cases[] = {
    {"vertex", Version(1, 20)},   {"vertex", Version()},       {"vertex", Version(1, 30)},
    {"vertex", Version(3, 30)},   {"fragment", Version(1, 20)}, {"fragment", Version()},
    {"fragment", Version(1, 30)}, {"geometry", Version(1, 20)}, {"geometry", Version(3, 30)},
  };
  const char *function = "void f(in float k, out vec2 r, inout vec3 t, float plain);";
  for (const Case &c : cases) {
    std::string src = std::string("#pragma KVT stage(") + c.stage + ")\n" + function;
    std::string text = format_source(src, c.version);
    // The function is searched for rather than matched from the start, since a stated version puts
    // its line first.
    std::string::size_type start = text.find("void f(");
    ASSERT_NE(std::string::npos, start) << c.stage << ' ' << c.version.major << '.' << c.version.minor << ": " << text;
    // Comparing everything from the start of the function to the end requires it to be the last
    // thing printed and unchanged, including the parameter that has no direction.
    EXPECT_EQ(function, text.substr(start)) << c.stage << ' ' << c.version.major << '.' << c.version.minor;
  }

  // A stage-level input beside the function still takes the older word.
  EXPECT_EQ("varying vec2 uv;\nvec2 g(in vec2 uv)\n{\n  return uv;\n}",
            format_source("#pragma KVT stage(fragment)\nin vec2 uv;\nvec2 g(in vec2 uv) { return uv; }", Version()));
  // Here attribute and varying go to the stage-level p and q, while the parameters of the same
  // names keep in and out.
  EXPECT_EQ("attribute vec4 p;\nvarying vec2 q;\nvoid h(in vec4 p, out vec2 q);",
            format_source("#pragma KVT stage(vertex)\nin vec4 p;\nout vec2 q;\nvoid h(in vec4 p, out vec2 q);", Version()));
}

TEST(FormatterTest, Declarations) {
  struct Case {
    const char *source;
    const char *printed;
  };
  // Blocks and structs print the opening brace on its own line and members two spaces in; an empty
  // function body prints as an empty line between braces, and blank lines between functions are
  // not kept.
  const Case cases[] = {
    {"uniform Transform { mat4 projection_matrix; };", "uniform Transform\n{\n  mat4 projection_matrix;\n};"},
    // The instance name and its array marker stay: members are reached
    // through them.
    {"in gl_PerVertex { vec4 gl_Position; } gl_in[];", "in gl_PerVertex\n{\n  vec4 gl_Position;\n} gl_in[];"},
    {"uniform Light { vec3 dir; } light;", "uniform Light\n{\n  vec3 dir;\n} light;"},
    {"struct S { float a; vec2 b[2]; };", "struct S\n{\n  float a;\n  vec2 b[2];\n};"},
    {"import postprocess;\nprecision mediump float;", "import postprocess;\nprecision mediump float;"},
    {"layout(triangles) in;\nlayout(triangle_strip, max_vertices=3) out;",
     "layout(triangles) in;\nlayout(triangle_strip, max_vertices=3) out;"},
    {"vec3 f(in vec3 a, out float b);\nvoid g(inout float x);", "vec3 f(in vec3 a, out float b);\nvoid g(inout float x);"},
    {"void f() { }\n\n\nvoid g() { return; }", "void f()\n{\n\n}\nvoid g()\n{\n  return;\n}"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.printed, format_source(c.source)) << c.source;

  // Members of a resolved interface block have the block's interface, which
  // they do not repeat.
  ShaderParser parser;
  Module *m = parser.parse("uniform Transform { mat4 projection_matrix; out vec4 q; };", "f.glsl");
  PC::apply<PC::VariableResolver>(m->shared);
  // The member q, which names its own interface, still prints it, while projection_matrix prints
  // none.
  EXPECT_EQ("uniform Transform\n{\n  mat4 projection_matrix;\n  out vec4 q;\n};", PC::apply<PC::Formatter>(m->shared));
}

TEST(FormatterTest, FunctionBodies) {
  // A body of one statement is indented under its if, else or for without braces, even when
  // written with braces as in the discard branch; an empty block keeps its braces around an empty
  // line. Spaces are added around assignments and after commas but not around other binary
  // operators, so i=0 in the for header becomes i = 0 while i<4 stays.
  EXPECT_EQ("void main()\n"
            "{\n"
            "  float t = 1.0;\n"
            "  if(a)\n"
            "    x = 1;\n"
            "  else if(b)\n"
            "  {\n"
            "    y = 2;\n"
            "    z;\n"
            "  }\n"
            "  else\n"
            "    w;\n"
            "  for(int i = 0; i<4; ++i)\n"
            "    t += f(i, 2.0);\n"
            "  if(c)\n"
            "  {\n"
            "\n"
            "  }\n"
            "  else if(d)\n"
            "    discard;\n"
            "  else if(e)\n"
            "    break;\n"
            "  return -t*(a.b[i]+c--)/vec3(1.0).x;\n"
            "}",
            format_source("void main() { float t = 1.0; if(a) x = 1; else if(b) { y = 2; z; } else w;\n"
                          "for(int i=0; i<4; ++i) t += f(i, 2.0);\n"
                          "if(c) { } else if(d) { discard; } else if(e) break;\n"
                          "return -t*(a.b[i]+c--)/vec3(1.0).x; }")
            );
  // Each nested unbraced if adds one more level of indentation, and a chained assignment gets
  // spaces at both equals signs.
  EXPECT_EQ("void f()\n{\n  for(i = 0; i<n; i++)\n  {\n    if(x)\n      if(y)\n        return;\n    x = y = z;\n  }\n}",
            format_source("void f() { for(i=0;i<n;i++) { if(x) if(y) return; x=y=z; } }"));
}

TEST(FormatterTest, PrintedTextParsesToTheSameTree) {
  const char *sources[] = {
    "import shadow;\n"
    "precision highp float;\n"
    "struct Light { vec3 position; vec3 color; float radius; };\n"
    "uniform Transform { mat4 projection_matrix; mat4 eye_obj_matrix; };\n"
    "uniform Light lights[4];\n"
    "const int max_lights = 4;\n"
    "layout(location=0) out vec4 frag_color;\n"
    "float attenuation(in Light l, in vec3 p);\n"
    "vec3 shade(in vec3 p, in vec3 n, out float total)\n"
    "{\n"
    "  vec3 sum = vec3(0.0);\n"
    "  total = 0.0;\n"
    "  for(int i = 0; i < max_lights; ++i)\n"
    "  {\n"
    "    float a = attenuation(lights[i], p);\n"
    "    if(a <= 0.0) continue;\n"
    "    else if(a > 1.0 && !(a != a)) a = 1.0;\n"
    "    total += a;\n"
    "    sum += lights[i].color * max(dot(n, normalize(lights[i].position - p)), 0.0) * a;\n"
    "  }\n"
    "  return total > 0.5 ? sum : -sum * (total * 2.0);\n"
    "}\n"
    "float attenuation(in Light l, in vec3 p) { return clamp(1.0 - length(l.position - p) / l.radius, 0.0, 1.0); }\n"
    "void main() { float t; out vec3 dir = vec3(1.0); frag_color = vec4(shade(vec3(0.0), dir, t), 1.0); "
    "if(t < 0.01) discard; x <<= 2; y = a ^^ b || c | d & e ^ f; z = ~k % 3 >> 1; }\n",
  };
  for (const char *src : sources) {
    ShaderParser parser;
    Module *m = parser.parse(src, "a.glsl");
    std::string text = PC::apply<PC::Formatter>(m->shared);
    ShaderParser again;
    Module *m2 = again.parse(text, "b.glsl");
    // The tree dumps of both parses must match, so the printed text keeps every declaration and
    // the grouping of every operator, such as the parentheses in !(a != a) and -sum * (total *
    // 2.0).
    EXPECT_EQ(TreeDump::of(*m), TreeDump::of(*m2)) << text;
    // Printing is stable.
    EXPECT_EQ(text, PC::apply<PC::Formatter>(m2->shared));
  }
}

TEST(FormatterTest, ConditionalAtTheTopLevel) {
  // Passes never put one there, but printing it must not go wrong.
  Stage stage(FRAGMENT);
  RefPtr<Conditional> outer = new Conditional;
  RefPtr<Conditional> inner = new Conditional;
  RefPtr<VariableReference> a = new VariableReference, b = new VariableReference;
  a->name = "a";
  b->name = "b";
  outer->condition = a;
  inner->condition = b;
  RefPtr<Jump> jump = new Jump;
  jump->keyword = "discard";
  inner->body.body.push_back(jump);
  // The outer body gets a clone of the jump rather than the node the inner body holds.
  outer->body.body.push_back(RefPtr<Node>(jump->clone()));
  outer->else_body.body.push_back(inner);
  stage.content.body.push_back(outer);
  // At the top level nothing is indented, so both branch bodies print at the left margin, and an
  // else holding only a conditional prints as else if.
  EXPECT_EQ("if(a)\ndiscard;\nelse if(b)\ndiscard;", PC::apply<PC::Formatter>(stage));
}
