// Buffers and bufferables under a real context. Without direct state access: temporary binds and ranged mapping.

#include "buffer_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access"}}));

} // namespace

TEST(BufferRoad, TakenByThisProgram) {
  EXPECT_EQ(static_cast<bool>(Kvt::GL::ARB_direct_state_access), false);
  EXPECT_EQ(static_cast<bool>(Kvt::GL::ARB_map_buffer_range), true);
  EXPECT_TRUE(Kvt::GL::OES_mapbuffer);
}
