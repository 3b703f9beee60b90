// An asynchronous buffer update whose unmap reports the contents lost leaves
// every block of the buffer to be uploaded again. GL can't be made to lose a
// mapping, so the recorder makes the unmap say so.

#include "gl/objects/buffer.h"
#include "gl/objects/bufferable.h"
#include "gl/platform/extensions.h"

#include "../common/glenvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;

struct Block : Bufferable {
  std::vector<unsigned char> bytes;
  Block(unsigned size, unsigned char fill) : bytes(size, fill) {}
  unsigned get_data_size() const override { return bytes.size(); }
  const void *get_data_pointer() const override { return bytes.data(); }
  void change(unsigned char fill) {
    bytes.assign(bytes.size(), fill);
    dirty = true;
  }
};

TEST(BufferLost, LostMappingLeavesEveryBlockDirty) {
  bool dsa = static_cast<bool>(ARB_direct_state_access);
  ASSERT_TRUE(dsa ? KVT_GL_HOOK(ARB_direct_state_access, glUnmapNamedBuffer)
                  : KVT_GL_HOOK(OES_mapbuffer, glUnmapBuffer));
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  Buffer buffer(ARRAY_BUFFER);
  Block a(8, 1), b(8, 2), c(8, 3);
  a.use_buffer(&buffer);
  b.use_buffer(&buffer, &a);
  c.use_buffer(&buffer, &b);
  a.refresh();
  b.refresh();
  c.refresh();
  ASSERT_FALSE(a.is_dirty() || b.is_dirty() || c.is_dirty());

  // Only b changed; the update writes it, then GL reports the mapping lost.
  b.change(9);
  rec.override_result(dsa ? "glUnmapNamedBuffer" : "glUnmapBuffer", GL_FALSE);
  {
    std::unique_ptr<Bufferable::AsyncUpdater> updater(b.create_async_updater());
    ASSERT_NE(updater, nullptr);
    updater->upload_data();
  }
  EXPECT_TRUE(a.is_dirty());
  EXPECT_TRUE(b.is_dirty());
  EXPECT_TRUE(c.is_dirty());

  // A mapping that holds leaves the other blocks clean.
  a.refresh();
  c.refresh();
  b.change(10);
  {
    std::unique_ptr<Bufferable::AsyncUpdater> updater(b.create_async_updater());
    ASSERT_NE(updater, nullptr);
    updater->upload_data();
  }
  EXPECT_FALSE(a.is_dirty());
  EXPECT_FALSE(c.is_dirty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
