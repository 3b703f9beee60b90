// Vertex arrays under a real context: which GL arrays an apply enables and
// disables, and where it points them. Drawing is tested in
// vertexdraw_gl_test.cpp.

#include "gl/objects/buffer.h"
#include "gl/objects/vertexarray.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include "../platform/glcontext_environment.h"
#include "vertex_gl_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Kvt::GL;
using KvtTest::enabled_arrays;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", ""}}));

// Every test leaves no array current and nothing enabled, and no GL error.
struct VertexArrays : ::testing::Test {
  void TearDown() override {
    VertexArray::unbind();
    Buffer::unbind_from(ARRAY_BUFFER);
    EXPECT_EQ(enabled_arrays(), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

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
  // Once changed, it uploads and points again, but enables nothing anew.
  a.modify(0)[0] = 6;
  a.apply(true);
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), nullptr);
  EXPECT_EQ(enabled_arrays(), "V ");
  ::glEnableClientState(GL_NORMAL_ARRAY);

  // Client memory is never uploaded, so it is pointed at every time: its
  // data may have moved.
  VertexArray c(VERTEX2);
  c.append();
  c.apply(true);
  ::glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void *>(4));
  c.apply(true);
  EXPECT_EQ(KvtTest::client_pointer(GL_VERTEX_ARRAY_POINTER), c.get_data());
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
