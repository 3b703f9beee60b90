// Buffers and bufferables under a real context. Without direct state access or ranged mapping: temporary binds and whole-buffer mapping.

#include "buffer_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access GL_ARB_map_buffer_range"}}));

} // namespace

TEST(BufferRoad, TakenByThisProgram) {
  EXPECT_EQ(static_cast<bool>(Kvt::GL::ARB_direct_state_access), false);
  EXPECT_EQ(static_cast<bool>(Kvt::GL::ARB_map_buffer_range), false);
  EXPECT_TRUE(Kvt::GL::OES_mapbuffer);
}
