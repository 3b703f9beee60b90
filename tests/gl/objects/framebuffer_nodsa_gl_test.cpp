// Framebuffers, renderbuffers and render targets without direct state access: attachments wait for binds, blits bind both sides.

#include "framebuffer_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access"}}));

} // namespace
