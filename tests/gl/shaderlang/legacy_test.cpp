/*
 * Checks LegacyConverter, which rewrites a resolved stage for a GLSL target on desktop GL or ES,
 * along with the precision passes. Results are checked by printing with Formatter or by catching
 * the error raised. The converter maps newer words and builtins to older ones and moves attribute
 * and fragment output locations into the stage's locations table. It turns fragment outputs into
 * gl_FragColor or gl_FragData elements, flattens blocks and drops qualifiers the target lacks. It
 * raises required_version to the highest version among the features it keeps and refuses features
 * no conversion brings within the target. Tests that need answers from a GL context install a
 * FakeGL inside a process of their own.
 */
#include "gl/shaderlang/defaultprecisiongenerator.h"
#include "gl/shaderlang/formatter.h"
#include "gl/shaderlang/declarationreorderer.h"
#include "gl/shaderlang/functionresolver.h"
#include "gl/shaderlang/interfacegenerator.h"
#include "gl/shaderlang/legacyconverter.h"
#include "gl/shaderlang/precisionremover.h"
#include "gl/shaderlang/shaderparser.h"
#include "gl/shaderlang/variableresolver.h"

#include "core/except.h"
#include "gl/platform/except.h"

#include "../platform/fakecontext.h"
#include "../platform/isolated.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

using PC = ProgramCompiler;

// The stage that the source ends in, resolved as the driver does before the
// converter runs.
Stage &resolved_stage(ShaderParser &parser, const std::string &src) {
  Module *m = parser.parse(src, "l.glsl");
  Stage &stage = m->stages.empty() ? m->shared : m->stages.back();
  // Variables are resolved before functions here, and only on the returned stage.
  PC::apply<PC::VariableResolver>(stage);
  PC::apply<PC::FunctionResolver>(stage);
  return stage;
}

std::string locations_of(const Stage &stage) {
  std::string out;
  // Each entry prints as name=number, in the order the table yields them; WholeModule expects
  // texcoord=8 vertex=0.
  for (const auto &l : stage.locations)
    out += (out.empty() ? "" : " ") + l.first + "=" + std::to_string(l.second);
  return out;
}

// The minor number is printed as it is, so Version(1, 20) gives 1.20 and Version(3, 0) gives 3.0.
std::string version_of(const Version &v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

// Converts the last stage of a source for a target and prints it.
std::string convert(const std::string &src, const Version &target, GLApi api = OPENGL, std::string *locations = nullptr,
                    Version *required = nullptr) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, src);
  // The converter takes the API and the target at construction; other tests pass the target
  // through PC::apply instead.
  PC::LegacyConverter converter(api, target);
  converter.apply(stage);
  // The optional outputs are read after conversion and before printing, so they show what the
  // converter left in the stage.
  if (locations)
    *locations = locations_of(stage);
  if (required)
    *required = stage.required_version;
  return PC::apply<PC::Formatter>(stage);
}

} // namespace

TEST(LegacyConverterTest, DesktopTargets) {
  struct Case {
    const char *name;
    const char *source;
    Version target;
    const char *printed;
    const char *locations;
  };
  // At 1.20 a located vertex input prints as attribute and its location moves to the table as
  // vertex=0; at 1.30 in is kept but the layout still moves; at 3.30 the layout stays and nothing
  // is recorded. When a layout names location twice only the first moves, so v=2 is recorded and
  // location=5 is printed. A vertex output at 3.30 loses its location, leaving only out, which
  // needs 1.30. A stage using no later feature prints no version line even for a 4.60 target, and
  // with several features kept the highest version they need is printed.
  const Case cases[] = {
    {"attribute location without layouts", "#pragma KVT stage(vertex)\nlayout(location=0) in vec4 vertex;",
     Version(1, 20), "attribute vec4 vertex;", "vertex=0"},
    {"attribute location kept", "#pragma KVT stage(vertex)\nlayout(location=0) in vec4 vertex;", Version(3, 30),
     "#version 330\nlayout(location=0) in vec4 vertex;", ""},
    {"attribute location with unified syntax", "#pragma KVT stage(vertex)\nlayout(location=3) in vec4 vertex;",
     Version(1, 30), "#version 130\nin vec4 vertex;", "vertex=3"},
    {"other layout qualifiers stay", "#pragma KVT stage(vertex)\nlayout(component=1, location=2) in vec4 v;",
     Version(1, 20), "layout(component=1) attribute vec4 v;", "v=2"},
    {"only the first location moves", "#pragma KVT stage(vertex)\nlayout(location=2, location=5) in vec4 v;",
     Version(1, 20), "layout(location=5) attribute vec4 v;", "v=2"},
    {"layout without location", "#pragma KVT stage(vertex)\nlayout(binding=1) uniform sampler2D t;",
     Version(1, 20), "layout(binding=1) uniform sampler2D t;", ""},
    // Interfaces between stages meet by name below GLSL 4.10; their
    // locations go and nothing is bound.
    {"location of a fragment input dropped", "#pragma KVT stage(fragment)\nlayout(location=1) in vec2 uv;",
     Version(1, 20), "varying vec2 uv;", ""},
    {"location of a vertex output dropped", "#pragma KVT stage(vertex)\nlayout(location=1) out vec2 uv;",
     Version(1, 30), "#version 130\nout vec2 uv;", ""},
    {"location of a vertex output dropped at 3.30", "#pragma KVT stage(vertex)\nlayout(location=1) out vec2 uv;",
     Version(3, 30), "#version 130\nout vec2 uv;", ""},
    {"geometry locations dropped",
     "#pragma KVT stage(geometry)\nlayout(location=1) in vec2 uv[];\nlayout(location=2, component=0) out vec2 t;",
     Version(3, 30), "#version 330\nin vec2 uv[];\nlayout(component=0) out vec2 t;", ""},
    {"every location of a fragment input dropped",
     "#pragma KVT stage(fragment)\nlayout(location=1, location=2) in vec2 uv;", Version(1, 30),
     "#version 130\nin vec2 uv;", ""},
    {"location of a fragment input kept from 4.10", "#pragma KVT stage(fragment)\nlayout(location=1) in vec2 uv;",
     Version(4, 10), "#version 410\nlayout(location=1) in vec2 uv;", ""},
    {"fragment output becomes gl_FragColor",
     "#pragma KVT stage(fragment)\nlayout(location=0) out vec4 frag_color;\n"
     "void main() { frag_color = vec4(1.0); frag_color.a = 0.5; }",
     Version(1, 20), "void main()\n{\n  gl_FragColor = vec4(1.0);\n  gl_FragColor.a = 0.5;\n}", ""},
    {"fragment output without location",
     "#pragma KVT stage(fragment)\nout vec4 c;\nvoid main() { c = vec4(0.0); }", Version(1, 10),
     "void main()\n{\n  gl_FragColor = vec4(0.0);\n}", ""},
    {"fragment output kept from 1.30", "#pragma KVT stage(fragment)\nlayout(location=0) out vec4 c;",
     Version(1, 30), "#version 130\nout vec4 c;", "c=0"},
    {"sampler-specific functions",
     "#pragma KVT stage(vertex)\nuniform sampler1D a; uniform sampler2D b; uniform sampler3D c;\n"
     "uniform sampler1DShadow d; uniform sampler2DShadow e; uniform samplerCube f;\n"
     "void main() { texture(a, 0.5); texture(b, p); texture(c, p); texture(d, p); texture(e, p); texture(f, p); }",
     Version(1, 20),
     "uniform sampler1D a;\nuniform sampler2D b;\nuniform sampler3D c;\nuniform sampler1DShadow d;\n"
     "uniform sampler2DShadow e;\nuniform samplerCube f;\nvoid main()\n{\n  texture1D(a, 0.5);\n  texture2D(b, p);\n"
     "  texture3D(c, p);\n  shadow1D(d, p);\n  shadow2D(e, p);\n  textureCube(f, p);\n}",
     ""},
    {"texture inside the arguments of texture",
     "#pragma KVT stage(vertex)\nuniform sampler2D b; uniform sampler1D a;\n"
     "void main() { x = texture(b, texture(a, 0.5).xy); }",
     Version(1, 20), "uniform sampler2D b;\nuniform sampler1D a;\nvoid main()\n{\n  x = texture2D(b, texture1D(a, 0.5).xy);\n}",
     ""},
    {"first argument not a sampler reference",
     "#pragma KVT stage(vertex)\nuniform sampler2D b;\nvoid main() { x = b; texture(f(), p); }", Version(1, 20),
     "uniform sampler2D b;\nvoid main()\n{\n  x = b;\n  texture(f(), p);\n}", ""},
    {"texture without arguments", "#pragma KVT stage(vertex)\nvoid main() { texture(); }", Version(1, 20),
     "void main()\n{\n  texture();\n}", ""},
    {"texture kept from 1.30", "#pragma KVT stage(vertex)\nuniform sampler2D b;\nvoid main() { texture(b, p); }",
     Version(1, 30), "#version 130\nuniform sampler2D b;\nvoid main()\n{\n  texture(b, p);\n}", ""},
    {"own function named texture",
     "#pragma KVT stage(vertex)\nuniform sampler2D b;\nvec4 texture(sampler2D s, vec2 c) { return vec4(0.0); }\n"
     "void main() { texture(b, p); }",
     Version(1, 20),
     "uniform sampler2D b;\nvec4 texture(sampler2D s, vec2 c)\n{\n  return vec4(0.0);\n}\nvoid main()\n{\n"
     "  texture(b, p);\n}",
     ""},
    {"uniform block flattened",
     "#pragma KVT stage(vertex)\nuniform Light { vec3 dir; vec3 color; };\nvoid main() { x = dir; }", Version(1, 40),
     "uniform vec3 dir;\nuniform vec3 color;\nvoid main()\n{\n  x = dir;\n}", ""},
    {"uniform block kept", "#pragma KVT stage(vertex)\nuniform Light { vec3 dir; };", Version(1, 50),
     "#version 150\nuniform Light\n{\n  vec3 dir;\n};", ""},
    {"flattened members are not converted", "#pragma KVT stage(vertex)\nuniform L { centroid vec3 d; };",
     Version(1, 10), "centroid uniform vec3 d;", ""},
    {"centroid dropped", "#pragma KVT stage(vertex)\ncentroid out vec2 uv;", Version(1, 10), "varying vec2 uv;", ""},
    {"centroid kept", "#pragma KVT stage(vertex)\ncentroid out vec2 uv;", Version(1, 20),
     "#version 120\ncentroid varying vec2 uv;", ""},
    {"sample dropped", "#pragma KVT stage(vertex)\nsample out vec2 uv;", Version(3, 30), "#version 130\nout vec2 uv;",
     ""},
    {"sample kept", "#pragma KVT stage(vertex)\nsample out vec2 uv;", Version(4, 0), "#version 400\nsample out vec2 uv;",
     ""},
    {"no feature used", "#pragma KVT stage(vertex)\nuniform mat4 m;\nvoid main() { float a = 1.0; }", Version(4, 60),
     "uniform mat4 m;\nvoid main()\n{\n  float a = 1.0;\n}", ""},
    {"highest feature wins", "#pragma KVT stage(vertex)\ncentroid out vec2 a;\nlayout(location=1) in vec4 v;",
     Version(4, 60), "#version 330\ncentroid out vec2 a;\nlayout(location=1) in vec4 v;", ""},
    // Parameter qualifiers are no stage interface: nothing is raised and the
    // function stays whole.
    {"out parameter in a fragment stage",
     "#pragma KVT stage(fragment)\nvoid f(out vec4 c, inout float k) { c = vec4(k); }", Version(1, 20),
     "void f(out vec4 c, inout float k)\n{\n  c = vec4(k);\n}", ""},
  };
  for (const Case &c : cases) {
    std::string locations;
    // Both the printed text and the recorded locations must match, so a location printed and
    // recorded twice, or lost from both, fails.
    EXPECT_EQ(c.printed, convert(c.source, c.target, OPENGL, &locations)) << c.name;
    EXPECT_EQ(c.locations, locations) << c.name;
  }
}

TEST(LegacyConverterTest, FragmentOutputLeavesTheStage) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, "#pragma KVT stage(fragment)\nlayout(location=0) out vec4 frag_color;\n"
                                        "void main() { frag_color = vec4(1.0); frag_color += vec4(0.5); }");
  // The stage must hold the declaration before conversion, or the removal checks below would prove
  // nothing.
  ASSERT_EQ(1u, stage.content.variables.count("frag_color"));
  // As the interface generator lists it.
  stage.out_variables["frag_color"] = stage.content.variables["frag_color"];
  // At 1.20 the output at location 0 becomes gl_FragColor.
  PC::apply<PC::LegacyConverter>(stage, Version(1, 20));
  // gl_FragColor needs no later version, so the stage requires none.
  EXPECT_EQ(Version(), stage.required_version);
  EXPECT_EQ(0u, stage.out_variables.count("frag_color"));
  EXPECT_EQ(0u, stage.content.variables.count("frag_color"));
  // gl_FragColor needs no binding.
  EXPECT_EQ("", locations_of(stage));

  // main is the last node of the stage body, its only function.
  auto *main_func = dynamic_cast<FunctionDeclaration *>(stage.content.body.back().get());
  ASSERT_NE(nullptr, main_func);
  // Both the plain and the compound assignment are rewritten; each must target gl_FragColor with
  // no declaration left on the assignment or the reference, since the declaration itself was
  // removed.
  for (const RefPtr<Node> &n : main_func->body.body) {
    auto *expr = dynamic_cast<ExpressionStatement *>(n.get());
    ASSERT_NE(nullptr, expr);
    auto *assign = dynamic_cast<Assignment *>(expr->expression.get());
    ASSERT_NE(nullptr, assign);
    EXPECT_EQ(nullptr, assign->target_declaration);
    auto *target = dynamic_cast<VariableReference *>(assign->left.get());
    ASSERT_NE(nullptr, target);
    EXPECT_EQ("gl_FragColor", target->name);
    EXPECT_EQ(nullptr, target->declaration);
  }
}

TEST(LegacyConverterTest, SeveralFragmentOutputsBecomeFragData) {
  // Each output is the element of gl_FragData that its location names.
  EXPECT_EQ("void main()\n{\n  gl_FragData[0] = x;\n  gl_FragData[1] = y;\n  gl_FragData[1].a = 1.0;\n}",
            convert("#pragma KVT stage(fragment)\nlayout(location=0) out vec4 a;\nlayout(location=1) out vec4 b;\n"
                    "void main() { a = x; b = y; b.a = 1.0; }",
                    Version(1, 20)));
  // A single output at another location is an element as well.
  EXPECT_EQ("void main()\n{\n  gl_FragData[2] = x;\n}",
            convert("#pragma KVT stage(fragment)\nlayout(location=2) out vec4 a;\nvoid main() { a = x; }",
                    Version(1, 10)));
  // Several outputs need locations to tell them apart.
  try {
    // Output a has no location, so no element can be chosen for it and conversion throws a
    // runtime_error naming it.
    convert("#pragma KVT stage(fragment)\nout vec4 a;\nlayout(location=1) out vec4 b;\nvoid main() { a = x; b = y; }",
            Version(1, 20));
    // Reached only when no exception was thrown.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ("fragment output a needs a location: several outputs below GLSL 1.30 become elements of gl_FragData",
              std::string(e.what()));
  }
}

TEST(LegacyConverterTest, TargetErrors) {
  struct Case {
    const char *source;
    Version target;
    const char *error;
  };
  // Each refusal names the feature, the version it needs and the target; textureSize and inverse
  // are builtins refused at their call.
  const Case cases[] = {
    {"#pragma KVT stage(geometry)\nvoid main() { }", Version(1, 30),
     "geometry shaders need GLSL 1.50, the target is 1.30"},
    // The sampler's declaration is refused before any use of it.
    {"#pragma KVT stage(fragment)\nuniform sampler2DArray t;\nvoid main() { x = texture(t, p); }", Version(1, 20),
     "sampler2DArray needs GLSL 1.30, the target is 1.20"},
    {"#pragma KVT stage(fragment)\nuniform samplerCubeShadow t;\nvoid main() { x = texture(t, p); }",
     Version(1, 20), "samplerCubeShadow needs GLSL 1.30, the target is 1.20"},
    {"#pragma KVT stage(vertex)\nout B { vec2 uv; } b[];\nvoid main() { b[0].uv = vec2(0.0); }", Version(1, 40),
     "interface block B: arrays of blocks need GLSL 1.50"},
    {"#pragma KVT stage(fragment)\nuniform sampler2D t;\nvoid main() { x = vec2(textureSize(t, 0)); }", Version(1, 20),
     "textureSize needs GLSL 1.30, the target is 1.20"},
    {"#pragma KVT stage(vertex)\nuniform mat4 m;\nvoid main() { x = inverse(m); }", Version(1, 30),
     "inverse needs GLSL 1.40, the target is 1.30"},
  };
  for (const Case &c : cases) {
    try {
      convert(c.source, c.target);
      ADD_FAILURE() << c.source << ": no error";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(c.error, std::string(e.what())) << c.source;
    }
  }
  // A later builtin function raises the version the stage states.
  EXPECT_EQ("#version 140\nuniform mat4 m;\nvoid main()\n{\n  x = inverse(m);\n}",
            convert("#pragma KVT stage(vertex)\nuniform mat4 m;\nvoid main() { x = inverse(m); }", Version(3, 30)));
  // my_inverse is no builtin, so it raises nothing and no version line is printed.
  EXPECT_EQ("uniform mat4 m;\nvoid main()\n{\n  x = my_inverse(m);\n}",
            convert("#pragma KVT stage(vertex)\nuniform mat4 m;\nvoid main() { x = my_inverse(m); }", Version(3, 30)));
  // From 1.50 a geometry stage states its version.
  EXPECT_EQ("#version 150\nvoid main()\n{\n\n}", convert("#pragma KVT stage(geometry)\nvoid main() { }", Version(1, 50)));
}

TEST(LegacyConverterTest, BlockInstancesGiveWayToMembers) {
  // Flattening drops the instance name, so light.dir becomes dir wherever it is read, inside a
  // nested expression or a call argument alike.
  EXPECT_EQ("uniform vec3 dir;\nuniform vec3 color;\nvoid main()\n{\n  x = dir*(color.r+1.0);\n  f(dir);\n}",
            convert("#pragma KVT stage(vertex)\nuniform Light { vec3 dir; vec3 color; } light;\n"
                    "void main() { x = light.dir*(light.color.r+1.0); f(light.dir); }",
                    Version(1, 20)));
  // At 1.50 the block is kept, and the instance name with it.
  EXPECT_EQ("#version 150\nuniform Light\n{\n  vec3 dir;\n} light;\nvoid main()\n{\n  x = light.dir;\n}",
            convert("#pragma KVT stage(vertex)\nuniform Light { vec3 dir; } light;\nvoid main() { x = light.dir; }",
                    Version(1, 50)));
}

TEST(LegacyConverterTest, RequiredVersions) {
  struct Case {
    const char *name;
    const char *source;
    GLApi api;
    Version target;
    Version required;
  };
  // On desktop the required version is that of the highest feature kept, not the target: in needs
  // 1.30, a block 1.50, sample 4.00 and a located output 4.10. A feature the target lacks is
  // dropped without raising anything, so a located output at a 4.00 target requires only 1.30 for
  // out. On ES each case here requires exactly its target.
  const Case cases[] = {
    {"in variable", "#pragma KVT stage(vertex)\nin vec4 v;", OPENGL, Version(4, 60), Version(1, 30)},
    {"texture call", "#pragma KVT stage(vertex)\nvoid main() { texture(s, p); }", OPENGL, Version(4, 60),
     Version(1, 30)},
    {"block", "#pragma KVT stage(vertex)\nuniform B { float b; };", OPENGL, Version(4, 60), Version(1, 50)},
    {"sample", "#pragma KVT stage(vertex)\nsample out float s;", OPENGL, Version(4, 60), Version(4, 0)},
    {"unsupported features raise nothing", "#pragma KVT stage(vertex)\nsample centroid out float s;", OPENGL,
     Version(1, 10), Version()},
    {"located output", "#pragma KVT stage(vertex)\nlayout(location=2) out vec4 v;", OPENGL, Version(4, 60),
     Version(4, 10)},
    {"located output without the feature", "#pragma KVT stage(vertex)\nlayout(location=2) out vec4 v;", OPENGL,
     Version(4, 0), Version(1, 30)},
    {"ES in variable", "#pragma KVT stage(vertex)\nin vec4 v;", OPENGL_ES2, Version(3, 20), Version(3, 20)},
    {"ES located input", "#pragma KVT stage(fragment)\nlayout(location=2) in vec4 v;", OPENGL_ES2, Version(3, 10),
     Version(3, 10)},
    {"ES located input without the feature", "#pragma KVT stage(fragment)\nlayout(location=2) in vec4 v;",
     OPENGL_ES2, Version(3, 0), Version(3, 0)},
    {"ES layout", "#pragma KVT stage(vertex)\nlayout(location=0) in vec4 v;", OPENGL_ES2, Version(3, 0),
     Version(3, 0)},
    {"ES centroid", "#pragma KVT stage(vertex)\ncentroid out vec2 v;", OPENGL_ES2, Version(3, 0), Version(3, 0)},
    {"ES sample", "#pragma KVT stage(vertex)\nsample out vec2 v;", OPENGL_ES2, Version(3, 20), Version(3, 20)},
    {"ES sample unsupported", "#pragma KVT stage(vertex)\nsample out vec2 v;", OPENGL_ES2, Version(3, 10),
     Version(3, 10)},
    {"ES uniform block", "#pragma KVT stage(vertex)\nuniform B { float b; };", OPENGL_ES2, Version(3, 0),
     Version(3, 0)},
    {"ES output block", "#pragma KVT stage(vertex)\nout B { float b; };", OPENGL_ES2, Version(3, 20),
     Version(3, 20)},
  };
  for (const Case &c : cases) {
    // Starts from a version no case expects, so each match has to come from the stage.
    Version required(9, 9);
    convert(c.source, c.target, c.api, nullptr, &required);
    EXPECT_EQ(version_of(c.required), version_of(required)) << c.name;
  }
  // An output block on ES 3.10 gives way to its members; the stage states
  // the target's version as every ES stage does, since ES links only
  // shaders of one version.
  EXPECT_EQ("#version 310 es\nout float b;",
            convert("#pragma KVT stage(vertex)\nout B { float b; };", Version(3, 10), OPENGL_ES2));
}

TEST(LegacyConverterTest, CheckVersion) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, "#pragma KVT stage(vertex)\n");
  struct Probe : PC::LegacyConverter {
    using LegacyConverter::LegacyConverter;
    // Points the converter's stage member at s, so check_version can be called without applying
    // the converter.
    void attach(Stage &s) { stage = &s; }
  } probe(Version(1, 50));
  probe.attach(stage);
  // 3.30 is above the 1.50 target: refused with false, and the stage's required version is left as
  // it was.
  EXPECT_FALSE(probe.check_version(Version(3, 30)));
  EXPECT_EQ(Version(), stage.required_version);
  EXPECT_TRUE(probe.check_version(Version(1, 30)));
  EXPECT_EQ(Version(1, 30), stage.required_version);
  // A lower version is accepted but never lowers what the stage requires, which stays 1.30.
  EXPECT_TRUE(probe.check_version(Version(1, 20)));
  EXPECT_EQ(Version(1, 30), stage.required_version);
  // A version equal to the target is accepted and raises the requirement to 1.50.
  EXPECT_TRUE(probe.check_version(Version(1, 50)));
  EXPECT_EQ(Version(1, 50), stage.required_version);
}

TEST(LegacyConverterTest, BadLocationValues) {
  // The first two values exceed the range of a 32-bit unsigned value (4294967296 is 2^32), and the
  // other two are not integers; each must fail as a lexical_error that quotes the text.
  for (const char *value : {"99999999999", "4294967296", "1.5", "1e3"}) {
    std::string src = std::string("#pragma KVT stage(vertex)\nlayout(location=") + value + ") in vec4 v;";
    try {
      convert(src, Version(1, 20));
      ADD_FAILURE() << value << ": no error";
    } catch (const lexical_error &e) {
      EXPECT_EQ(std::string("conversion of '") + value + "' to unsigned integer", e.what()) << value;
    }
  }
}

// The extension for numbered fragment outputs is asked of a stand-in context
// in a process of its own, since the answer is fixed once per process.
TEST(LegacyConverterTest, NumberedFragmentOutputNeedsExtension) {
  struct Case {
    const char *name;
    const char *gl_version;
    const char *extensions;
    const char *disabled;
    const char *result;
  };
  // Location 1 at a 1.30 target is kept on a GL 3.0 context, or on 2.1 with GL_EXT_gpu_shader4.
  // Without the extension, or with it named in KVTGL_DISABLE_EXTENSIONS, conversion throws
  // unsupported_extension.
  const Case cases[] = {
    {"GL 3.0", "3.0 Fake", "", nullptr, "#version 130\nout vec4 c;|c=1"},
    {"extension", "2.1 Fake", "GL_EXT_gpu_shader4", nullptr, "#version 130\nout vec4 c;|c=1"},
    {"missing", "2.1 Fake", "GL_ARB_multitexture", nullptr, "unsupported: GL_EXT_gpu_shader4"},
    {"disabled", "2.1 Fake", "GL_EXT_gpu_shader4", "GL_EXT_gpu_shader4", "unsupported: GL_EXT_gpu_shader4"},
  };
  for (const Case &c : cases) {
    // Each case runs in a fresh process and reports back only the returned string.
    std::string result = KvtTest::run_isolated([&c]() -> std::string {
      // The variable is set or cleared before the FakeGL is installed, so each case starts from
      // its own setting.
      if (c.disabled)
        setenv("KVTGL_DISABLE_EXTENSIONS", c.disabled, 1);
      else
        unsetenv("KVTGL_DISABLE_EXTENSIONS");
      KvtTest::FakeGL::install(KvtTest::fake_gl(c.gl_version, c.extensions));
      std::string locations;
      try {
        std::string text = convert("#pragma KVT stage(fragment)\nlayout(location=1) out vec4 c;", Version(1, 30),
                                   OPENGL, &locations);
        // Success gives the text and the locations joined by a bar, as the expected results spell
        // it.
        return text + "|" + locations;
      } catch (const unsupported_extension &e) {
        // Asked again, the requirement fails again.
        try {
          // A second conversion with another location must fail too; if it passes, the result says
          // so and the case fails.
          convert("#pragma KVT stage(fragment)\nlayout(location=2) out vec4 c;", Version(1, 30));
        } catch (const unsupported_extension &) {
          return std::string("unsupported: ") + e.what();
        }
        return "second conversion passed";
      }
    });
    EXPECT_EQ(c.result, result) << c.name;
  }
}

TEST(LegacyConverterTest, LocationZeroNeedsNoContext) {
  // A GL query here would throw: no context exists in this process.
  std::string locations;
  // At location 0 the output is kept and recorded as c=0 without asking about any extension, which
  // lets this run with no context and no process of its own.
  EXPECT_EQ("#version 130\nout vec4 c;",
            convert("#pragma KVT stage(fragment)\nlayout(location=0) out vec4 c;", Version(1, 30), OPENGL, &locations));
  EXPECT_EQ("c=0", locations);
}

TEST(LegacyConverterTest, TargetFromTheContext) {
  struct Case {
    const char *glsl;
    const char *forced;
    const char *printed;
  };
  // The GLSL version comes from the FakeGL's glsl field, not from its GL version of 4.6.
  // KVTGL_FORCE_GLSL_VERSION overrides it when set, so 1.30 prints in with the layout gone.
  const Case cases[] = {
    {"1.20 Fake", nullptr, "attribute vec4 v;"},
    {"4.60 Fake", nullptr, "#version 330\nlayout(location=0) in vec4 v;"},
    {"4.60 Fake", "1.30", "#version 130\nin vec4 v;"},
  };
  for (const Case &c : cases) {
    std::string result = KvtTest::run_isolated([&c]() -> std::string {
      if (c.forced)
        setenv("KVTGL_FORCE_GLSL_VERSION", c.forced, 1);
      else
        unsetenv("KVTGL_FORCE_GLSL_VERSION");
      KvtTest::FakeGL fake = KvtTest::fake_gl("4.6 Fake", "");
      fake.glsl = c.glsl;
      KvtTest::FakeGL::install(fake);
      ShaderParser parser;
      Stage &stage = resolved_stage(parser, "#pragma KVT stage(vertex)\nlayout(location=0) in vec4 v;");
      // No target is passed, so the converter takes it from the current context.
      PC::apply<PC::LegacyConverter>(stage);
      return PC::apply<PC::Formatter>(stage);
    });
    EXPECT_EQ(c.printed, result) << c.glsl << " " << (c.forced ? c.forced : "");
  }
}

TEST(PrecisionTest, RemoverDropsEveryPrecision) {
  ShaderParser parser;
  Stage &stage = resolved_stage(parser, "#pragma KVT stage(fragment)\nprecision mediump float;\n"
                                        "uniform lowp sampler2D t;\nstruct S { highp float a; };\n"
                                        "void f(float x) { mediump vec3 v; if(x) { lowp int i; } "
                                        "for(int j = 0; j<2; ++j) { } }");
  // The precision statement and every precision qualifier go, from uniforms, struct members and
  // declarations in nested blocks alike.
  PC::apply<PC::PrecisionRemover>(stage);
  EXPECT_EQ("uniform sampler2D t;\nstruct S\n{\n  float a;\n};\nvoid f(float x)\n{\n  vec3 v;\n  if(x)\n"
            "    int i;\n  for(int j = 0; j<2; ++j)\n  {\n\n  }\n}",
            PC::apply<PC::Formatter>(stage));
}

TEST(PrecisionTest, DefaultPrecisions) {
  struct Case {
    const char *name;
    const char *source;
    const char *printed;
  };
  // Each default precision statement is placed just before the first declaration of its type, e.g.
  // sampler2D's before tex and float's before color. Vertex stages default float and int to highp
  // and fragment stages to mediump, and sampler2D gets lowp. An existing statement is not repeated
  // and bool types get none. A fragment uniform without its own precision is given highp.
  const Case cases[] = {
    {"fragment", "#pragma KVT stage(fragment)\nuniform sampler2D tex;\nvec3 color;",
     "precision lowp sampler2D;\nuniform sampler2D tex;\nprecision mediump float;\nvec3 color;"},
    {"vertex", "#pragma KVT stage(vertex)\nuniform vec3 n;\nuniform mat4 m;",
     "precision highp float;\nuniform vec3 n;\nuniform mat4 m;"},
    {"existing default", "#pragma KVT stage(fragment)\nprecision highp float;\nfloat a;",
     "precision highp float;\nfloat a;"},
    {"integers", "#pragma KVT stage(vertex)\nivec2 a;\nint c;", "precision highp int;\nivec2 a;\nint c;"},
    {"inside a function",
     "#pragma KVT stage(fragment)\nvoid f(vec2 p) { float q; int i; }",
     "precision mediump float;\nprecision mediump int;\nvoid f(vec2 p)\n{\n  float q;\n  int i;\n}"},
    {"struct members and struct types", "#pragma KVT stage(vertex)\nstruct S { float a; };\nS s;",
     "precision highp float;\nstruct S\n{\n  float a;\n};\nS s;"},
    {"no precision for bool", "#pragma KVT stage(vertex)\nbool b;\nbvec2 c;", "bool b;\nbvec2 c;"},
    // Uniforms meet the vertex stage's declarations, whose default is highp.
    {"fragment uniforms", "#pragma KVT stage(fragment)\nuniform vec4 tint;\nuniform int n;\nvec3 color;",
     "precision mediump float;\nuniform highp vec4 tint;\nprecision mediump int;\nuniform highp int n;\nvec3 color;"},
    {"fragment uniform of a stated precision", "#pragma KVT stage(fragment)\nuniform lowp vec4 tint;",
     "precision mediump float;\nuniform lowp vec4 tint;"},
  };
  for (const Case &c : cases) {
    ShaderParser parser;
    Stage &stage = resolved_stage(parser, c.source);
    PC::apply<PC::DefaultPrecisionGenerator>(stage);
    EXPECT_EQ(c.printed, PC::apply<PC::Formatter>(stage)) << c.name;
  }
}

// The stages of a module through the resolving passes, the interface
// generator, the converter and the precision remover, as a program built
// for an old or a current GLSL gets them.
TEST(LegacyConverterTest, WholeModule) {
  const char *source = "#pragma KVT stage(vertex)\n"
                       "layout(location=0) in vec4 vertex;\n"
                       "layout(location=8) in vec2 texcoord;\n"
                       "uniform Transform { mat4 mvp; };\n"
                       "void main() { gl_Position = mvp*vertex; out vec2 uv = texcoord; }\n"
                       "#pragma KVT stage(fragment)\n"
                       "uniform sampler2D tex;\n"
                       "layout(location=0) out vec4 frag_color;\n"
                       "void main() { frag_color = texture(tex, uv); }\n";
  struct Case {
    Version target;
    const char *vertex;
    const char *fragment;
  };
  // At 1.20 the vertex inputs become attributes with their locations in the table, and the block
  // becomes uniform mvp. The uv declared in main becomes a varying, and the fragment output
  // becomes gl_FragColor read through texture2D. At 3.30 every layout and the block stay and no
  // locations are recorded.
  const Case cases[] = {
    {Version(1, 20),
     "attribute vec4 vertex;\nattribute vec2 texcoord;\nuniform mat4 mvp;\nvarying vec2 uv;\nvoid main()\n{\n"
     "  gl_Position = mvp*vertex;\n  uv = texcoord;\n}|texcoord=8 vertex=0",
     "uniform sampler2D tex;\nvarying vec2 uv;\nvoid main()\n{\n  gl_FragColor = texture2D(tex, uv);\n}|"},
    {Version(3, 30),
     "#version 330\nlayout(location=0) in vec4 vertex;\nlayout(location=8) in vec2 texcoord;\nuniform Transform\n{\n"
     "  mat4 mvp;\n};\nout vec2 uv;\nvoid main()\n{\n  gl_Position = mvp*vertex;\n  uv = texcoord;\n}|",
     "#version 330\nuniform sampler2D tex;\nlayout(location=0) out vec4 frag_color;\nin vec2 uv;\n"
     "void main()\n{\n  frag_color = texture(tex, uv);\n}|"},
  };
  for (const Case &c : cases) {
    ShaderParser parser;
    Module *m = parser.parse(source, "w.glsl");
    std::vector<std::string> printed;
    // Stages go in source order so the fragment stage finds the vertex outputs; the reorderer and
    // the function resolver run again after the interface generator, before the converter.
    for (Stage &s : m->stages) {
      PC::apply<PC::DeclarationReorderer>(s);
      PC::apply<PC::FunctionResolver>(s);
      PC::apply<PC::VariableResolver>(s);
      PC::apply<PC::InterfaceGenerator>(s);
      PC::apply<PC::VariableResolver>(s);
      PC::apply<PC::DeclarationReorderer>(s);
      PC::apply<PC::FunctionResolver>(s);
      PC::apply<PC::LegacyConverter>(s, c.target);
    }
    // Precision removal and printing begin only once every stage has been converted.
    for (Stage &s : m->stages) {
      PC::apply<PC::PrecisionRemover>(s);
      printed.push_back(PC::apply<PC::Formatter>(s) + "|" + locations_of(s));
    }
    ASSERT_EQ(2u, printed.size());
    EXPECT_EQ(c.vertex, printed[0]) << version_of(c.target);
    EXPECT_EQ(c.fragment, printed[1]) << version_of(c.target);
  }
}

// Features that came after GLSL 1.10 or ES 1.00: stated where the target has
// them, refused with the feature and the version it needs where it hasn't.
TEST(LegacyConverterTest, LaterFeaturesRaiseTheVersionOrAreRefused) {
  struct Case {
    const char *name;
    const char *source;
    GLApi api;
    Version target;
    // The printed stage, or the refusal when error is set.
    const char *result;
    bool error;
  };
  // Each of these sources serves cases that differ only in API or target.
  const char *matrix = "#pragma KVT stage(vertex)\nuniform mat4 m;\nvoid main() { n = mat3(m); }";
  const char *initialised = "#pragma KVT stage(vertex)\nvoid main() { float x = 1; }";
  const char *integer_max = "#pragma KVT stage(vertex)\nuniform int i;\nvoid main() { x = float(max(i, 1)); }";
  const char *sampler1d = "#pragma KVT stage(fragment)\nuniform sampler1D t;\nvoid main() { c = texture(t, 0.5); }";
  // ES refusals name the ES version a feature needs, or desktop GLSL where ES has none. At ES
  // 1.00, sampler3D, shadow samplers and derivatives stay by enabling an extension printed after
  // the version line, and shadow2D becomes shadow2DEXT. At ES 3.00 derivatives need no extension.
  // Explicit conversions and comparisons of int with int pass at 1.10, but an int meeting a float
  // anywhere needs 1.20.
  const Case cases[] = {
    {"matrix from matrix at 1.20", matrix, OPENGL, Version(1, 20),
     "#version 120\nuniform mat4 m;\nvoid main()\n{\n  n = mat3(m);\n}", false},
    {"matrix from matrix at 1.10", matrix, OPENGL, Version(1, 10),
     "a matrix constructed from a matrix needs GLSL 1.20, the target is 1.10", true},
    {"matrix from matrix at ES 1.00", matrix, OPENGL_ES2, Version(1, 0),
     "a matrix constructed from a matrix needs GLSL ES 3.00, the target is ES 1.00", true},
    {"matrix from matrix at ES 3.00", matrix, OPENGL_ES2, Version(3, 0),
     "#version 300 es\nuniform mat4 m;\nvoid main()\n{\n  n = mat3(m);\n}", false},
    {"matrix from vectors", "#pragma KVT stage(vertex)\nuniform vec3 a;\nvoid main() { n = mat3(a, a, a); }", OPENGL,
     Version(1, 10), "uniform vec3 a;\nvoid main()\n{\n  n = mat3(a, a, a);\n}", false},
    {"initialiser at 1.20", initialised, OPENGL, Version(1, 20), "#version 120\nvoid main()\n{\n  float x = 1;\n}",
     false},
    {"initialiser at 1.10", initialised, OPENGL, Version(1, 10),
     "implicit conversion of int to float needs GLSL 1.20, the target is 1.10", true},
    {"initialiser at ES 3.20", initialised, OPENGL_ES2, Version(3, 20),
     "implicit conversion of int to float needs desktop GLSL 1.20, the target is ES 3.20", true},
    {"product", "#pragma KVT stage(vertex)\nuniform vec2 v;\nvoid main() { w = v*2; }", OPENGL, Version(1, 10),
     "implicit conversion of int to vec2 needs GLSL 1.20, the target is 1.10", true},
    {"assignment", "#pragma KVT stage(vertex)\nuniform int i;\nvoid main() { float f; f = i+1; }", OPENGL,
     Version(1, 10), "implicit conversion of int to float needs GLSL 1.20, the target is 1.10", true},
    {"argument", "#pragma KVT stage(vertex)\nfloat h(float x) { return x; }\nvoid main() { y = h(3); }", OPENGL,
     Version(1, 10), "implicit conversion of int to float needs GLSL 1.20, the target is 1.10", true},
    {"returned value", "#pragma KVT stage(vertex)\nfloat h() { return 3; }\nvoid main() { y = h(); }", OPENGL,
     Version(1, 10), "implicit conversion of int to float needs GLSL 1.20, the target is 1.10", true},
    {"builtin argument", "#pragma KVT stage(vertex)\nuniform float x;\nvoid main() { y = pow(x, 2); }", OPENGL,
     Version(1, 10), "implicit conversion of int arguments of pow to float needs GLSL 1.20, the target is 1.10",
     true},
    {"explicit conversions", "#pragma KVT stage(vertex)\nuniform int i;\nvoid main() { v = vec2(i, 1)*float(i); }",
     OPENGL, Version(1, 10), "uniform int i;\nvoid main()\n{\n  v = vec2(i, 1)*float(i);\n}", false},
    {"integer comparison", "#pragma KVT stage(vertex)\nuniform int i;\nvoid main() { b = i<3 && i+1>0; }", OPENGL,
     Version(1, 10), "uniform int i;\nvoid main()\n{\n  b = i<3&&i+1>0;\n}", false},
    {"mixed comparison", "#pragma KVT stage(vertex)\nuniform int i;\nvoid main() { b = i<3.0; }", OPENGL,
     Version(1, 10), "implicit conversion of int to float needs GLSL 1.20, the target is 1.10", true},
    {"integer max at 1.30", integer_max, OPENGL, Version(1, 30),
     "#version 130\nuniform int i;\nvoid main()\n{\n  x = float(max(i, 1));\n}", false},
    {"integer max at 1.20", integer_max, OPENGL, Version(1, 20), "integer max needs GLSL 1.30, the target is 1.20",
     true},
    {"integer max at ES 1.00", integer_max, OPENGL_ES2, Version(1, 0),
     "integer max needs GLSL ES 3.00, the target is ES 1.00", true},
    {"remainder", "#pragma KVT stage(vertex)\nuniform int i;\nvoid main() { j = i%2; }", OPENGL, Version(1, 20),
     "the operator % needs GLSL 1.30, the target is 1.20", true},
    {"flat", "#pragma KVT stage(vertex)\nflat out int j;\nvoid main() { j = 1; }", OPENGL, Version(1, 20),
     "flat interpolation needs GLSL 1.30, the target is 1.20", true},
    {"non-square matrix", "#pragma KVT stage(vertex)\nuniform mat2x3 m;\nvoid main() { }", OPENGL_ES2,
     Version(1, 0), "mat2x3 needs GLSL ES 3.00, the target is ES 1.00", true},
    {"non-square matrix at 1.10", "#pragma KVT stage(vertex)\nuniform mat2x3 m;\nvoid main() { }", OPENGL,
     Version(1, 10), "mat2x3 needs GLSL 1.20, the target is 1.10", true},
    {"sampler1D on desktop", sampler1d, OPENGL, Version(1, 10),
     "uniform sampler1D t;\nvoid main()\n{\n  c = texture1D(t, 0.5);\n}", false},
    {"sampler1D at ES 3.00", sampler1d, OPENGL_ES2, Version(3, 0),
     "sampler1D needs desktop GLSL 1.10, the target is ES 3.00", true},
    {"sampler1D at ES 1.00", sampler1d, OPENGL_ES2, Version(1, 0),
     "sampler1D needs desktop GLSL 1.10, the target is ES 1.00", true},
    {"sampler3D at ES 1.00",
     "#pragma KVT stage(fragment)\nuniform sampler3D t;\nvoid main() { c = texture(t, vec3(0.5)); }", OPENGL_ES2,
     Version(1, 0),
     "#version 100\n#extension GL_OES_texture_3D : enable\nuniform sampler3D t;\nvoid main()\n{\n"
     "  c = texture3D(t, vec3(0.5));\n}",
     false},
    {"shadow sampler at ES 1.00",
     "#pragma KVT stage(fragment)\nuniform sampler2DShadow t;\nvoid main() { c = texture(t, vec3(0.5)); }",
     OPENGL_ES2, Version(1, 0),
     "#version 100\n#extension GL_EXT_shadow_samplers : enable\nuniform sampler2DShadow t;\nvoid main()\n{\n"
     "  c = shadow2DEXT(t, vec3(0.5));\n}",
     false},
    {"array sampler at ES 1.00", "#pragma KVT stage(fragment)\nuniform sampler2DArray t;\nvoid main() { }",
     OPENGL_ES2, Version(1, 0), "sampler2DArray needs GLSL ES 3.00, the target is ES 1.00", true},
    {"derivatives at ES 1.00", "#pragma KVT stage(fragment)\nuniform float f;\nvoid main() { w = fwidth(f)+dFdx(f); }",
     OPENGL_ES2, Version(1, 0),
     "#version 100\n#extension GL_OES_standard_derivatives : enable\nuniform float f;\nvoid main()\n{\n"
     "  w = fwidth(f)+dFdx(f);\n}",
     false},
    {"derivatives at ES 3.00", "#pragma KVT stage(fragment)\nuniform float f;\nvoid main() { w = fwidth(f); }",
     OPENGL_ES2, Version(3, 0), "#version 300 es\nuniform float f;\nvoid main()\n{\n  w = fwidth(f);\n}", false},
    {"textureSize at ES 1.00",
     "#pragma KVT stage(fragment)\nuniform sampler2D t;\nvoid main() { v = vec2(textureSize(t, 0)); }", OPENGL_ES2,
     Version(1, 0), "textureSize needs GLSL ES 3.00, the target is ES 1.00", true},
    {"textureLod at ES 1.00",
     "#pragma KVT stage(fragment)\nuniform sampler2D t;\nvoid main() { v = textureLod(t, p, 0.0); }", OPENGL_ES2,
     Version(1, 0), "textureLod needs GLSL ES 3.00, the target is ES 1.00", true},
    {"geometry at ES 3.10", "#pragma KVT stage(geometry)\nvoid main() { }", OPENGL_ES2, Version(3, 10),
     "geometry shaders need GLSL ES 3.20, the target is ES 3.10", true},
  };
  for (const Case &c : cases) {
    try {
      std::string text = convert(c.source, c.target, c.api);
      // A case that expects an error fails here when conversion returned, with the printed text
      // shown.
      EXPECT_FALSE(c.error) << c.name << ": printed\n" << text;
      if (!c.error) {
        EXPECT_EQ(c.result, text) << c.name;
      }
    } catch (const std::runtime_error &e) {
      // A case that expects text fails here, with the message shown.
      EXPECT_TRUE(c.error) << c.name << ": " << e.what();
      EXPECT_EQ(c.result, std::string(e.what())) << c.name;
    }
  }
}

// From GLSL 4.10 (ES 3.10) an output and the input that reads it meet by
// location when either has one, so both carry it; below that neither does
// and they meet by name.
TEST(LegacyConverterTest, LocatedStageInterfacesMeet) {
  const char *source = "#pragma KVT stage(vertex)\n"
                       "layout(location=0) in vec4 vertex;\n"
                       "layout(location=2) out vec2 uv;\n"
                       "void main() { uv = vertex.xy; gl_Position = vertex; }\n"
                       "#pragma KVT stage(fragment)\n"
                       "layout(location=0) out vec4 color;\n"
                       "void main() { color = vec4(uv, 0.0, 1.0); }\n";
  struct Case {
    Version target;
    GLApi api;
    const char *output;
    const char *input;
  };
  const Case cases[] = {
    {Version(4, 50), OPENGL, "layout(location=2) out vec2 uv;", "layout(location=2) in vec2 uv;"},
    {Version(4, 10), OPENGL, "layout(location=2) out vec2 uv;", "layout(location=2) in vec2 uv;"},
    {Version(4, 0), OPENGL, "\nout vec2 uv;", "\nin vec2 uv;"},
    {Version(3, 10), OPENGL_ES2, "layout(location=2) out vec2 uv;", "layout(location=2) in vec2 uv;"},
    {Version(3, 0), OPENGL_ES2, "\nout vec2 uv;", "\nin vec2 uv;"},
  };
  for (const Case &c : cases) {
    std::string name = version_of(c.target) + (c.api == OPENGL_ES2 ? " ES" : "");
    // The full compiler runs every pass for the target and API, and get_stage_text then gives each
    // stage's printed text.
    PC compiler(c.target, c.api);
    compiler.compile(source, "<string>");
    std::vector<std::string> texts;
    for (const Stage &s : compiler.get_module()->stages)
      texts.push_back(PC::get_stage_text(const_cast<Stage &>(s)));
    ASSERT_EQ(2u, texts.size()) << name;
    // The leading newline in the expected text makes the declaration begin a line, so below 4.10
    // and ES 3.10 no layout may precede it.
    EXPECT_NE(std::string::npos, texts[0].find(c.output)) << name << "\n" << texts[0];
    EXPECT_NE(std::string::npos, texts[1].find(c.input)) << name << "\n" << texts[1];
  }
  // An input that names its own location gives it to an output without one.
  PC compiler(Version(4, 50));
  compiler.compile("#pragma KVT stage(vertex)\nlayout(location=0) in vec4 vertex;\nout float d;\n"
                   "void main() { d = vertex.z; gl_Position = vertex; }\n"
                   "#pragma KVT stage(fragment)\nlayout(location=3) in float d;\nlayout(location=0) out vec4 color;\n"
                   "void main() { color = vec4(d); }\n",
                   "<string>");
  const Stage &vertex = compiler.get_module()->stages.front();
  // Taking location 3 from the fragment input gives the vertex output a location too, so the
  // vertex stage states 410.
  EXPECT_NE(std::string::npos,
            PC::get_stage_text(const_cast<Stage &>(vertex)).find("#version 410\n"))
      << PC::get_stage_text(const_cast<Stage &>(vertex));
  EXPECT_NE(std::string::npos, PC::get_stage_text(const_cast<Stage &>(vertex)).find("layout(location=3) out float d;"))
      << PC::get_stage_text(const_cast<Stage &>(vertex));
}
