// Buffers and bufferables under a real context. Direct state access and ranged mapping, as the context has them.

#include "buffer_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", ""}}));

} // namespace

TEST(BufferRoad, TakenByThisProgram) {
  EXPECT_EQ(static_cast<bool>(Kvt::GL::ARB_direct_state_access), true);
  EXPECT_EQ(static_cast<bool>(Kvt::GL::ARB_map_buffer_range), true);
  EXPECT_TRUE(Kvt::GL::OES_mapbuffer);
}
