/*
 * Shared buffer tests, compiled into several programs whose contexts reach buffers in different
 * ways; each program sets up its context before it includes them. The helpers read GL state
 * through entry points fetched from glXGetProcAddressARB, so they go around the engine's records,
 * and they put back any binding they borrow so that those records stay true. Block is a test
 * Bufferable whose size, fill and alignment each test chooses, and which counts its offset
 * changes. The Buffers fixture unbinds every buffer target after each test and fails the test if a
 * GL error is left pending.
 */
#ifndef KVT_TESTS_GL_OBJECTS_BUFFER_CASES_H
#define KVT_TESTS_GL_OBJECTS_BUFFER_CASES_H
// The buffer tests, run by several programs whose contexts take different
// roads: direct state access, temporary binds with ranged mapping, and
// temporary binds with whole-buffer mapping. Each program sets its
// environment before including this.

#include "gl/objects/buffer.h"
#include "gl/objects/bufferable.h"
#include "gl/objects/bufferrange.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"

#include "../platform/glcontext_environment.h"
#include "tests/common/messageof.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace buffer_cases {

using namespace Kvt::GL;

template <typename F>
F proc(const char *name) {
  // Callers that keep the result in a static look it up only once per call site.
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// What GL holds for a target, asked behind the engine's back.
GLuint gl_binding(GLenum query) {
  GLint id = 0;
  // GL reports the id as GLint; the return converts it to GLuint for comparison with get_id().
  glGetIntegerv(query, &id);
  return id;
}

// The buffer's contents read through GL alone. The temporary binding goes
// back to what GL had, so the engine's records stay true.
std::vector<unsigned char> contents(const Buffer &buffer) {
  static auto get_sub_data = proc<PFNGLGETBUFFERSUBDATAPROC>("glGetBufferSubData");
  static auto bind = proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  // COPY_READ is not one of the engine's BufferTypes (see TargetsOutsideTheTypesAreRefused), so
  // borrowing it can't change any record the engine keeps.
  GLuint before = gl_binding(GL_COPY_READ_BUFFER_BINDING);
  bind(GL_COPY_READ_BUFFER, buffer.get_id());
  // Sized from the engine's record of the buffer size, so a wrong record shows up as a wrong
  // length.
  std::vector<unsigned char> bytes(buffer.get_size());
  get_sub_data(GL_COPY_READ_BUFFER, 0, bytes.size(), bytes.data());
  bind(GL_COPY_READ_BUFFER, before);
  return bytes;
}

// Binds without telling the engine, to make GL and the engine's record differ.
void raw_bind(GLenum target, GLuint id) {
  static auto bind = proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  bind(target, id);
}

// Whether the context of this program can map buffers at all.
bool can_map() { return ARB_map_buffer_range || ARB_direct_state_access || OES_mapbuffer; }

using KvtTest::expect_throw;

// A block of bytes whose size and alignment the test chooses.
struct Block : Bufferable {
  // The data that the layout places; offset_changed and resize act on it.
  std::vector<unsigned char> bytes;
  unsigned align = 1;
  int moves = 0;

  Block(unsigned size, unsigned char fill, unsigned a = 1) : bytes(size, fill), align(a) {}
  Block(const Block &) = default;
  Block &operator=(const Block &) = default;
  unsigned get_data_size() const override { return bytes.size(); }
  const void *get_data_pointer() const override { return bytes.data(); }
  unsigned get_alignment() const override { return align; }
  // Counts how often the layout moved this block, so tests can tell a real move from a no-op.
  void offset_changed() override { ++moves; }

  // Marks the block dirty and then re-runs the layout, so the blocks after it move if its new size
  // crosses an alignment step.
  void resize(unsigned size, unsigned char fill) {
    bytes.assign(size, fill);
    dirty = true;
    update_offset();
  }
  // Clears dirty, so a test can see whether a later step marks the block again.
  void clean() { dirty = false; }
};

// Every buffer test leaves the targets unbound, as it found them.
struct Buffers : ::testing::Test {
  void TearDown() override {
    for (BufferType t : {ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER, PIXEL_PACK_BUFFER, PIXEL_UNPACK_BUFFER, UNIFORM_BUFFER})
      Buffer::unbind_from(t);
    // Any error left by the test or by the unbinds fails the test here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

TEST_F(Buffers, DataAndSubDataReadBack) {
  for (BufferType type : {ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER, PIXEL_PACK_BUFFER, PIXEL_UNPACK_BUFFER, UNIFORM_BUFFER}) {
    std::string context = "type " + std::to_string(type);
    Buffer buffer(type);
    EXPECT_NE(buffer.get_id(), 0u) << context;
    EXPECT_EQ(buffer.get_size(), 0u) << context;
    const unsigned char first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    buffer.data(8, first);
    EXPECT_EQ(buffer.get_size(), 8u) << context;
    const unsigned char middle[3] = {30, 40, 50};
    // Offset 2, length 3 replaces bytes 2 to 4 only.
    buffer.sub_data(2, 3, middle);
    EXPECT_EQ(contents(buffer), (std::vector<unsigned char>{1, 2, 30, 40, 50, 6, 7, 8})) << context;
    // Undefined contents, but the new size.
    buffer.set_usage(DYNAMIC_DRAW);
    buffer.data(20, nullptr);
    EXPECT_EQ(buffer.get_size(), 20u) << context;
    GLint usage = 0;
    auto get_parameter = proc<PFNGLGETBUFFERPARAMETERIVPROC>("glGetBufferParameteriv");
    GLuint before = gl_binding(GL_COPY_READ_BUFFER_BINDING);
    raw_bind(GL_COPY_READ_BUFFER, buffer.get_id());
    get_parameter(GL_COPY_READ_BUFFER, GL_BUFFER_USAGE, &usage);
    raw_bind(GL_COPY_READ_BUFFER, before);
    EXPECT_EQ(usage, GL_DYNAMIC_DRAW) << context;
    // data and sub_data bound the buffer only for the call.
    EXPECT_EQ(Buffer::current(type), nullptr) << context << ": a temporary binding was left behind";
  }
}

TEST_F(Buffers, MappedWritesAndReads) {
  if (!can_map())
    GTEST_SKIP() << "this context can't map buffers";
  Buffer buffer(ARRAY_BUFFER);
  buffer.data(16, nullptr);
  // Each map mode is tried in turn, and each must be unmapped before the next.
  auto *out = static_cast<unsigned char *>(buffer.map(WRITE_ONLY));
  ASSERT_NE(out, nullptr);
  for (unsigned i = 0; i < 16; ++i)
    out[i] = static_cast<unsigned char>(100 + i);
  EXPECT_TRUE(buffer.unmap());
  std::vector<unsigned char> want;
  for (unsigned i = 0; i < 16; ++i)
    want.push_back(static_cast<unsigned char>(100 + i));
  EXPECT_EQ(contents(buffer), want);

  const auto *in = static_cast<const unsigned char *>(buffer.map(READ_ONLY));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(in, in + 16), want);
  EXPECT_TRUE(buffer.unmap());

  auto *both = static_cast<unsigned char *>(buffer.map(READ_WRITE));
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both[15], 115);
  both[15] = 7;
  EXPECT_TRUE(buffer.unmap());
  EXPECT_EQ(contents(buffer)[15], 7);
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
}

TEST_F(Buffers, BindingSkipsRedundantCalls) {
  Buffer a(ARRAY_BUFFER), b(ARRAY_BUFFER);
  a.bind_to(ARRAY_BUFFER);
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), &a);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), a.get_id());
  // Changed behind the engine's back: a second bind of the same buffer makes
  // no call, so GL keeps what it was given.
  raw_bind(GL_ARRAY_BUFFER, 0);
  // The record already names a, so no call is made, and GL keeps the 0 set behind the engine's
  // back.
  a.bind_to(ARRAY_BUFFER);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), 0u);
  b.bind_to(ARRAY_BUFFER);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), b.get_id());
  Buffer::unbind_from(ARRAY_BUFFER);
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), 0u);
  raw_bind(GL_ARRAY_BUFFER, b.get_id());
  Buffer::unbind_from(ARRAY_BUFFER);
  // An empty record makes unbind_from skip the call, so GL still holds b.
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), b.get_id()) << "an empty record made a call";
  raw_bind(GL_ARRAY_BUFFER, 0);

  // A buffer bound to a target of another type.
  a.bind_to(PIXEL_UNPACK_BUFFER);
  EXPECT_EQ(Buffer::current(PIXEL_UNPACK_BUFFER), &a);
  EXPECT_EQ(gl_binding(GL_PIXEL_UNPACK_BUFFER_BINDING), a.get_id());

  // set_current returns whether the record changed: true the first time, false for the same buffer
  // again.
  EXPECT_TRUE(Buffer::set_current(ARRAY_BUFFER, &b));
  EXPECT_FALSE(Buffer::set_current(ARRAY_BUFFER, &b));
  EXPECT_EQ(Buffer::binding(ARRAY_BUFFER), &b);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), 0u) << "set_current made a call";
  // binding() gives the record itself, so assigning clears it without a GL call; that matches GL,
  // which holds 0 here.
  Buffer::binding(ARRAY_BUFFER) = nullptr;
}

TEST_F(Buffers, TemporaryBindingsPutBackWhatWasBound) {
  Buffer a(ARRAY_BUFFER), b(ARRAY_BUFFER);
  a.bind_to(ARRAY_BUFFER);
  const unsigned char bytes[4] = {9, 8, 7, 6};
  b.data(4, bytes);
  // One byte from bytes[0] is written at offset 1, so the contents become {9,9,7,6}.
  b.sub_data(1, 1, bytes);
  if (can_map()) {
    ASSERT_NE(b.map(READ_ONLY), nullptr);
    b.unmap();
  }
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), &a);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), a.get_id());
  EXPECT_EQ(contents(b), (std::vector<unsigned char>{9, 9, 7, 6}));
  // The bound buffer itself stays bound.
  a.data(4, bytes);
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), &a);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), a.get_id());
}

TEST_F(Buffers, ScopeGuards) {
  Buffer a(ARRAY_BUFFER), b(ARRAY_BUFFER);
  {
    BindRestore<Buffer> guard(a, ARRAY_BUFFER);
    EXPECT_EQ(Buffer::current(ARRAY_BUFFER), &a);
  }
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr) << "nothing was bound before";
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), 0u);
  a.bind_to(ARRAY_BUFFER);
  {
    // A guard made for the buffer already current does nothing at its end, so the unbind done
    // inside it stands.
    BindRestore<Buffer> guard(a, ARRAY_BUFFER);
    Buffer::unbind_from(ARRAY_BUFFER);
  }
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr) << "a guard on the current buffer restored something";
  a.bind_to(ARRAY_BUFFER);
  try {
    // The guard restores a even when the scope is left by an exception.
    BindRestore<Buffer> guard(&b, ARRAY_BUFFER);
    EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), b.get_id());
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), &a);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), a.get_id());
  {
    // A null guard unbinds for its scope and puts a back afterwards.
    BindRestore<Buffer> guard(nullptr, ARRAY_BUFFER);
    EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), 0u);
  }
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), a.get_id());

  try {
    // ScopedBind unbinds at its end, including on an exception.
    ScopedBind<Buffer> guard(b, PIXEL_UNPACK_BUFFER);
    EXPECT_EQ(Buffer::current(PIXEL_UNPACK_BUFFER), &b);
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(Buffer::current(PIXEL_UNPACK_BUFFER), nullptr);
  {
    // A null ScopedBind is unarmed: it binds nothing and doesn't unbind at its end.
    ScopedBind<Buffer> guard(nullptr, ARRAY_BUFFER);
    EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
    a.bind_to(ARRAY_BUFFER);
  }
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), &a) << "an unarmed guard unbound at its end";
}

TEST_F(Buffers, TargetsOutsideTheTypesAreRefused) {
  Buffer a(ARRAY_BUFFER);
  // Zero, a texture-buffer target and the copy-read target all fall outside BufferType; each call
  // below goes through Buffer::binding and throws invalid_argument.
  const BufferType bad[] = {BufferType(0), BufferType(GL_TEXTURE_BUFFER), BufferType(GL_COPY_READ_BUFFER)};
  for (BufferType t : bad) {
    std::string context = "target " + std::to_string(t);
    expect_throw<std::invalid_argument>([&] { a.bind_to(t); }, "Buffer::binding", context);
    expect_throw<std::invalid_argument>([&] { Buffer::current(t); }, "Buffer::binding", context);
    expect_throw<std::invalid_argument>([&] { Buffer::unbind_from(t); }, "Buffer::binding", context);
    expect_throw<std::invalid_argument>([&] { Buffer::set_current(t, &a); }, "Buffer::binding", context);
  }
}

TEST_F(Buffers, DestroyedBufferLeavesItsTargets) {
  auto a = std::make_unique<Buffer>(ARRAY_BUFFER);
  Buffer other(ARRAY_BUFFER);
  a->bind_to(ARRAY_BUFFER);
  a->bind_to(PIXEL_PACK_BUFFER);
  other.bind_to(PIXEL_UNPACK_BUFFER);
  // Destruction clears every record that held a, and GL's binding, and leaves other's record in
  // place.
  a.reset();
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
  EXPECT_EQ(Buffer::current(PIXEL_PACK_BUFFER), nullptr);
  EXPECT_EQ(Buffer::current(PIXEL_UNPACK_BUFFER), &other);
  EXPECT_EQ(gl_binding(GL_ARRAY_BUFFER_BINDING), 0u);
}

TEST_F(Buffers, ElementArrayOfABoundVertexArrayObject) {
  Buffer own(ELEMENT_ARRAY_BUFFER), other(ELEMENT_ARRAY_BUFFER);
  other.bind_to(ELEMENT_ARRAY_BUFFER);
  // While a vertex array object is bound, current() reports its element buffer, and binding()
  // keeps the record from outside it.
  Buffer::vertex_array_bound(&own);
  EXPECT_EQ(Buffer::current(ELEMENT_ARRAY_BUFFER), &own);
  EXPECT_NO_THROW(own.bind_to(ELEMENT_ARRAY_BUFFER));
  EXPECT_EQ(Buffer::binding(ELEMENT_ARRAY_BUFFER), &other) << "the record outside the object changed";
  // Binding a different element buffer or unbinding would change the object's state, so both throw
  // invalid_operation.
  expect_throw<invalid_operation>([&] { other.bind_to(ELEMENT_ARRAY_BUFFER); }, "Buffer::bind_to(ELEMENT_ARRAY_BUFFER)",
                                  "other buffer");
  expect_throw<invalid_operation>([&] { Buffer::unbind_from(ELEMENT_ARRAY_BUFFER); },
                                  "Buffer::unbind_from(ELEMENT_ARRAY_BUFFER)", "unbind");
  // Other targets don't care.
  EXPECT_NO_THROW(own.bind_to(ARRAY_BUFFER));
  Buffer::vertex_array_unbound();
  EXPECT_EQ(Buffer::current(ELEMENT_ARRAY_BUFFER), &other);
}

// A buffer recorded outside a bound vertex array object and deleted meanwhile
// doesn't stay attached where client-memory indices would read from it.
TEST_F(Buffers, ElementArrayDeletedWhileAVertexArrayObjectIsBound) {
  static auto gen_vao = proc<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  static auto bind_vao = proc<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  static auto delete_vao = proc<PFNGLDELETEVERTEXARRAYSPROC>("glDeleteVertexArrays");
  Buffer own(ELEMENT_ARRAY_BUFFER);
  auto outside = std::make_unique<Buffer>(ELEMENT_ARRAY_BUFFER);
  outside->bind_to(ELEMENT_ARRAY_BUFFER);
  GLuint vao = 0;
  gen_vao(1, &vao);
  bind_vao(vao);
  // Gives GL's bound object the same element buffer that the engine is told about next.
  raw_bind(GL_ELEMENT_ARRAY_BUFFER, own.get_id());
  Buffer::vertex_array_bound(&own);
  // Deleting the outside buffer clears the outside record while own stays current.
  outside.reset();
  EXPECT_EQ(Buffer::binding(ELEMENT_ARRAY_BUFFER), nullptr);
  EXPECT_EQ(Buffer::current(ELEMENT_ARRAY_BUFFER), &own);
  EXPECT_EQ(gl_binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), own.get_id());
  bind_vao(0);
  Buffer::vertex_array_unbound();
  // After the object is unbound, GL and the engine both show no element buffer instead of the
  // deleted one's name.
  EXPECT_EQ(gl_binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0u);
  EXPECT_EQ(Buffer::current(ELEMENT_ARRAY_BUFFER), nullptr);
  delete_vao(1, &vao);
}

TEST_F(Buffers, RangesLieWithinTheirBuffer) {
  Buffer buffer(UNIFORM_BUFFER);
  buffer.data(32, nullptr);
  struct Case {
    unsigned offset, size;
    bool ok;
  } cases[] = {{16, 16, true}, {16, 17, false}, {0, 32, true}, {32, 0, true}, {33, 0, false},
               {0, 33, false}, {1, 0xFFFFFFFFu, false}, {0xFFFFFFF0u, 0x20, false}};
  for (const Case &c : cases) {
    std::string context = std::to_string(c.offset) + "+" + std::to_string(c.size);
    if (c.ok) {
      BufferRange range(buffer, c.offset, c.size);
      EXPECT_EQ(range.get_offset(), c.offset) << context;
      EXPECT_EQ(range.get_size(), c.size) << context;
      std::unique_ptr<BufferRange> created(buffer.create_range(c.offset, c.size));
      EXPECT_EQ(&created->get_buffer(), &buffer) << context;
    } else {
      expect_throw<std::out_of_range>([&] { BufferRange(buffer, c.offset, c.size); }, "BufferRange::BufferRange",
                                      context);
      expect_throw<std::out_of_range>([&] { delete buffer.create_range(c.offset, c.size); },
                                      "BufferRange::BufferRange", context + " created");
    }
  }
}

TEST_F(Buffers, RangesBindToUniformPoints) {
  static auto get_indexed = proc<PFNGLGETINTEGERI_VPROC>("glGetIntegeri_v");
  auto indexed = [](GLenum what, unsigned index) {
    GLint value = 0;
    get_indexed(what, index, &value);
    return value;
  };
  static auto bind_base = proc<PFNGLBINDBUFFERBASEPROC>("glBindBufferBase");
  unsigned align = BufferRange::get_uniform_buffer_alignment();
  ASSERT_GE(align, 1u);
  ASSERT_GE(BufferRange::get_n_uniform_buffer_bindings(), 8u);

  Buffer buffer(UNIFORM_BUFFER);
  // Two alignment units long, so a range starting at align is aligned and has room for 16 bytes.
  buffer.data(2 * align, nullptr);
  {
    BufferRange range(buffer, align, 16);
    const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    range.data(bytes);
    std::vector<unsigned char> all = contents(buffer);
    EXPECT_EQ(std::vector<unsigned char>(all.begin() + align, all.begin() + align + 16),
              std::vector<unsigned char>(bytes, bytes + 16));

    // Binding to an indexed point also records the buffer on the generic UNIFORM_BUFFER target, as
    // glBindBufferRange does in GL.
    range.bind_to(UNIFORM_BUFFER, 3);
    EXPECT_EQ(BufferRange::binding(UNIFORM_BUFFER, 3), &range);
    EXPECT_EQ(Buffer::current(UNIFORM_BUFFER), &buffer);
    EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_BINDING, 3), static_cast<GLint>(buffer.get_id()));
    EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_START, 3), static_cast<GLint>(align));
    EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_SIZE, 3), 16);
    bind_base(GL_UNIFORM_BUFFER, 3, 0);
    // The record already holds the range at point 3, so no call is made and GL keeps the 0 set by
    // bind_base.
    range.bind_to(UNIFORM_BUFFER, 3);
    EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_BINDING, 3), 0) << "a second bind made a call";
    range.bind_to(UNIFORM_BUFFER, 5);
    EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_BINDING, 5), static_cast<GLint>(buffer.get_id()));

    // Unbinding point 5 also clears the generic record.
    BufferRange::unbind_from(UNIFORM_BUFFER, 5);
    EXPECT_EQ(BufferRange::binding(UNIFORM_BUFFER, 5), nullptr);
    EXPECT_EQ(Buffer::current(UNIFORM_BUFFER), nullptr);
    EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_BINDING, 5), 0);
    // An empty point makes no call.
    bind_base(GL_UNIFORM_BUFFER, 6, buffer.get_id());
    BufferRange::unbind_from(UNIFORM_BUFFER, 6);
    EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_BINDING, 6), static_cast<GLint>(buffer.get_id()));
    bind_base(GL_UNIFORM_BUFFER, 6, 0);

    unsigned count = BufferRange::get_n_uniform_buffer_bindings();
    // Points run from 0 to count-1; count itself throws out_of_range.
    expect_throw<std::out_of_range>([&] { range.bind_to(UNIFORM_BUFFER, count); }, "BufferRange::binding", "past the end");
    expect_throw<std::out_of_range>([&] { BufferRange::unbind_from(UNIFORM_BUFFER, count); }, "BufferRange::binding",
                                    "unbind past the end");
    expect_throw<std::invalid_argument>([&] { range.bind_to(ARRAY_BUFFER, 0); }, "BufferRange::binding", "array target");
    expect_throw<std::invalid_argument>([&] { BufferRange::binding(BufferType(0), 0); }, "BufferRange::binding",
                                        "no target");
    EXPECT_NO_THROW(BufferRange::binding(UNIFORM_BUFFER, count - 1));
  }
  // The destroyed range left the point it still held.
  EXPECT_EQ(BufferRange::binding(UNIFORM_BUFFER, 3), nullptr);
  EXPECT_EQ(indexed(GL_UNIFORM_BUFFER_BINDING, 3), 0);
}

TEST_F(Buffers, BlocksAreLaidOutBackToBackAtTheirAlignment) {
  Buffer buffer(ARRAY_BUFFER);
  // a fills bytes 0 to 9 and b, aligned to 4, starts at 12.
  Block a(10, 0xA), b(6, 0xB, 4);
  a.use_buffer(&buffer);
  b.use_buffer(&buffer, &a);
  EXPECT_EQ(a.get_offset(), 0u);
  EXPECT_EQ(b.get_offset(), 12u);
  EXPECT_TRUE(a.is_dirty());
  EXPECT_TRUE(b.is_dirty());
  EXPECT_EQ(a.get_next(), &b);
  EXPECT_EQ(b.get_prev(), &a);
  b.clean();
  int moves = b.moves;
  // a grows to 13, so b moves to 16, the next multiple of 4. It is marked dirty and offset_changed
  // runs once.
  a.resize(13, 0xA);
  EXPECT_EQ(b.get_offset(), 16u);
  EXPECT_TRUE(b.is_dirty());
  EXPECT_EQ(b.moves, moves + 1);
  // A block whose offset stays is left alone.
  b.clean();
  // 14 still rounds up to 16, so b is neither moved nor marked dirty.
  a.resize(14, 0xA);
  EXPECT_EQ(b.get_offset(), 16u);
  EXPECT_FALSE(b.is_dirty());

  // Inserted in the middle: takes the gap after its prev and pushes the next up.
  Block c(3, 0xC);
  // c (align 1) goes right after a at 14 and ends at 17, so b moves to 20.
  c.use_buffer(&buffer, &a);
  EXPECT_EQ(c.get_offset(), 14u);
  EXPECT_EQ(b.get_offset(), 20u);
  EXPECT_EQ(a.get_next(), &c);
  EXPECT_EQ(c.get_next(), &b);
  EXPECT_EQ(b.get_prev(), &c);
  EXPECT_TRUE(b.is_dirty());
  EXPECT_EQ(buffer.get_size(), 0u) << "the layout touched the buffer";

  // Moved into no buffer: the chain closes up behind it.
  c.use_buffer(nullptr);
  EXPECT_EQ(c.get_buffer(), nullptr);
  EXPECT_EQ(a.get_next(), &b);
  EXPECT_EQ(b.get_prev(), &a);
  EXPECT_EQ(b.get_offset(), 16u);
}

TEST_F(Buffers, CopiedBlocksBelongToNoBuffer) {
  Buffer buffer(ARRAY_BUFFER);
  Block a(4, 1), b(4, 2, 8);
  a.use_buffer(&buffer);
  // b, aligned to 8, lands at 8 after a's 4 bytes.
  b.use_buffer(&buffer, &a);
  {
    Block copy(b);
    EXPECT_EQ(copy.get_buffer(), nullptr);
    EXPECT_EQ(copy.get_prev(), nullptr);
    EXPECT_EQ(copy.get_next(), nullptr);
    EXPECT_EQ(copy.get_offset(), 0u);
    EXPECT_EQ(copy.bytes, b.bytes);
    std::vector<Block> blocks(3, a);
    blocks.push_back(copy);
    for (const Block &blk : blocks)
      EXPECT_EQ(blk.get_buffer(), nullptr);
  }
  // The copies went without touching the chain.
  EXPECT_EQ(a.get_next(), &b);
  EXPECT_EQ(b.get_prev(), &a);
  EXPECT_EQ(b.get_offset(), 8u);

  // Assigned data: the block keeps its place and is dirty.
  b.clean();
  // Assignment copies only the data; the block keeps its buffer and neighbours and is marked
  // dirty.
  b = Block(2, 7);
  EXPECT_EQ(b.get_buffer(), &buffer);
  EXPECT_EQ(b.get_prev(), &a);
  EXPECT_TRUE(b.is_dirty());
  EXPECT_EQ(b.bytes, std::vector<unsigned char>(2, 7));
}

TEST_F(Buffers, LinkingIsRefusedAcrossBuffersAndOntoItself) {
  Buffer one(ARRAY_BUFFER), two(ARRAY_BUFFER);
  Block a(4, 1), b(4, 2), c(4, 3);
  a.use_buffer(&one);
  b.use_buffer(&two);
  c.use_buffer(&one, &a);
  // Both refusals leave the chains as they were.
  expect_throw<std::invalid_argument>([&] { b.use_buffer(&two, &a); }, "Bufferable::use_buffer", "another buffer");
  EXPECT_EQ(b.get_buffer(), &two);
  EXPECT_EQ(a.get_next(), &c);
  expect_throw<std::invalid_argument>([&] { c.use_buffer(&one, &c); }, "Bufferable::use_buffer", "itself");
  EXPECT_EQ(a.get_next(), &c);
  EXPECT_EQ(c.get_prev(), &a);
  EXPECT_EQ(c.get_next(), nullptr);
}

TEST_F(Buffers, DestroyedFirstBlockMovesTheRestUp) {
  Buffer buffer(ARRAY_BUFFER);
  auto a = std::make_unique<Block>(8, 1);
  Block b(4, 2);
  a->use_buffer(&buffer);
  b.use_buffer(&buffer, a.get());
  a->refresh();
  b.refresh();
  EXPECT_EQ(buffer.get_size(), 12u);
  EXPECT_FALSE(b.is_dirty());
  // b moves up to 0 and is marked dirty, but the buffer keeps its 12 bytes.
  a.reset();
  EXPECT_EQ(b.get_offset(), 0u);
  EXPECT_TRUE(b.is_dirty());
  EXPECT_EQ(b.get_prev(), nullptr);
  EXPECT_EQ(buffer.get_size(), 12u) << "the buffer shrank";
  b.refresh();
  std::vector<unsigned char> bytes = contents(buffer);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), std::vector<unsigned char>(4, 2));
}

TEST_F(Buffers, RefreshGrowsTheBufferAndKeepsCleanBlocks) {
  Buffer buffer(ARRAY_BUFFER);
  Block a(10, 0xA), b(6, 0xB, 4), c(5, 0xC);
  a.use_buffer(&buffer);
  b.use_buffer(&buffer, &a);
  c.use_buffer(&buffer, &b);
  // One refresh sizes the store for the whole chain, 10 + 2 gap + 6 + 5 = 23, but uploads only a,
  // so b stays dirty.
  a.refresh();
  // Exactly the end of the chain: 10, gap to 12, 6, then 5.
  EXPECT_EQ(buffer.get_size(), 23u);
  EXPECT_FALSE(a.is_dirty());
  EXPECT_TRUE(b.is_dirty());
  b.refresh();
  c.refresh();
  std::vector<unsigned char> want(23, 0);
  std::fill(want.begin(), want.begin() + 10, 0xA);
  std::fill(want.begin() + 12, want.begin() + 18, 0xB);
  std::fill(want.begin() + 18, want.end(), 0xC);
  std::vector<unsigned char> got = contents(buffer);
  got[10] = got[11] = 0; // the alignment gap holds nothing in particular
  EXPECT_EQ(got, want);

  // The last block grows past the buffer while the first is dirty: the
  // buffer is made again at the new end, the clean middle block is uploaded
  // again, and the dirty first block waits for its own refresh.
  a.bytes.assign(10, 0x1A);
  Block *dirty_one = &a;
  a.resize(10, 0x1A);
  // c grows to 9, so the end moves from 23 to 27 and the store is made again. Refreshing c
  // re-uploads clean b, while dirty a waits for its own refresh.
  c.resize(9, 0x1C);
  c.refresh();
  EXPECT_EQ(buffer.get_size(), 27u);
  EXPECT_TRUE(dirty_one->is_dirty());
  EXPECT_FALSE(c.is_dirty());
  got = contents(buffer);
  EXPECT_EQ(std::vector<unsigned char>(got.begin() + 12, got.begin() + 18), std::vector<unsigned char>(6, 0xB));
  EXPECT_EQ(std::vector<unsigned char>(got.begin() + 18, got.end()), std::vector<unsigned char>(9, 0x1C));
  a.refresh();
  got = contents(buffer);
  EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + 10), std::vector<unsigned char>(10, 0x1A));
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
}

// The usage GL holds for the buffer, asked as contents() asks.
GLenum gl_usage(const Buffer &buffer) {
  static auto get_parameter = proc<PFNGLGETBUFFERPARAMETERIVPROC>("glGetBufferParameteriv");
  GLuint before = gl_binding(GL_COPY_READ_BUFFER_BINDING);
  raw_bind(GL_COPY_READ_BUFFER, buffer.get_id());
  GLint usage = 0;
  get_parameter(GL_COPY_READ_BUFFER, GL_BUFFER_USAGE, &usage);
  raw_bind(GL_COPY_READ_BUFFER, before);
  return static_cast<GLenum>(usage);
}

// A block uploaded again holds data that changes: the static store is made
// anew as dynamic once, every block's contents kept, and later changes go
// into it. A buffer given another usage keeps it.
TEST_F(Buffers, BlocksUploadedAgainMakeTheStoreDynamic) {
  Buffer buffer(ARRAY_BUFFER);
  Block a(8, 0x11), b(8, 0x22);
  a.use_buffer(&buffer);
  b.use_buffer(&buffer, &a);
  a.refresh();
  b.refresh();
  EXPECT_EQ(buffer.get_usage(), STATIC_DRAW);
  EXPECT_EQ(gl_usage(buffer), static_cast<GLenum>(GL_STATIC_DRAW));
  // Each refresh after the first upload must leave the store dynamic and keep b's bytes after a's.
  for (unsigned char v = 0x30; v < 0x36; ++v) {
    a.resize(8, v);
    a.refresh();
    EXPECT_EQ(buffer.get_usage(), DYNAMIC_DRAW) << int(v);
    EXPECT_EQ(gl_usage(buffer), static_cast<GLenum>(GL_DYNAMIC_DRAW)) << int(v);
    std::vector<unsigned char> want(8, v);
    want.insert(want.end(), 8, 0x22);
    EXPECT_EQ(contents(buffer), want) << int(v);
  }
  // A block moved into a new buffer starts over.
  Buffer other(ARRAY_BUFFER);
  b.use_buffer(&other);
  b.refresh();
  EXPECT_EQ(other.get_usage(), STATIC_DRAW);

  Buffer stream(ARRAY_BUFFER);
  // An explicitly chosen usage is never switched to dynamic.
  stream.set_usage(STREAM_DRAW);
  Block c(4, 1);
  c.use_buffer(&stream);
  c.refresh();
  c.resize(4, 2);
  c.refresh();
  EXPECT_EQ(stream.get_usage(), STREAM_DRAW);
  EXPECT_EQ(contents(stream), std::vector<unsigned char>(4, 2));
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
}

TEST_F(Buffers, AsynchronousUpdatesWriteThroughAMapping) {
  if (!can_map())
    GTEST_SKIP() << "this context can't map buffers";
  Buffer buffer(ARRAY_BUFFER);
  Block a(8, 0x11), b(8, 0x22, 16);
  a.use_buffer(&buffer);
  b.use_buffer(&buffer, &a);
  {
    // Creating the updater grows the store to 24: a's 8 bytes, then b at 16 for its alignment.
    std::unique_ptr<Bufferable::AsyncUpdater> updater(a.create_async_updater());
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(buffer.get_size(), 24u);
    updater->upload_data();
    // One updater writes every dirty block of the buffer, so b is clean afterwards.
    EXPECT_FALSE(b.is_dirty());
  }
  std::vector<unsigned char> got = contents(buffer);
  EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + 8), std::vector<unsigned char>(8, 0x11));
  EXPECT_EQ(std::vector<unsigned char>(got.begin() + 16, got.end()), std::vector<unsigned char>(8, 0x22));

  // Clean blocks have nothing to update.
  EXPECT_EQ(b.create_async_updater(), nullptr);
  a.clean();
  EXPECT_EQ(a.create_async_updater(), nullptr);

  // Without growth only the dirty blocks are written.
  b.bytes.assign(8, 0x33);
  b.resize(8, 0x33);
  // Not marked dirty, so the updater for b leaves a's old bytes in the buffer.
  a.bytes.assign(8, 0x44); // changed but not marked: stays as it was in the buffer
  {
    std::unique_ptr<Bufferable::AsyncUpdater> updater(b.create_async_updater());
    ASSERT_NE(updater, nullptr);
    updater->upload_data();
  }
  got = contents(buffer);
  EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + 8), std::vector<unsigned char>(8, 0x11));
  EXPECT_EQ(std::vector<unsigned char>(got.begin() + 16, got.end()), std::vector<unsigned char>(8, 0x33));
  EXPECT_EQ(Buffer::current(ARRAY_BUFFER), nullptr);
}

TEST_F(Buffers, BlocksInNoBufferHaveNothingToUpload) {
  Block a(4, 1);
  // With no buffer, refresh has nothing to write and no updater is made.
  a.use_buffer(nullptr);
  EXPECT_TRUE(a.is_dirty());
  EXPECT_NO_THROW(a.refresh());
  EXPECT_EQ(a.create_async_updater(), nullptr);
}

} // namespace buffer_cases

#endif
