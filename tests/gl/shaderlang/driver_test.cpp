// The compiler driver: modules and imports, stage merging, the pass loop and
// its errors, for a target given without a GL context.

#include "gl/resources/resources.h"
#include "gl/shaderlang/programcompiler.h"
#include "io/memory.h"

#include "treedump.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

// Stage texts of a compilation at 3.30, "vertex: ...|fragment: ...".
std::string compile_texts(const std::string &source, const Version &target = Version(3, 30)) {
  ProgramCompiler compiler(target);
  compiler.compile(source, "main.glsl");
  std::string out;
  for (const Stage &s : compiler.get_module()->stages)
    out += (out.empty() ? "" : "|") + std::string(get_stage_name(s.type)) + ": " +
           ProgramCompiler::get_stage_text(const_cast<Stage &>(s));
  return out;
}

std::string error_of(const std::string &source) {
  try {
    compile_texts(source);
  } catch (const std::exception &e) {
    return e.what();
  }
  return "no error";
}

void add_module(const char *name, const char *text) { Resources::get_builtins().add_object(name, text); }

} // namespace

TEST(DriverTest, ImportsAreAppendedOnceAndFirst) {
  // a imports itself and b; b imports a. Each lands once, the imported
  // module's statements before the importer's.
  add_module("drv_a.glsl", "import drv_a;\nimport drv_b;\n#pragma KVT stage(vertex)\nuniform float from_a;\n");
  add_module("drv_b.glsl", "import drv_a;\n#pragma KVT stage(vertex)\nuniform float from_b;\n");
  ProgramCompiler compiler(Version(3, 30));
  compiler.compile("import drv_a;\nimport drv_b;\n#pragma KVT stage(vertex)\nuniform float own;\n"
                   "void main() { gl_Position = vec4(own+from_a+from_b); }\n",
                   "main.glsl");
  const Module *m = compiler.get_module();
  ASSERT_EQ(1u, m->stages.size());
  EXPECT_EQ("uniform float from_b;\nuniform float from_a;\nuniform float own;\n"
            "void main()\n{\n  gl_Position = vec4(own+from_a+from_b);\n}",
            ProgramCompiler::get_stage_text(const_cast<Stage &>(m->stages.front())));
}

TEST(DriverTest, ImportsThroughACollection) {
  // A collection's own sources are asked for imports; the built-in source
  // is its first source.
  add_module("drv_c.glsl", "float c() { return 2.0; }\n");
  Resources resources;
  const char source[] = "import drv_c;\n#pragma KVT stage(vertex)\nvoid main() { gl_Position = vec4(c()); }\n";
  IO::Memory io(source, sizeof(source) - 1);
  ProgramCompiler compiler(Version(1, 20));
  compiler.compile(io, &resources, "stream.glsl");
  // The call of a function without parameters that returns at once is inlined.
  EXPECT_EQ("void main()\n{\n  gl_Position = vec4(2.0);\n}",
            ProgramCompiler::get_stage_text(const_cast<Stage &>(compiler.get_module()->stages.front())));
}

TEST(DriverTest, StagesAreMergedInPipelineOrder) {
  // The fragment stage comes from the module, the vertex stage from the
  // source that imports it; both end up in order with linked stages.
  add_module("drv_frag.glsl", "#pragma KVT stage(fragment)\nout vec4 color;\nvoid main() { color = vec4(v); }\n");
  ProgramCompiler compiler(Version(1, 30));
  compiler.compile("import drv_frag;\n#pragma KVT stage(vertex)\nvoid main() { out float v = 1.0; }\n", "m.glsl");
  const Module *m = compiler.get_module();
  ASSERT_EQ(2u, m->stages.size());
  EXPECT_EQ(VERTEX, m->stages.front().type);
  EXPECT_EQ(FRAGMENT, m->stages.back().type);
  EXPECT_EQ(nullptr, m->stages.front().previous);
  EXPECT_EQ(&m->stages.front(), m->stages.back().previous);
  EXPECT_EQ("#version 130\nout float v;\nvoid main()\n{\n  v = 1.0;\n}",
            ProgramCompiler::get_stage_text(const_cast<Stage &>(m->stages.front())));
  EXPECT_EQ("#version 130\nout vec4 color;\nin float v;\nvoid main()\n{\n  color = vec4(v);\n}",
            ProgramCompiler::get_stage_text(const_cast<Stage &>(m->stages.back())));
}

TEST(DriverTest, WithoutStagesNothingIsMade) {
  ProgramCompiler compiler(Version(3, 30));
  compiler.compile("float f() { return 1.0; }\n", "m.glsl");
  ASSERT_NE(nullptr, compiler.get_module());
  EXPECT_TRUE(compiler.get_module()->stages.empty());
}

TEST(DriverTest, Texts) {
  struct Case {
    const char *name;
    const char *source;
    const char *texts;
  };
  const Case cases[] = {
    // Later declarations override earlier ones; the switch folds away.
    {"override", "const bool fog = false;\n#pragma KVT stage(fragment)\nconst bool fog = true;\nout vec4 c;\n"
                 "void main() { if(fog) c = vec4(1.0); else c = vec4(0.0); }\n",
     "fragment: #version 130\nout vec4 c;\nvoid main()\n{\n  c = vec4(1.0);\n}"},
    // Functions only reached through removed code go, in later sweeps.
    {"sweeps", "#pragma KVT stage(fragment)\nout vec4 c;\nfloat a(float x) { return x; }\n"
               "float b(float x) { return a(x); }\nconst bool on = false;\n"
               "void main() { c = vec4(0.0); if(on) c = vec4(b(1.0)); }\n",
     "fragment: #version 130\nout vec4 c;\nvoid main()\n{\n  c = vec4(0.0);\n}"},
    // A call that the argument count doesn't settle keeps every overload.
    {"unsettled overloads", "#pragma KVT stage(fragment)\nout vec4 c;\nfloat f(float x) { return x; }\n"
                            "float f(vec2 x) { return x.x; }\nfloat f(vec3 x) { return x.x; }\n"
                            "void main() { c = vec4(f(1.0)); }\n",
     "fragment: #version 130\nout vec4 c;\nfloat f(float x)\n{\n  return x;\n}\nfloat f(vec2 x)\n{\n  return x.x;\n}\n"
     "float f(vec3 x)\n{\n  return x.x;\n}\nvoid main()\n{\n  c = vec4(f(1.0));\n}"},
    // Shared functions reach a stage through calls, at any depth; the others
    // never show.
    {"shared reach", "float a() { return 2.0; }\nfloat b(float x) { return x*a(); }\nfloat c(float x) { return x; }\n"
                     "#pragma KVT stage(fragment)\nout vec4 o;\nuniform float u;\nvoid main() { o = vec4(b(u)); }\n",
     "fragment: #version 130\nout vec4 o;\nuniform float u;\nfloat b(float x)\n{\n  return x*2.0;\n}\n"
     "void main()\n{\n  o = vec4(b(u));\n}"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.texts, compile_texts(c.source)) << c.name;
}

TEST(DriverTest, Errors) {
  add_module("drv_bad.glsl", "float f() {\n  return 1.0\n}\n");
  add_module("drv_imports_missing.glsl", "import drv_nowhere;\n");
  struct Case {
    const char *source;
    const char *error;
  };
  const Case cases[] = {
    {"#pragma KVT stage(vertex)\nvoid main() {\n  x = ;\n}\n", "main.glsl:3: Syntax error at ';': expected an expression"},
    {"import drv_missing;\n", "module drv_missing not found"},
    {"import drv_imports_missing;\n", "module drv_nowhere not found"},
    // Errors in an imported module name that module.
    {"import drv_bad;\n", "drv_bad.glsl:3: Syntax error at '}': expected an operator"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.error, error_of(c.source)) << c.source;
}

TEST(DriverTest, SelfCallLinkedToAnotherFunctionKeepsIt) {
  // The first main calls main, which links to the second definition of
  // the signature; removing that one would leave the call linked to freed
  // memory. Whatever is printed, nothing may be touched after it is freed.
  ProgramCompiler compiler(Version(3, 30));
  compiler.compile("#pragma KVT stage(vertex)\nfloat main(){for(i;3;main())1;}void main(){}", "fuzz.glsl");
  ASSERT_EQ(1u, compiler.get_module()->stages.size());
  ProgramCompiler::get_stage_text(const_cast<Stage &>(compiler.get_module()->stages.front()));
}
