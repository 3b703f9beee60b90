// The standard shaders through the renderer in a context of GLSL 1.30 and
// later: uniforms and uniform blocks written by the material, the lighting
// and the clipping.

#include "../common/glenvironment.h"
#include "standardshader_render.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

} // namespace
