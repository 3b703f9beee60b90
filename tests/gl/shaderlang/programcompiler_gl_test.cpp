// Every program the compiler prints for real dialect programs, at every
// GLSL target, compiles and links on the context's GL with the bindings the
// compiler asks for, and GL's debug output reports no error.

#include "gl/shaderlang/programcompiler.h"

#include "../platform/glcontext_environment.h"
#include "shadersources.h"
// Last: GL/glx.h brings Xlib's macros.
#include "mesacheck.h"

#include <gtest/gtest.h>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment);

// The GLSL targets every program is printed for; geometry programs are skipped below 1.50.
const Version targets[] = {Version(1, 10), Version(1, 20), Version(1, 30), Version(1, 50), Version(3, 30)};

std::string name_of(const Version &v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

} // namespace

// Checks the checker first: an undeclared name must fail, an out vec2 read as an in vec3 must fail
// at link, and a bare vertex stage must pass.
TEST(ProgramCompilerGLTest, TheJudgeRejectsBrokenText) {
  KvtTest::watch_gl_debug_output();
  // Debug output is switched on again in each test, so each test works whichever one runs first.
  EXPECT_NE("", KvtTest::mesa_errors({{VERTEX, "void main() { undeclared = 1.0; }"}}));
  // Stages that compile alone but don't link together.
  EXPECT_NE("", KvtTest::mesa_errors({{VERTEX, "#version 130\nout vec2 a;\nvoid main() { a = vec2(0.0); "
                                               "gl_Position = vec4(0.0); }"},
                                      {FRAGMENT, "#version 130\nin vec3 a;\nout vec4 c;\nvoid main() { c = "
                                                 "vec4(a, 1.0); }"}}));
  EXPECT_EQ("", KvtTest::mesa_errors({{VERTEX, "void main() { gl_Position = vec4(0.0); }"}}));
}

TEST(ProgramCompilerGLTest, EveryProgramLinksOnGL) {
  KvtTest::watch_gl_debug_output();
  // Called before any dialect program is compiled.
  KvtTest::register_test_modules();
  for (const KvtTest::DialectProgram &p : KvtTest::dialect_programs()) {
    for (const Version &target : targets) {
      // Geometry programs are skipped below 1.50, where the other test expects compile to throw.
      if (p.geometry && target < Version(1, 50))
        continue;
      std::string context = std::string(p.name) + " at " + name_of(target);
      ProgramCompiler compiler(target);
      try {
        compiler.compile(p.source, "<string>");
      } catch (const std::exception &e) {
        ADD_FAILURE() << context << ": " << e.what();
        continue;
      }
      std::vector<KvtTest::GLSLStage> stages;
      std::map<std::string, unsigned> attributes, outputs;
      std::string texts;
      // The vertex stage's locations become attribute bindings and the fragment stage's become
      // output bindings, so GL links with the same slots the compiler chose.
      for (const Stage &s : compiler.get_module()->stages) {
        // get_stage_text takes a non-const stage, hence the cast on the module's const stage.
        std::string text = ProgramCompiler::get_stage_text(const_cast<Stage &>(s));
        stages.push_back({s.type, text});
        texts += std::string(get_stage_name(s.type)) + ":\n" + text + "\n";
        if (s.type == VERTEX)
          attributes = s.locations;
        else if (s.type == FRAGMENT)
          outputs = s.locations;
      }
      EXPECT_EQ("", KvtTest::mesa_errors(stages, attributes, outputs)) << context << "\n" << texts;
    }
  }
}

TEST(ProgramCompilerGLTest, BuiltinModulesLinkOnGL) {
  KvtTest::watch_gl_debug_output();
  for (const KvtTest::ModuleProgram &p : KvtTest::builtin_module_programs()) {
    for (const Version &target : targets) {
      std::string context = p.name + " at " + name_of(target);
      ProgramCompiler compiler(target);
      try {
        compiler.compile(p.source, "<string>");
      } catch (const std::runtime_error &e) {
        // A refusal whose message holds "needs GLSL" is an accepted result for a target that lacks
        // a feature; any other runtime_error fails.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("needs GLSL")) << context << ": " << e.what();
        continue;
      }
      std::vector<KvtTest::GLSLStage> stages;
      std::map<std::string, unsigned> attributes, outputs;
      std::string texts;
      bool every_main = true;
      for (const Stage &s : compiler.get_module()->stages) {
        std::string text = ProgramCompiler::get_stage_text(const_cast<Stage &>(s));
        every_main = every_main && text.find("void main()") != std::string::npos;
        stages.push_back({s.type, text});
        texts += std::string(get_stage_name(s.type)) + ":\n" + text + "\n";
        if (s.type == VERTEX)
          attributes = s.locations;
        else if (s.type == FRAGMENT)
          outputs = s.locations;
      }
      // A module that leaves a stage without main (a library for other
      // modules) is no program of its own.
      if (!every_main || stages.size() < 2)
        continue;
      EXPECT_EQ("", KvtTest::mesa_errors(stages, attributes, outputs)) << context << "\n" << texts;
    }
  }
}
