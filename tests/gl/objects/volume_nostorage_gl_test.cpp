// Volume, array and cube textures without direct state access or texture storage: levels and faces made one by one with glTexImage.

#include "volume_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access GL_ARB_texture_storage"}}));

} // namespace
