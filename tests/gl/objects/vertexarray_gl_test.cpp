// Vertex arrays under a real context: which GL arrays an apply enables and
// disables, where it points them, and which GL calls it makes to get there.
// Drawing is tested in vertexdraw_gl_test.cpp.

#include "gl/objects/buffer.h"
#include "gl/objects/vertexarray.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include "../common/glenvironment.h"
#include "vertex_gl_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Kvt::GL;
using KvtTest::enabled_arrays;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", ""}}));

// Every test leaves no array current and nothing enabled, and no GL error.
struct VertexArrays : ::testing::Test {
  void SetUp() override { KvtTest::hook_vertex_calls(); }
  void TearDown() override {
    VertexArray::unbind();
    Buffer::unbind_from(ARRAY_BUFFER);
    EXPECT_EQ(enabled_arrays(), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

// The first n floats of a buffer.
std::vector<float> buffer_floats(const Buffer &buffer, unsigned n) {
  static Require dsa(ARB_direct_state_access);
  std::vector<float> v(n);
  Kvt::GL::glGetNamedBufferSubData(buffer.get_id(), 0, static_cast<GLsizeiptr>(n * sizeof(float)), v.data());
  return v;
}

} // namespace

TEST_F(VertexArrays, LegacyArraysOfTheFormat) {
  VertexArray a((VERTEX3, COLOR4_UBYTE, TEXCOORD2, 2, ATTRIB4, 6));
  a.append();
  a.apply(true);
  EXPECT_EQ(VertexArray::current(), &a);
  EXPECT_EQ(enabled_arrays(), "V C T2 A6 ");
  // The texture-coordinate pointer went to client unit 2, and unit 0 is
  // selected again.
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), a.get_data());
  EXPECT_EQ(KvtTest::client_pointer(GL_COLOR_ARRAY_POINTER), a.get_data() + 3);
  EXPECT_EQ(Kvt::GL::get_i(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
  Kvt::GL::glClientActiveTexture(GL_TEXTURE2);
  EXPECT_EQ(KvtTest::client_pointer(GL_TEXTURE_COORD_ARRAY_POINTER), a.get_data() + 4);
  EXPECT_EQ(Kvt::GL::get_i(GL_TEXTURE_COORD_ARRAY_SIZE), 2);
  EXPECT_EQ(Kvt::GL::get_i(GL_TEXTURE_COORD_ARRAY_STRIDE), 40);
  Kvt::GL::glClientActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(Kvt::GL::get_i(GL_COLOR_ARRAY_TYPE), GL_UNSIGNED_BYTE);
  EXPECT_EQ(KvtTest::attribute_pointer(6), a.get_data() + 6);
  VertexArray::unbind();
  EXPECT_EQ(VertexArray::current(), nullptr);
}

TEST_F(VertexArrays, SwitchingTouchesOnlyDifferingSlots) {
  VertexArray a((VERTEX3, COLOR4_UBYTE, TEXCOORD2, 1, ATTRIB1, 5));
  VertexArray b((VERTEX2, NORMAL3, TEXCOORD3, 3, ATTRIB1, 5, ATTRIB1, 7));
  a.append();
  b.append();
  a.apply(true);
  EXPECT_EQ(enabled_arrays(), "V C T1 A5 ");
  // Arrays that both use are not enabled again: switched off behind the
  // engine's back, they stay off.
  ::glDisableClientState(GL_VERTEX_ARRAY);
  Kvt::GL::glDisableVertexAttribArray(5);
  b.apply(true);
  EXPECT_EQ(enabled_arrays(), "N T3 A7 ");
  // Pointers are set for every slot of the new array, shared ones included.
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), b.get_data());
  EXPECT_EQ(Kvt::GL::get_i(GL_VERTEX_ARRAY_SIZE), 2);
  EXPECT_EQ(KvtTest::attribute_pointer(5), b.get_data() + 8);
  ::glEnableClientState(GL_VERTEX_ARRAY);
  Kvt::GL::glEnableVertexAttribArray(5);
  EXPECT_EQ(Kvt::GL::get_i(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);

  // Generic mode after legacy: every client array of b goes off first.
  a.apply(false);
  EXPECT_EQ(enabled_arrays(), "A0 A3 A5 A9 ");
  b.apply(false);
  EXPECT_EQ(enabled_arrays(), "A0 A2 A5 A7 A11 ");
  a.apply(true);
  EXPECT_EQ(enabled_arrays(), "V C T1 A5 ");
}

TEST_F(VertexArrays, SameCleanArraySendsNothing) {
  Buffer buffer(ARRAY_BUFFER);
  VertexArray a((VERTEX3, NORMAL3));
  a.use_buffer(&buffer);
  a.append()[0] = 5;
  a.apply(true);
  EXPECT_FALSE(a.is_dirty());
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), nullptr) << "offset 0 in the buffer";
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
  // Changed behind the engine's back: a second apply sends nothing, so the
  // change stays.
  ::glDisableClientState(GL_NORMAL_ARRAY);
  ::glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void *>(4));
  a.apply(true);
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), reinterpret_cast<const void *>(4));
  EXPECT_EQ(enabled_arrays(), "V ");
  // Once changed, it uploads, but neither points nor enables anew: the
  // vertices stay where they were.
  a.modify(0)[0] = 6;
  a.apply(true);
  EXPECT_FALSE(a.is_dirty());
  EXPECT_EQ(buffer_floats(buffer, 1), std::vector<float>{6});
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), reinterpret_cast<const void *>(4));
  EXPECT_EQ(enabled_arrays(), "V ");
  ::glEnableClientState(GL_NORMAL_ARRAY);

  // Client memory is read at each draw: it is pointed at again only when
  // its data has moved.
  VertexArray c(VERTEX2);
  c.append();
  c.apply(true);
  ::glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void *>(4));
  c.modify(0)[0] = 1;
  c.apply(true);
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), reinterpret_cast<const void *>(4));
  const float *before = c.get_data();
  while (c.get_data() == before)
    c.append();
  c.apply(true);
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), c.get_data());
}

TEST_F(VertexArrays, UploadingApartFromPointing) {
  Buffer buffer(ARRAY_BUFFER);
  VertexArray a((VERTEX3, NORMAL3));
  a.use_buffer(&buffer);
  a.append();
  a.apply(true);
  auto upload_async = [&a] {
    std::unique_ptr<Bufferable::AsyncUpdater> updater(a.create_async_updater());
    ASSERT_TRUE(updater);
    updater->upload_data();
  };
  // Vertices uploaded by an updater need no GL call at the next apply, and
  // an upload by the apply itself none of the array calls.
  a.modify(0)[0] = 7;
  upload_async();
  EXPECT_FALSE(a.is_dirty());
  {
    KvtTest::Recording recording;
    a.apply(true);
  }
  EXPECT_EQ(KvtTest::call_summary(), "");
  a.modify(0)[1] = 8;
  {
    KvtTest::Recording recording;
    a.apply(true);
  }
  const std::string calls = KvtTest::call_summary();
  EXPECT_EQ(calls.find("Pointer"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("ClientState"), std::string::npos) << calls;
  EXPECT_EQ(buffer_floats(buffer, 2), (std::vector<float>{7, 8}));
  // A new format whose vertices an updater uploaded is still set up by the
  // next apply; so is a new place in the buffer.
  a.reset((VERTEX2, COLOR4_FLOAT));
  a.append();
  upload_async();
  EXPECT_FALSE(a.is_dirty());
  a.apply(true);
  EXPECT_EQ(enabled_arrays(), "V C ");
  EXPECT_EQ(KvtTest::client_pointer(GL_COLOR_ARRAY_POINTER), reinterpret_cast<const void *>(8));
  VertexArray first(VERTEX2);
  first.use_buffer(&buffer);
  first.append();
  a.use_buffer(&buffer, &first);
  upload_async();
  a.apply(true);
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), reinterpret_cast<const void *>(8));
  EXPECT_EQ(KvtTest::client_pointer(GL_COLOR_ARRAY_POINTER), reinterpret_cast<const void *>(16));
}

TEST_F(VertexArrays, DestroyingTheCurrentArrayDisablesIt) {
  {
    VertexArray a((VERTEX3, TEXCOORD2, 3, ATTRIB2, 9));
    a.append();
    a.apply(true);
    EXPECT_EQ(enabled_arrays(), "V T3 A9 ");
  }
  EXPECT_EQ(VertexArray::current(), nullptr);
  EXPECT_EQ(enabled_arrays(), "");
  {
    VertexArray a((VERTEX3, COLOR4_FLOAT));
    a.append();
    a.apply(false);
    EXPECT_EQ(enabled_arrays(), "A0 A3 ");
  }
  EXPECT_EQ(enabled_arrays(), "");
}

TEST_F(VertexArrays, Refusals) {
  VertexArray empty((VertexFormat()));
  EXPECT_THROW(empty.apply(true), invalid_operation);
  EXPECT_EQ(VertexArray::current(), nullptr);
}

TEST_F(VertexArrays, CallsOfSwitching) {
  VertexArray a((VERTEX3, COLOR4_UBYTE, TEXCOORD2, 2));
  VertexArray b((VERTEX3, NORMAL3));
  a.append();
  b.append();
  {
    KvtTest::Recording recording;
    a.apply(true);
  }
  EXPECT_EQ(KvtTest::call_summary(), "glVertexPointer 3 5126 24\n"
                                     "glEnableClientState 32884\n"
                                     "glColorPointer 4 5121 24\n"
                                     "glEnableClientState 32886\n"
                                     "glClientActiveTexture 33986\n"
                                     "glTexCoordPointer 2 5126 24\n"
                                     "glEnableClientState 32888\n"
                                     "glClientActiveTexture 33984\n");
  // Only what differs is switched; a slot that only a used is disabled
  // without a pointer, on its own client unit.
  {
    KvtTest::Recording recording;
    b.apply(true);
  }
  EXPECT_EQ(KvtTest::call_summary(), "glVertexPointer 3 5126 24\n"
                                     "glNormalPointer 5126 24\n"
                                     "glEnableClientState 32885\n"
                                     "glDisableClientState 32886\n"
                                     "glClientActiveTexture 33986\n"
                                     "glDisableClientState 32888\n"
                                     "glClientActiveTexture 33984\n");
  // Generic after legacy: every client array of b off, then a from nothing.
  {
    KvtTest::Recording recording;
    a.apply(false);
  }
  EXPECT_EQ(KvtTest::call_summary(), "glDisableClientState 32884\n"
                                     "glDisableClientState 32885\n"
                                     "glVertexAttribPointer 0 3 5126 0 24\n"
                                     "glEnableVertexAttribArray 0\n"
                                     "glVertexAttribPointer 3 4 5121 1 24\n"
                                     "glEnableVertexAttribArray 3\n"
                                     "glVertexAttribPointer 10 2 5126 0 24\n"
                                     "glEnableVertexAttribArray 10\n");
  {
    KvtTest::Recording recording;
    VertexArray::unbind();
    VertexArray::unbind();
  }
  EXPECT_EQ(KvtTest::call_summary(), "glDisableVertexAttribArray 0\n"
                                     "glDisableVertexAttribArray 3\n"
                                     "glDisableVertexAttribArray 10\n");
}

TEST_F(VertexArrays, CallsOfACleanArrayInABuffer) {
  Buffer buffer(ARRAY_BUFFER);
  VertexArray a((VERTEX2, ATTRIB4, 1));
  a.use_buffer(&buffer);
  a.append();
  {
    KvtTest::Recording recording;
    a.apply(true);
  }
  const std::string id = std::to_string(buffer.get_id());
  const std::string calls = KvtTest::call_summary();
  EXPECT_EQ(calls.substr(0, calls.find('\n')), "glBindBuffer 34962 " + id) << calls;
  EXPECT_NE(calls.find("glVertexPointer 2 5126 24\nglEnableClientState 32884\n"
                       "glVertexAttribPointer 1 4 5126 0 24\nglEnableVertexAttribArray 1\n"
                       "glBindBuffer 34962 0\n"),
            std::string::npos)
      << calls;
  {
    KvtTest::Recording recording;
    a.apply(true);
  }
  EXPECT_EQ(KvtTest::call_summary(), "");
  // A client-memory array unbinds a buffer left on the target first.
  VertexArray c(VERTEX2);
  c.append();
  buffer.bind_to(ARRAY_BUFFER);
  {
    KvtTest::Recording recording;
    c.apply(true);
  }
  EXPECT_EQ(KvtTest::call_summary(), "glBindBuffer 34962 0\n"
                                     "glVertexPointer 2 5126 8\n"
                                     "glDisableVertexAttribArray 1\n");
}

TEST_F(VertexArrays, ResettingTheCurrentArray) {
  // GL keeps the arrays of the old format until the next apply, which must
  // switch from those, also for an array whose data was uploaded.
  Buffer buffer(ARRAY_BUFFER);
  VertexArray a((VERTEX3, NORMAL3, TEXCOORD2, 1));
  a.use_buffer(&buffer);
  a.append();
  a.apply(true);
  EXPECT_EQ(enabled_arrays(), "V N T1 ");
  a.reset((VERTEX2, COLOR4_FLOAT));
  a.append();
  a.apply(true);
  EXPECT_EQ(enabled_arrays(), "V C ");
  VertexArray b((VERTEX3, ATTRIB4, 3));
  b.append();
  a = b;
  a.apply(true);
  EXPECT_EQ(enabled_arrays(), "V A3 ");
  a.reset(NORMAL3);
  a.clear();
  a.apply(true);
  EXPECT_EQ(enabled_arrays(), "N ");
}
