// The standard shaders through the renderer as legacy GLSL (1.20): they read
// GL's built-in lights, material, fog and matrices, which the renderer's
// fixed-function path sets, and clip through gl_ClipVertex.

#include "../common/glenvironment.h"
#include "standardshader_render.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(
    new KvtTest::CheckedGLEnvironment(KvtTest::GLContextEnvironment::Settings{{"KVTGL_FORCE_GLSL_VERSION", "1.20"}}));

TEST(StandardShaderRenderLegacy, BuildsLegacyPrograms) {
  EXPECT_TRUE(Kvt::GL::ProgramBuilder::StandardFeatures().legacy);
}

} // namespace
