// Textures under a real context. Without direct state access, texture storage or swizzles: levels made one by one with glTexImage, luminance stored as GL's own luminance.

#include "texture_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access GL_ARB_texture_storage GL_ARB_texture_swizzle"}}));

} // namespace
