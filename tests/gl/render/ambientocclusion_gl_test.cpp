// Ambient occlusion in a context of GLSL 1.30 and later.

#include "../common/glenvironment.h"
#include "ambientocclusion_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

} // namespace
