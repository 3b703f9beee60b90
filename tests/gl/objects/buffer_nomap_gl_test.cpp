// Buffers on a context that can't map them: data still goes in, mapping is
// refused.

#include "buffer_cases.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS",
                                             "GL_ARB_direct_state_access GL_ARB_map_buffer_range GL_OES_mapbuffer"}}));

} // namespace

namespace buffer_cases {

// The environment disables all three mapping extensions; this assert stops the test if the context
// still reports whole-buffer mapping.
TEST_F(Buffers, MappingIsRefused) {
  ASSERT_FALSE(Kvt::GL::OES_mapbuffer);
  Buffer buffer(ARRAY_BUFFER);
  const unsigned char bytes[4] = {1, 2, 3, 4};
  // Uploading through data() needs no mapping, so the bytes still reach the buffer and read back
  // unchanged.
  buffer.data(4, bytes);
  EXPECT_EQ(contents(buffer), std::vector<unsigned char>(bytes, bytes + 4));
  // Mapping must throw invalid_operation on this context.
  expect_throw<invalid_operation>([&] { buffer.map(WRITE_ONLY); }, "Buffer::map", "map");
  // Unmapping with nothing mapped still reports success.
  EXPECT_TRUE(buffer.unmap());
  Block a(4, 9);
  a.use_buffer(&buffer);
  // Creating an asynchronous updater maps the buffer, so it throws too; the delete frees an
  // updater if one were returned.
  expect_throw<invalid_operation>([&] { delete a.create_async_updater(); }, "Buffer::map", "updater");
  // A plain refresh still uploads the block's four 9s without mapping.
  a.refresh();
  EXPECT_EQ(contents(buffer), std::vector<unsigned char>(4, 9));
}

} // namespace buffer_cases
