#include "gl/shaderlang/interfacegenerator.h"

#include "gl/shaderlang/formatter.h"
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/variableresolver.h"

#include "treedump.h"

#include <gtest/gtest.h>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

using PC = ProgramCompiler;

// Runs the generator on every stage in order, between two resolver runs, as
// the compiler does.
Module *generate(ShaderParser &parser, const std::string &src) {
  Module *m = parser.parse(src, "i.glsl");
  // Stages go in source order, since a stage's generated inputs are found among the outputs the
  // previous stage got in its own run; the shared section is not passed through here.
  for (Stage &s : m->stages) {
    PC::apply<PC::FunctionResolver>(s);
    PC::apply<PC::VariableResolver>(s);
    PC::apply<PC::InterfaceGenerator>(s);
    PC::apply<PC::VariableResolver>(s);
  }
  return m;
}

// Returns the first stage of the type; a missing stage throws, which ends the test with an error
// instead of handing back a bad reference.
Stage &stage_of(Module &m, StageType type) {
  for (Stage &s : m.stages)
    if (s.type == type)
      return s;
  throw std::logic_error("no such stage");
}

// The keys of a std::map come in sorted order, and an underscore sorts before lowercase letters,
// which is why _vs_out_vertex is listed before texcoord below.
std::string names(const std::map<std::string, VariableDeclaration *> &table) {
  std::string out;
  for (auto &entry : table)
    out += (out.empty() ? "" : " ") + entry.first;
  return out;
}

} // namespace

TEST(InterfaceGeneratorTest, OutPrefixes) {
  // Vertex and geometry outputs take prefixes of their own; fragment and shared get an empty
  // string.
  EXPECT_EQ("_vs_out_", PC::InterfaceGenerator::get_out_prefix(VERTEX));
  EXPECT_EQ("_gs_out_", PC::InterfaceGenerator::get_out_prefix(GEOMETRY));
  EXPECT_EQ("", PC::InterfaceGenerator::get_out_prefix(FRAGMENT));
  EXPECT_EQ("", PC::InterfaceGenerator::get_out_prefix(SHARED));
}

TEST(InterfaceGeneratorTest, StagesTable) {
  struct Case {
    const char *name;
    const char *source;
    const char *dump;
  };
  // Passthrough becomes one assignment per stage input to a prefixed output, even for inputs the
  // next stage never reads. In a geometry stage passthrough[i] also copies gl_in[i].gl_Position
  // and reads each input at index i, and its generated inputs are arrays of unstated size, dumped
  // as [<null>]. A later stage's reference to an input of the previous stage resolves to the
  // prefixed output the passthrough made, while a name found nowhere stays as written.
  const Case cases[] = {
    {"local output becomes top-level",
     "#pragma KVT stage(vertex)\nin vec2 uv;\n"
     "void main() { out vec2 texcoord = uv*2.0; gl_Position = vec4(texcoord, 0.0, 1.0); }",
     "vertex: in vec2 uv; out vec2 texcoord; void main() {(set= texcoord (* uv 2.0)); "
     "(set= gl_Position (ctor vec4 texcoord 0.0 1.0));}"},
    {"local output without initialiser",
     "#pragma KVT stage(vertex)\nvoid main() { out float f; f = 1.0; }",
     "vertex: out float f; void main() {(set= f 1.0);}"},
    {"local output already declared stays local",
     "#pragma KVT stage(vertex)\nout float f;\nvoid main() { out float f = 2.0; }",
     "vertex: out float f; void main() {out float f = 2.0;}"},
    {"fragment input from vertex output and passthrough",
     "#pragma KVT stage(vertex)\nin vec4 vertex;\nin vec2 uv;\n"
     "void main() { out vec2 texcoord = uv; passthrough; }\n"
     "#pragma KVT stage(fragment)\nout vec4 color;\n"
     "void main() { color = vec4(texcoord, vertex.xy); }",
     "vertex: in vec4 vertex; in vec2 uv; out vec2 _vs_out_uv; out vec4 _vs_out_vertex; out vec2 texcoord; "
     "void main() {(set= texcoord uv); (set= _vs_out_uv uv); (set= _vs_out_vertex vertex);} | "
     "fragment: out vec4 color; in vec4 _vs_out_vertex; in vec2 texcoord; "
     "void main() {(set= color (ctor vec4 texcoord (. _vs_out_vertex xy)));}"},
    {"second reference reuses the pending input",
     "#pragma KVT stage(vertex)\nout float a;\nvoid main() { a = 1.0; }\n"
     "#pragma KVT stage(fragment)\nvoid main() { float b = a*a; }",
     "vertex: out float a; void main() {(set= a 1.0);} | "
     "fragment: in float a; void main() {float b = (* a a);}"},
    {"unknown name stays unresolved",
     "#pragma KVT stage(vertex)\nvoid main() { gl_Position = missing; }\n"
     "#pragma KVT stage(fragment)\nvoid main() { float b = other; }",
     "vertex: void main() {(set= gl_Position missing);} | fragment: void main() {float b = other;}"},
    {"geometry passthrough",
     "#pragma KVT stage(vertex)\nin vec4 vertex;\nin vec3 normal;\n"
     "void main() { passthrough; }\n"
     "#pragma KVT stage(geometry)\nlayout(triangles) in;\n"
     "void main() { for(int i=0; i<3; ++i) { passthrough[i]; EmitVertex(); } }\n"
     "#pragma KVT stage(fragment)\nout vec4 color;\nvoid main() { color = vertex; }",
     "vertex: in vec4 vertex; in vec3 normal; out vec3 _vs_out_normal; out vec4 _vs_out_vertex; "
     "void main() {(set= _vs_out_normal normal); (set= _vs_out_vertex vertex);} | "
     "geometry: layout(triangles) in; out vec3 _gs_out_normal; out vec4 _gs_out_vertex; "
     "in vec3 _vs_out_normal[<null>]; in vec4 _vs_out_vertex[<null>]; "
     "void main() {for(int i = 0; (< i 3); (pre++ i)) {(set= gl_Position (. ([ gl_in i]) gl_Position)); "
     "(set= _gs_out_normal ([ _vs_out_normal i])); (set= _gs_out_vertex ([ _vs_out_vertex i])); "
     "(call EmitVertex);}} | "
     "fragment: out vec4 color; in vec4 _gs_out_vertex; void main() {(set= color _gs_out_vertex);}"},
    {"array output keeps its size",
     "#pragma KVT stage(vertex)\nvoid main() { out float w[2]; w[0] = 1.0; }\n"
     "#pragma KVT stage(fragment)\nvoid main() { float b = w[1]; }",
     "vertex: out float w[2]; void main() {(set= ([ w 0]) 1.0);} | "
     "fragment: in float w[2]; void main() {float b = ([ w 1]);}"},
  };
  for (const Case &c : cases) {
    ShaderParser parser;
    Module *m = generate(parser, c.source);
    std::string dump = TreeDump::of(*m);
    // No declarations sit outside a stage, so every dump starts with an empty shared section.
    EXPECT_EQ(std::string("shared:  | ") + c.dump, dump) << c.name;
  }
}

TEST(InterfaceGeneratorTest, TablesAndLinks) {
  ShaderParser parser;
  Module *m = generate(parser, "#pragma KVT stage(vertex)\nin vec4 vertex;\n"
                               "void main() { out vec2 texcoord = vertex.xy; passthrough; }\n"
                               "#pragma KVT stage(fragment)\nin vec2 texcoord;\nout vec4 color;\n"
                               "void main() { color = vec4(texcoord, vertex.zw); }");
  Stage &vs = stage_of(*m, VERTEX);
  Stage &fs = stage_of(*m, FRAGMENT);
  // The vertex stage lists only its declared input, while its outputs hold the one passthrough
  // generated and texcoord, moved out of main.
  EXPECT_EQ("vertex", names(vs.in_variables));
  EXPECT_EQ("_vs_out_vertex texcoord", names(vs.out_variables));
  // The fragment's declared texcoord and its generated _vs_out_vertex, made for the reference to
  // vertex, stand side by side in one table.
  EXPECT_EQ("_vs_out_vertex texcoord", names(fs.in_variables));
  EXPECT_EQ("color", names(fs.out_variables));

  // Declared and generated inputs are linked to the outputs both ways.
  for (const char *name : {"texcoord", "_vs_out_vertex"}) {
    VariableDeclaration *in = fs.in_variables.at(name);
    VariableDeclaration *out = vs.out_variables.at(name);
    EXPECT_EQ(out, in->linked_declaration) << name;
    EXPECT_EQ(in, out->linked_declaration) << name;
  }
  // The first stage's input and the last stage's output have no partner stage, so they stay
  // unlinked.
  EXPECT_EQ(nullptr, vs.in_variables.at("vertex")->linked_declaration);
  EXPECT_EQ(nullptr, fs.out_variables.at("color")->linked_declaration);

  // The second resolver run links references to the generated declarations.
  struct Refs : TraversingVisitor {
    using TraversingVisitor::visit;
    std::vector<VariableReference *> found;
    // Collects every variable reference in the fragment stage, so the check below covers each one.
    void visit(VariableReference &r) override { found.push_back(&r); }
  } refs;
  fs.content.visit(refs);
  for (VariableReference *r : refs.found)
    EXPECT_NE(nullptr, r->declaration) << r->name;
}

TEST(InterfaceGeneratorTest, PrintedFragmentInputs) {
  ShaderParser parser;
  Module *m = generate(parser, "#pragma KVT stage(vertex)\nin vec4 vertex;\n"
                               "void main() { out vec2 texcoord = vertex.xy; passthrough; }\n"
                               "#pragma KVT stage(fragment)\nout vec4 color;\n"
                               "void main() { color = vec4(texcoord, vertex.zw); }");
  // At 3.30 the inputs print as in rather than varying.
  stage_of(*m, FRAGMENT).required_version = Version(3, 30);
  std::string text = PC::apply<PC::Formatter>(stage_of(*m, FRAGMENT));
  // The generated inputs are printed at the top level before main, in this order.
  EXPECT_NE(std::string::npos, text.find("in vec4 _vs_out_vertex;\nin vec2 texcoord;\nvoid main()")) << text;
  // The fragment's reference to vertex is printed under the generated name.
  EXPECT_NE(std::string::npos, text.find("color = vec4(texcoord, _vs_out_vertex.zw);")) << text;
}

// A stage without passthrough of its own must not take an output it writes
// for an input of the previous stage's output of the same name.
TEST(InterfaceGeneratorTest, LocalOutputNamedLikePreviousOutput) {
  ShaderParser parser;
  Module *m = generate(parser, "#pragma KVT stage(vertex)\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n"
                               "#pragma KVT stage(fragment)\nvoid main() { out vec4 color = vec4(0.5); }");
  // The local out color moves to the top level as an output of the fragment stage, and no input is
  // made for the vertex output of that name.
  EXPECT_EQ("fragment: out vec4 color; void main() {(set= color (ctor vec4 0.5));}",
            std::string("fragment: ") + TreeDump::of(stage_of(*m, FRAGMENT).content));
  EXPECT_TRUE(stage_of(*m, FRAGMENT).in_variables.empty());
}

// Function parameters and the members of interface blocks are not variables
// of the stage's interface.
TEST(InterfaceGeneratorTest, ParametersAndBlockMembersStayPut) {
  ShaderParser parser;
  Module *m = generate(parser, "#pragma KVT stage(vertex)\nin vec4 vertex;\n"
                               "out Data { vec2 uv; };\n"
                               "void shade(in float x, out vec4 c) { c = vec4(x); }\n"
                               "void main() { passthrough; }\n"
                               "#pragma KVT stage(fragment)\nvoid main() { float c = x + uv; }");
  Stage &vs = stage_of(*m, VERTEX);
  EXPECT_EQ("vertex", names(vs.in_variables));
  EXPECT_EQ("_vs_out_vertex", names(vs.out_variables));
  // Passthrough copies only the stage-level input vertex; the block member uv and the parameters x
  // and c get no copies, and the generated output is placed after shade, just before main.
  EXPECT_EQ("vertex: in vec4 vertex; block out Data {out vec2 uv;}; "
            "void shade(in float x, out vec4 c) {(set= c (ctor vec4 x));} out vec4 _vs_out_vertex; "
            "void main() {(set= _vs_out_vertex vertex);}",
            std::string("vertex: ") + TreeDump::of(vs.content));
  Stage &fs = stage_of(*m, FRAGMENT);
  // Nothing in the fragment stage resolves to the vertex stage, so x and uv stay as written and no
  // input is generated.
  EXPECT_EQ("", names(fs.in_variables));
  EXPECT_EQ("fragment: void main() {float c = (+ x uv);}", std::string("fragment: ") + TreeDump::of(fs.content));
}
