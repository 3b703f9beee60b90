// Every stage the compiler prints for real programs, at every GLSL target,
// passes Khronos' reference compiler.

#include "gl/shaderlang/programcompiler.h"

#include "glslcheck.h"
#include "shadersources.h"

#include <gtest/gtest.h>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

// Same targets as the GL test, with geometry programs handled separately below 1.50.
const Version targets[] = {Version(1, 10), Version(1, 20), Version(1, 30), Version(1, 50), Version(3, 30)};

std::string name_of(const Version &v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

} // namespace

TEST(ProgramCompilerGLSLTest, TheJudgeRejectsBrokenText) {
  // The judge must reject broken text and accept a plain "attribute" stage, so empty output means
  // the text really passed.
  EXPECT_NE("", KvtTest::glslang_errors(VERTEX, "void main() { undeclared = 1.0; }"));
  // Without a version line the text is desktop 1.10, which has no "in".
  EXPECT_NE("", KvtTest::glslang_errors(VERTEX, "in vec4 v;\nvoid main() { gl_Position = v; }"));
  EXPECT_EQ("", KvtTest::glslang_errors(VERTEX, "attribute vec4 v;\nvoid main() { gl_Position = v; }"));
}

TEST(ProgramCompilerGLSLTest, EveryStagePassesGlslang) {
  KvtTest::register_test_modules();
  for (const KvtTest::DialectProgram &p : KvtTest::dialect_programs()) {
    for (const Version &target : targets) {
      std::string context = std::string(p.name) + " at " + name_of(target);
      ProgramCompiler compiler(target);
      // A geometry program at a target below 1.50 must be refused with runtime_error rather than
      // printed.
      if (p.geometry && target < Version(1, 50)) {
        EXPECT_THROW(compiler.compile(p.source, "<string>"), std::runtime_error) << context;
        continue;
      }
      try {
        compiler.compile(p.source, "<string>");
      } catch (const std::exception &e) {
        ADD_FAILURE() << context << ": " << e.what();
        continue;
      }
      const Module *module = compiler.get_module();
      ASSERT_NE(nullptr, module);
      // Each program prints vertex and fragment stages, plus a geometry stage when it has one.
      EXPECT_EQ(p.geometry ? 3u : 2u, module->stages.size()) << context;
      for (const Stage &s : module->stages) {
        // Each stage is checked alone, with no linking and no bindings.
        std::string text = ProgramCompiler::get_stage_text(const_cast<Stage &>(s));
        EXPECT_EQ("", KvtTest::glslang_errors(s.type, text)) << context << ", " << get_stage_name(s.type)
                                                             << " stage:\n" << text;
      }
    }
  }
}

TEST(ProgramCompilerGLSLTest, BuiltinModulesPassGlslang) {
  for (const KvtTest::ModuleProgram &p : KvtTest::builtin_module_programs()) {
    for (const Version &target : targets) {
      std::string context = p.name + " at " + name_of(target);
      ProgramCompiler compiler(target);
      try {
        // Unlike the GL test, every stage is checked here, including library stages that have no
        // main.
        compiler.compile(p.source, "<string>");
      } catch (const std::runtime_error &e) {
        // Refused for a feature the target lacks; never at 3.30.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("needs GLSL")) << context << ": " << e.what();
        // A refusal is wrong at 3.30, where every builtin module must compile.
        EXPECT_LT(target, Version(3, 30)) << context;
        continue;
      }
      for (const Stage &s : compiler.get_module()->stages) {
        std::string text = ProgramCompiler::get_stage_text(const_cast<Stage &>(s));
        EXPECT_EQ("", KvtTest::glslang_errors(s.type, text)) << context << ", " << get_stage_name(s.type)
                                                             << " stage:\n" << text;
      }
    }
  }
}
