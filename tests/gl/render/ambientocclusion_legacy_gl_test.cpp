// Ambient occlusion in a context whose GLSL is 1.20: the smoothing pass
// takes the size of a texel from its data, since legacy GLSL can't ask a
// texture for its size.

#include "gl/platform/version.h"

#include "../common/glenvironment.h"
#include "ambientocclusion_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(
    new KvtTest::CheckedGLEnvironment(KvtTest::GLContextEnvironment::Settings{{"KVTGL_FORCE_GLSL_VERSION", "1.20"}}));

TEST(AmbientOcclusionLegacy, DrawsWithLegacyGLSL) {
  const Kvt::GL::Version v = Kvt::GL::get_glsl_version();
  EXPECT_EQ(v.major * 100 + v.minor, 120);
}

} // namespace
