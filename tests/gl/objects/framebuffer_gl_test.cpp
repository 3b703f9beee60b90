// Framebuffers, renderbuffers and render targets under a real context, with direct state access.

#include "framebuffer_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", ""}}));

} // namespace
