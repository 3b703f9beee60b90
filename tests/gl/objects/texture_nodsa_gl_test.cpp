// Textures under a real context. Without direct state access: uploads and parameters through unit 0 and the units that hold a texture.

#include "texture_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access"}}));

} // namespace
