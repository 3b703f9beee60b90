// Framebuffers, renderbuffers and render targets without direct state access or texture storage: attached levels and cube faces allocated one by one.

#include "framebuffer_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access GL_ARB_texture_storage"}}));

} // namespace
