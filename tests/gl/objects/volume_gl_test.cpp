// Volume, array and cube textures under a real context, with direct state access and texture storage as the context has them.

#include "volume_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", ""}}));

} // namespace
