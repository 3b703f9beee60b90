/*
 * Tests ShaderParser by parsing GLSL-like text and comparing the resulting Module with a TreeDump
 * string, or by comparing the text of the std::runtime_error that parsing throws. The cases cover
 * several areas: global declarations and stage sections, statements and prefix-form expressions,
 * error messages with a "name:line:" prefix, and the Module's stage links. Further tests cover
 * stage-marker rewriting, the static predicates, the operator table, stream input, and limits on
 * deep nesting and huge tokens. Each helper builds a fresh parser, so struct names declared in one
 * parse never leak into another.
 */
#include "gl/shaderlang/shaderparser.h"

#include "io/memory.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

// Parses with a new parser and dumps the returned Module. Any exception passes to the caller,
// which is why the table loops wrap each call in try.
std::string dump_source(const std::string &src) {
  ShaderParser parser;
  return TreeDump::of(*parser.parse(src, "test.glsl"));
}

// The message of the error that parsing throws, or "no error".
std::string parse_error(const std::string &src, const std::string &name = "test.glsl") {
  // Catches only std::runtime_error, so any other exception escapes and fails the test. A
  // successful parse yields the sentinel text "no error".
  ShaderParser parser;
  try {
    parser.parse(src, name);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "no error";
}

// Pairs a source text with its expected dump; both are plain C strings, so a table can be a const
// array literal.
struct TreeCase {
  const char *source;
  const char *tree;
};

// Wraps a statement into a function of the shared section.
std::string in_main(const std::string &statement) { return "void main() { " + statement + " }"; }
// Expected dump for in_main's output: the shared section holding main, with no spaces inside the
// braces. For example, "x;" gives "shared: void main() {x;}".
std::string main_tree(const std::string &statement) { return "shared: void main() {" + statement + "}"; }

} // namespace

TEST(ShaderParserTest, GlobalDeclarationsAndStages) {
  const TreeCase cases[] = {
    {"", "shared: "},
    {" \n\t// only a comment\n/* and another */", "shared: "},
    {"float a;", "shared: float a;"},
    {"float a;\n#pragma KVT stage(vertex)\n", "shared: float a; | vertex: "},
    {"float a;\n#pragma KVT stage(vertex)\nfloat b;\n#pragma KVT stage(fragment)\nfloat c;",
     "shared: float a; | vertex: float b; | fragment: float c;"},
    {"float a;\n////// vertex\nfloat b;\n//////fragment\nfloat c;",
     "shared: float a; | vertex: float b; | fragment: float c;"},
    {"#pragma KVT stage(geometry)\nfloat g;", "shared:  | geometry: float g;"},
    {"float x; #pragma KVT stage(vertex)", "shared: float x; | vertex: "},
    {"import postprocess;", "shared: import postprocess;"},
    {"precision highp float;", "shared: precision highp float;"},
    {"layout(location=0) in vec4 vertex;", "shared: layout(location=0) in vec4 vertex;"},
    {"layout(std140, binding = 2) uniform mat4 m;", "shared: layout(std140,binding=2) uniform mat4 m;"},
    {"layout(triangles) in;", "shared: layout(triangles) in;"},
    {"layout(max_vertices=3) out;", "shared: layout(max_vertices=3) out;"},
    {"uniform Transform { mat4 projection_matrix; };",
     "shared: block uniform Transform {mat4 projection_matrix;};"},
    {"in gl_PerVertex { vec4 gl_Position; } gl_in[];",
     "shared: block in gl_PerVertex {vec4 gl_Position;} gl_in[];"},
    {"out Data { vec2 uv; } data;", "shared: block out Data {vec2 uv;} data;"},
    {"struct S { float a; vec2 b[2]; }; S s;", "shared: struct S {float a; vec2 b[2];}; S s;"},
    {"struct S { float a; }; uniform S s;", "shared: struct S {float a;}; uniform S s;"},
    {"float x[];", "shared: float x[<null>];"},
    {"const float k = 2.0;", "shared: const float k = 2.0;"},
    {"centroid flat out highp vec4 c;", "shared: centroid flat out highp vec4 c;"},
    {"smooth in vec3 n; noperspective in float d; sample in float s;",
     "shared: smooth in vec3 n; noperspective in float d; sample in float s;"},
    {"uniform sampler2DArrayShadow sh; uniform samplerCube cube; uniform mat3x4 m;",
     "shared: uniform sampler2DArrayShadow sh; uniform samplerCube cube; uniform mat3x4 m;"},
    {"vec3 f(in vec3 a, out float b);", "shared: vec3 f(in vec3 a, out float b);"},
    {"void f(inout ivec2 p) { }", "shared: void f(inout ivec2 p) {}"},
    {"float f() { return 1.0; } void g() { return; }", "shared: float f() {return 1.0;} void g() {return;}"},
    // An ignored pragma between tokens that were already looked at.
    {"uniform\n#pragma once\nfloat x;", "shared: uniform float x;"},
    {"#\nfloat x; # // not a directive now", "shared: float x;"},
  };
  // Each case runs in its own try so that a throw records the source and the loop still checks the
  // remaining cases.
  for (const TreeCase &c : cases) {
    try {
      EXPECT_EQ(c.tree, dump_source(c.source)) << "source: " << c.source;
    } catch (const std::exception &e) {
      ADD_FAILURE() << "source: " << c.source << " threw " << e.what();
    }
  }
}

// Statements run inside in_main and are expected through main_tree. Expressions inside them dump
// in prefix form, so "x=1" shows as "(set= x 1)". A braced block holding one statement dumps
// without braces, as in the "if(a) { x=1; }" case, while empty and multi-statement blocks keep
// them.
TEST(ShaderParserTest, Statements) {
  const TreeCase cases[] = {
    {"float sample = 1.0;", "float sample = 1.0;"},
    {"out vec3 light_dir = ldir;", "out vec3 light_dir = ldir;"},
    {"for(int i=0; i<4; ++i) x += i;", "for(int i = 0; (< i 4); (pre++ i)) (set+= x i);"},
    {"for(i=0; i<4; i++) { x; y; }", "for((set= i 0); (< i 4); (post++ i)) {x; y;}"},
    {"if(a) if(b) x=1; else y=2;", "if(a) if(b) (set= x 1); else (set= y 2);"},
    {"if(a) { x=1; } else if(b) { } else { y; z; }", "if(a) (set= x 1); else if(b) {} else {y; z;}"},
    {"if(a) break; else continue;", "if(a) break; else continue;"},
    {"discard;", "discard;"},
    {"S t = S(1.0);", "<unused>"},
  };
  for (const TreeCase &c : cases) {
    // The "<unused>" marker skips the struct-constructor row, because S must be declared first;
    // that row is checked on its own below.
    if (std::strcmp(c.tree, "<unused>") == 0)
      continue;
    try {
      EXPECT_EQ(main_tree(c.tree), dump_source(in_main(c.source))) << "statement: " << c.source;
    } catch (const std::exception &e) {
      ADD_FAILURE() << "statement: " << c.source << " threw " << e.what();
    }
  }
  // Declaring struct S first makes S a type name, so "S(1.0)" dumps as a ctor node while "f(t)"
  // with an undeclared name dumps as a call.
  EXPECT_EQ("shared: struct S {float a;}; void main() {S t = (ctor S 1.0); (call f t);}",
            dump_source("struct S { float a; }; void main() { S t = S(1.0); f(t); }"));
  // In the vertex stage a bare "passthrough;" is accepted. The error cases show that the geometry
  // stage requires an index and that shared code rejects one.
  EXPECT_EQ("shared:  | vertex: void main() {passthrough;}",
            dump_source("#pragma KVT stage(vertex)\nvoid main() { passthrough; }"));
  // In the geometry stage the indexed form "passthrough[i];" is accepted and dumps with its index.
  EXPECT_EQ("shared:  | geometry: void main() {passthrough[i];}",
            dump_source("#pragma KVT stage(geometry)\nvoid main() { passthrough[i]; }"));
}

// Each row checks precedence and associativity through the prefix dump. "a?b:c?d:e" nests to the
// right as (? a (: b (? c (: d e)))), and "a-b-c" nests to the left. The number rows show that
// "1e5+3" and "1.2.3" each stay one token.
TEST(ShaderParserTest, Expressions) {
  const TreeCase cases[] = {
    {"a+b*c", "(+ a (* b c))"},
    {"a*b+c", "(+ (* a b) c)"},
    {"a-b-c", "(- (- a b) c)"},
    {"a=b=c", "(set= a (set= b c))"},
    {"-a*b", "(* (pre- a) b)"},
    {"- -a", "(pre- (pre- a))"},
    {"!!a", "(pre! (pre! a))"},
    {"-!a", "(pre- (pre! a))"},
    {"-a.b", "(pre- (. a b))"},
    {"-a++", "(pre- (post++ a))"},
    {"a.b.c", "(. (. a b) c)"},
    {"a[i].x", "(. ([ a i]) x)"},
    {"a[i+1][j]", "([ ([ a (+ i 1)]) j])"},
    {"a?b:c", "(? a (: b c))"},
    {"a?b:c?d:e", "(? a (: b (? c (: d e))))"},
    {"x = vec3(1.0)", "(set= x (ctor vec3 1.0))"},
    {"x = mat2x3(a, 0.0)", "(set= x (ctor mat2x3 a 0.0))"},
    {"f(a, b+1, g())", "(call f a (+ b 1) (call g))"},
    {"(a+b)*c", "(* (paren (+ a b)) c)"},
    {"a || b && c | d ^ e & f", "(|| a (&& b (| c (^ d (& e f)))))"},
    {"a == b != c", "(!= (== a b) c)"},
    {"a < b == c >= d", "(== (< a b) (>= c d))"},
    {"a << 1 + b", "(<< a (+ 1 b))"},
    {"a ^^ b || c", "(|| (^^ a b) c)"},
    {"x += y -= z", "(set+= x (set-= y z))"},
    {"x <<= 1", "(set<<= x 1)"},
    {"x >>= a % b", "(set>>= x (% a b))"},
    {"x &= y |= z ^= w", "(set&= x (set|= y (set^= z w)))"},
    {"x *= y /= z %= w", "(set*= x (set/= y (set%= z w)))"},
    {"~a", "(pre~ a)"},
    {"+a - -b", "(- (pre+ a) (pre- b))"},
    {"--a--", "(pre-- (post-- a))"},
    {"a+++b", "(+ (post++ a) b)"},
    {"a +- b", "(+ a (pre- b))"},
    {"x = 1e5+3", "(set= x 1e5+3)"},
    {"x = 1.5e-3 * 2.", "(set= x (* 1.5e-3 2.))"},
    {"x = 1.2.3", "(set= x 1.2.3)"},
    {"true && false", "(&& true false)"},
    {"a/**/ + /* x **/ b", "(+ a b)"},
    {"a /* one\ntwo */ + b", "(+ a b)"},
  };
  // A ';' is appended to both sides because main_tree and in_main work on whole statements.
  for (const TreeCase &c : cases) {
    try {
      EXPECT_EQ(main_tree(std::string(c.tree) + ";"), dump_source(in_main(std::string(c.source) + ";")))
          << "expression: " << c.source;
    } catch (const std::exception &e) {
      ADD_FAILURE() << "expression: " << c.source << " threw " << e.what();
    }
  }
}

// Messages take the form "name:line: text". A syntax error quotes the offending token, and ''
// marks the end of the text.
TEST(ShaderParserTest, ErrorMessages) {
  struct ErrorCase {
    std::string source;
    std::string message;
  };
  const ErrorCase cases[] = {
    // Stage markers and pragmas.
    {"////// vertex // note\nfloat x;", "test.glsl:1: Syntax error at '': expected ')'"},
    {"#pragma KVT stage(vertex)\nimport postprocess;", "test.glsl:2: Imports are only allowed in the shared section"},
    {"#version 330", "test.glsl:1: Unsupported preprocessor directive 'version'"},
    {"\n#define X 1", "test.glsl:2: Unsupported preprocessor directive 'define'"},
    {"#extension GL_foo : enable", "test.glsl:1: Unsupported preprocessor directive 'extension'"},
    {"#foo", "test.glsl:1: Syntax error at 'foo': expected a preprocessor directive"},
    {"#pragma KVT stage(vertex) x", "test.glsl:1: Syntax error at 'x': expected end of line"},
    {"#pragma KVT stage(Vertex)", "test.glsl:1: Syntax error at 'Vertex': expected stage identifier"},
    {"#pragma KVT stage(vertex", "test.glsl:1: Syntax error at '': expected ')'"},
    {"#pragma KVT stage 1", "test.glsl:1: Syntax error at '1': expected '('"},
    {"#pragma KVT stage(2)", "test.glsl:1: Syntax error at '2': expected an identifier"},
    {"#pragma KVT foo", "test.glsl:1: Unrecognized KVT pragma 'foo'"},
    {"#pragma KVT", "test.glsl:1: Unrecognized KVT pragma ''"},
    {"#pragma KVT stage(fragment)\n#pragma KVT stage(vertex)", "test.glsl:2: Stage 'vertex' not allowed here"},
    {"#pragma KVT stage(vertex)\n#pragma KVT stage(vertex)", "test.glsl:2: Stage 'vertex' not allowed here"},
    {"void main() {\n#pragma KVT stage(vertex)\n}", "test.glsl:2: Changing stage not allowed here"},
    {"float\n#pragma KVT stage(vertex)\nx;", "test.glsl:2: Changing stage not allowed here"},
    // Global declarations.
    {"x;", "test.glsl:1: Syntax error at 'x': expected a global declaration"},
    {"{", "test.glsl:1: Syntax error at '{': expected a global declaration"},
    {"precision high float;", "test.glsl:1: Syntax error at 'high': expected a precision qualifier"},
    {"struct S { float a; };\nprecision highp S;", "test.glsl:2: Syntax error at 'S': expected a builtin type"},
    {"layout() in;", "test.glsl:1: Syntax error at ')': expected a layout qualifier name"},
    {"layout(a b) in;", "test.glsl:1: Syntax error at 'b': expected ','"},
    {"in gl_PerVertex { vec4 gl_Position; } b[3];", "test.glsl:1: Syntax error at '3': expected ']'"},
    {"uniform S s;", "test.glsl:1: Syntax error at 's': expected '{'"},
    {"uniform S { float a; } s", "test.glsl:1: Syntax error at '': expected ';'"},
    {"float a, b;", "test.glsl:1: Syntax error at ',': expected ';'"},
    {"float a[2][3];", "test.glsl:1: Syntax error at '[': expected ';'"},
    {"float 2x;", "test.glsl:1: Syntax error at '2': expected an identifier"},
    {"const S s;", "test.glsl:1: Syntax error at 'S': expected a type"},
    {"void f(void);", "test.glsl:1: Syntax error at ')': expected an identifier"},
    {"void f(float a b);", "test.glsl:1: Syntax error at 'b': expected ','"},
    {"void f() return;", "test.glsl:1: Syntax error at 'return': expected '{' or ';'"},
    {"struct S { float a; }", "test.glsl:1: Syntax error at '': expected ';'"},
    // Statements.
    {in_main("sample = 1.0;"), "test.glsl:1: Syntax error at '=': expected a type"},
    {"#pragma KVT stage(geometry)\nvoid main() { passthrough; }", "test.glsl:2: Syntax error at ';': expected '['"},
    {in_main("passthrough[0];"), "test.glsl:1: Syntax error at '[': expected ';'"},
    {in_main("for(;;) x;"), "test.glsl:1: Syntax error at ';': expected an expression"},
    {in_main("for(int i = 0; i < 4) x;"), "test.glsl:1: Syntax error at ')': expected ';'"},
    {in_main("while(x) { }"), "test.glsl:1: Syntax error at '{': expected an operator"},
    {in_main("if a { }"), "test.glsl:1: Syntax error at 'a': expected '('"},
    {in_main("precision highp float;"), "test.glsl:1: Syntax error at 'highp': expected an operator"},
    {in_main("{ x; }"), "test.glsl:1: Syntax error at '{': expected an expression"},
    {in_main(";"), "test.glsl:1: Syntax error at ';': expected an expression"},
    {in_main("break"), "test.glsl:1: Syntax error at '}': expected ';'"},
    {"void main() {\n x = 1\n}", "test.glsl:3: Syntax error at '}': expected an operator"},
    {"void main() { x", "test.glsl:1: Syntax error at '': expected an operator"},
    {"void main() { x;\n", "test.glsl:2: Syntax error at '': expected a statement"},
    // Expressions.
    {in_main("f(a,);"), "test.glsl:1: Syntax error at ')': expected an expression"},
    {in_main("a b;"), "test.glsl:1: Syntax error at 'b': expected an operator"},
    {in_main("a.b(x);"), "test.glsl:1: Syntax error before '(': function name must be an identifier"},
    {in_main("(f)(x);"), "test.glsl:1: Syntax error before '(': function name must be an identifier"},
    {in_main("f(x)(y);"), "test.glsl:1: Syntax error before '(': function name must be an identifier"},
    {in_main("a.1;"), "test.glsl:1: Syntax error at '1': expected an identifier"},
    {in_main("a !b;"), "test.glsl:1: Syntax error at '!': expected an operator"},
    {in_main("x = a === b;"), "test.glsl:1: Syntax error at '=': expected an expression"},
    {in_main("x = 1.0f;"), "test.glsl:1: Syntax error at 'f': expected an operator"},
    {in_main("x = .5;"), "test.glsl:1: Syntax error at '.': expected an expression"},
    {in_main("x = 0x1F;"), "test.glsl:1: Syntax error at 'x1F': expected an operator"},
    {in_main("y = 1e5-x;"), "test.glsl:1: Syntax error at 'x': expected an operator"},
    {in_main("a/**/b;"), "test.glsl:1: Syntax error at 'b': expected an operator"},
    {in_main("x = (a;"), "test.glsl:1: Syntax error at ';': expected ')'"},
    {in_main("x = a[1;"), "test.glsl:1: Syntax error at ';': expected ']'"},
    {in_main("x = $;"), "test.glsl:1: Syntax error at '$': expected an expression"},
    // Line numbers: block comments count lines; a '#' on the line where one
    // ends is an ordinary token.
    {"/*\n\n*/ #pragma once", "test.glsl:3: Syntax error at '#': expected a global declaration"},
    {"float a;\n// comment\n\nfloat b\n", "test.glsl:5: Syntax error at '': expected ';'"},
    {"in\nX\n\n{ float a; }\n\nbad", "test.glsl:6: Syntax error at '': expected ';'"},
  };
  // All rows use the default name test.glsl, which is why it opens every expected message.
  for (const ErrorCase &c : cases)
    EXPECT_EQ(c.message, parse_error(c.source)) << "source: " << c.source;

  EXPECT_EQ("fade.glsl:3: Syntax error at '}': expected an expression",
            parse_error("void main()\n{\n x = }", "fade.glsl"));
}

// The shared section is a separate member rather than part of stages. Each stage links to the one
// before it through previous, and the first stage's link is nullptr.
TEST(ShaderParserTest, ModuleStructure) {
  ShaderParser parser;
  Module *module = parser.parse("uniform mat4 m;\n"
                                "////// vertex\n"
                                "layout(location=0) in vec4 vertex;\n"
                                "void f();\n"
                                "void main() { f(); }\n"
                                "////// fragment\n"
                                "out vec4 color;\n",
                                "m.glsl");
  // The two markers create exactly the vertex and fragment stages; the uniform before them stays
  // in shared.
  ASSERT_EQ(2u, module->stages.size());
  EXPECT_EQ(SHARED, module->shared.type);
  Stage &vs = module->stages.front();
  Stage &fs = module->stages.back();
  EXPECT_EQ(VERTEX, vs.type);
  EXPECT_EQ(nullptr, vs.previous);
  EXPECT_EQ(FRAGMENT, fs.type);
  EXPECT_EQ(&vs, fs.previous);
  // The fragment stage is expected to carry major version 0, since the source asks for none.
  EXPECT_EQ(0u, fs.required_version.major);

  // The vertex body holds the attribute, the prototype and main, in source order.
  ASSERT_EQ(3u, vs.content.body.size());
  auto it = vs.content.body.begin();
  auto *attr = dynamic_cast<VariableDeclaration *>(it->get());
  ASSERT_NE(nullptr, attr);
  EXPECT_EQ("in", attr->interface);
  ASSERT_TRUE(attr->layout);
  ASSERT_EQ(1u, attr->layout->qualifiers.size());
  EXPECT_EQ("location", attr->layout->qualifiers[0].identifier);
  EXPECT_EQ("0", attr->layout->qualifiers[0].value);
  auto *proto = dynamic_cast<FunctionDeclaration *>((++it)->get());
  auto *main = dynamic_cast<FunctionDeclaration *>((++it)->get());
  ASSERT_NE(nullptr, proto);
  ASSERT_NE(nullptr, main);
  // A prototype has no definition and a body without braces.
  EXPECT_EQ(nullptr, proto->definition);
  EXPECT_FALSE(proto->body.use_braces);
  // A function with a body is its own definition.
  EXPECT_EQ(main, main->definition);
  EXPECT_TRUE(main->body.use_braces);
  // Stage content is a body without braces, unlike a function body.
  EXPECT_FALSE(vs.content.use_braces);

  // A second parse replaces the module and forgets the struct names.
  Module *second = parser.parse("struct T { float a; };", "n.glsl");
  EXPECT_EQ("shared: struct T {float a;};", TreeDump::of(*second));
  // Same catch pattern as parse_error but reusing this parser, to show that T is not a type name
  // after the previous parse.
  EXPECT_EQ("n.glsl:1: Syntax error at 'T': expected a global declaration", [&] {
    try {
      parser.parse("T t;", "n.glsl");
    } catch (const std::runtime_error &e) {
      return std::string(e.what());
    }
    return std::string("no error");
  }());
}

TEST(ShaderParserTest, StageMarkerRewriting) {
  const std::pair<const char *, const char *> cases[] = {
    {"////// vertex\nx", "#pragma KVT stage( vertex)\nx"},
    {"//////fragment", "#pragma KVT stage(fragment)"},
    {"a //////geometry\r\nb", "a #pragma KVT stage(geometry\r)\nb"},
    {"///////x", "#pragma KVT stage(/x)"},
    {"//////a//////b\n", "#pragma KVT stage(a#pragma KVT stage(b))\n"},
    {"/////", "/////"},
    {"// a\n/* //////vertex */", "// a\n/* #pragma KVT stage(vertex */)"},
  };
  // rewrite_stage_markers is static, so no parser object is needed.
  for (const auto &c : cases)
    EXPECT_EQ(c.second, ShaderParser::rewrite_stage_markers(c.first)) << "source: " << c.first;
}

// Builtin types must match exactly: "vec3 " with a trailing space and "Vec3" fail, as do the
// unsigned, double and integer-sampler names. Identifiers need a leading letter or underscore and
// only ASCII word characters; keywords such as "if" still count.
TEST(ShaderParserTest, Predicates) {
  for (const char *t : {"void", "float", "int", "bool", "vec2", "ivec3", "bvec4", "mat2", "mat4x3", "mat3x2",
                        "sampler1D", "sampler2D", "sampler1DArray", "sampler2DShadow", "sampler2DArrayShadow",
                        "samplerCube", "samplerCubeShadow", "sampler3D"})
    EXPECT_TRUE(ShaderParser::is_builtin_type(t)) << t;
  for (const char *t : {"", "uint", "double", "uvec2", "dvec3", "vec5", "mat5", "mat2x5", "isampler2D",
                        "sampler3DShadow", "samplerCubeArray", "Vec3", "vec3 ", "float2"})
    EXPECT_FALSE(ShaderParser::is_builtin_type(t)) << t;
  for (const char *t : {"a", "_", "_x1", "Z9_", "if"})
    EXPECT_TRUE(ShaderParser::is_identifier(t)) << t;
  for (const char *t : {"", "1a", "a-b", "a b", "#", "\xc3\xa4"})
    EXPECT_FALSE(ShaderParser::is_identifier(t)) << t;
  int qualifiers = 0;
  for (const char *t : {"uniform", "in", "out", "centroid", "sample", "smooth", "flat", "noperspective", "highp",
                        "mediump", "lowp", "const", "inout", "layout", "precise"})
    qualifiers += ShaderParser::is_qualifier(t);
  // 12 of the 15 candidate words count as qualifiers.
  EXPECT_EQ(12, qualifiers);
}

// The table ends with a NO_OPERATOR row at index 44. That row has an empty token and precedence
// 18, one above the comma's 17.
TEST(ShaderParserTest, OperatorTable) {
  int rows = 0;
  // Counts rows up to the sentinel; any change to the table's length shows up here.
  while (ShaderParser::operators[rows].type != ShaderParser::NO_OPERATOR)
    ++rows;
  EXPECT_EQ(44, rows);
  EXPECT_STREQ("", ShaderParser::operators[44].token);
  EXPECT_EQ(18u, ShaderParser::operators[44].precedence);
  // Postfix increments come before the prefix ones, prefix signs before the
  // infix ones: lookups take the first fitting row.
  EXPECT_EQ(ShaderParser::POSTFIX, ShaderParser::operators[3].type);
  EXPECT_EQ(ShaderParser::PREFIX, ShaderParser::operators[5].type);
  // Row 8 is the prefix '-', placed ahead of the infix '-' so that a lookup finds it first.
  EXPECT_STREQ("-", ShaderParser::operators[8].token);
  EXPECT_EQ(ShaderParser::PREFIX, ShaderParser::operators[8].type);
  // "<<=" binds right to left, matching the chained assignments in the Expressions test.
  EXPECT_STREQ("<<=", ShaderParser::operators[38].token);
  EXPECT_EQ(ShaderParser::RIGHT_TO_LEFT, ShaderParser::operators[38].assoc);
  EXPECT_STREQ(",", ShaderParser::operators[43].token);
  EXPECT_EQ(17u, ShaderParser::operators[43].precedence);
}

TEST(ShaderParserTest, ReadsStreamsToTheEnd) {
  // Longer than one read of the parser, with a declaration across the seam.
  std::string src = "////// vertex\n";
  // 500 lines of "uniform vec4 valueN;" take well over 8192 bytes, which the assertion below
  // confirms.
  for (int i = 0; i < 500; ++i)
    src += "uniform vec4 value" + std::to_string(i) + ";\n";
  src += "void main() { gl_Position = value0 + value499; }\n";
  ASSERT_GT(src.size(), 8192u);

  // Memory wraps the string's bytes; the size is narrowed to unsigned, which is fine at this
  // length.
  Kvt::IO::Memory mem(src.data(), static_cast<unsigned>(src.size()));
  ShaderParser from_stream;
  Module *m = from_stream.parse(mem, "stream.glsl");
  ASSERT_EQ(1u, m->stages.size());
  // 500 uniforms plus main give 501 items in the single vertex stage.
  EXPECT_EQ(501u, m->stages.front().content.body.size());
  // Parsing from the stream must give the same dump as parsing the string directly.
  EXPECT_EQ(dump_source(src), TreeDump::of(*m));

  // "float x" lacks its ';', so the stream parse must throw as the string parse would.
  Kvt::IO::Memory bad("float x", 7);
  ShaderParser p;
  EXPECT_THROW(p.parse(bad, "bad.glsl"), std::runtime_error);
}

// Each deep case has 100000 levels and must yield an error containing "test.glsl:1: Nesting too
// deep" rather than exhausting the stack. Separate rows cover parentheses, prefix operators, left
// and right chains, nested ifs and nested braces.
TEST(ShaderParserTest, HostileInput) {
  const std::size_t n = 100000;
  struct Case {
    const char *what;
    std::string source;
  };
  // Builds "a+a+..." and "a.b.b..." with n operators each, for the left-associative cases.
  std::string sum = "a";
  std::string members = "a";
  for (std::size_t i = 0; i < n; ++i) {
    sum += "+a";
    members += ".b";
  }
  const Case deep[] = {
    {"parentheses", in_main("x = " + std::string(n, '(') + "1" + std::string(n, ')') + ";")},
    {"prefix operators", in_main("x = " + std::string(n, '-') + "1;")},
    {"left-assoc chain", in_main("x = " + sum + ";")},
    {"member chain", in_main("x = " + members + ";")},
    {"assignment chain", [&] {
       std::string s;
       for (std::size_t i = 0; i < n; ++i)
         s += "a=";
       return in_main(s + "1;");
     }()},
    {"nested ifs", [&] {
       std::string s;
       for (std::size_t i = 0; i < n; ++i)
         s += "if(a)";
       return in_main(s + "x;");
     }()},
    {"nested for braces", [&] {
       std::string s;
       for (std::size_t i = 0; i < n; ++i)
         s += "for(i;i;i){";
       return in_main(s);
     }()},
  };
  for (const Case &c : deep) {
    // find is used instead of equality, so extra text after the nesting message is allowed.
    std::string msg = parse_error(c.source);
    EXPECT_NE(std::string::npos, msg.find("test.glsl:1: Nesting too deep")) << c.what << ": " << msg;
  }

  // Moderate nesting is fine.
  EXPECT_EQ(main_tree("(set= x (paren (paren (paren 1))));"), dump_source(in_main("x = (((1)));")));
  std::string ok_sum = "a";
  for (int i = 0; i < 100; ++i)
    ok_sum += "+a";
  // A chain of 101 operands stays under the nesting limit.
  EXPECT_EQ("no error", parse_error(in_main("x = " + ok_sum + ";")));

  // Unterminated comments end the text quietly.
  EXPECT_EQ("shared: float a;", dump_source("float a; /* never closed\n\n"));
  EXPECT_EQ("shared: float a;", dump_source("float a; // no line feed"));
  EXPECT_EQ("test.glsl:3: Syntax error at '': expected ';'", parse_error("float a\n/* open\n"));

  // Huge tokens.
  std::string name(1 << 20, 'q');
  EXPECT_EQ("shared: float " + name + ";", dump_source("float " + name + ";"));
  // A 1 followed by 2^20 zeros stays a single number token in the dump.
  std::string number = "1" + std::string(1 << 20, '0');
  EXPECT_EQ(main_tree("(set= x " + number + ");"), dump_source(in_main("x = " + number + ";")));
  // Bytes that begin no operator stand alone, however many follow.
  EXPECT_EQ("test.glsl:1: Syntax error at '\x01': expected a global declaration",
            parse_error(std::string(1 << 20, '\x01')));

  // Many stage markers on one line and in many lines stay linear.
  std::string markers;
  // 20000 markers on one line need only give some error; this case checks that it finishes.
  for (int i = 0; i < 20000; ++i)
    markers += "//////";
  EXPECT_NE("no error", parse_error(markers));
  std::string lines;
  for (int i = 0; i < 20000; ++i)
    lines += "//////vertex\n";
  EXPECT_EQ("test.glsl:2: Stage 'vertex' not allowed here", parse_error(lines));

  // Bytes above 127 and NULs are single operator tokens.
  EXPECT_EQ(std::string("test.glsl:1: Syntax error at '\xff': expected a global declaration"),
            parse_error("\xff"));
  // The NUL byte ends e.what() as a C string, so the captured message stops right after the
  // opening quote.
  EXPECT_EQ("test.glsl:1: Syntax error at '", parse_error(std::string("\0", 1)));
}
