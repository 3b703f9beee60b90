// The hex dump through the glyph quads it lays out.

#include "demo/hexdump.h"

#include "datafile/collection.h"
#include "gl/objects/buffer.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extensions.h"
#include "gl/platform/tag.h"
#include "gl/render/font.h"
#include "gl/render/renderer.h"

#include "../gl/common/glenvironment.h"
#include "../gl/common/glrecorder.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

// A font whose glyphs of the hexadecimal digits are unit squares, each
// naming its character in its first texture coordinate.
Kvt::GL::Font *digit_font(const Kvt::GL::Texture2D &texture) {
  auto *font = new Kvt::GL::Font;
  for (unsigned code : std::string("0123456789ABCDEFabcdef")) {
    Kvt::GL::Font::Glyph g;
    g.code = code;
    g.x1 = float(code);
    g.x2 = float(code) + 0.5f;
    g.y1 = 0;
    g.y2 = 1;
    g.w = 1;
    g.h = 1;
    g.advance = 1;
    font->add_glyph(g);
  }
  font->set_texture(texture);
  return font;
}

struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    Kvt::GL::Texture2D *texture = DemoTest::image(2, 2);
    c.add("atlas.tex2d", texture);
    c.add("zeroes-distfield.font", digit_font(*texture));
    c.add("hexdump.glsl", DemoTest::fill_program("vec4(1.0, 1.0, 1.0, 1.0)"));
  }
};

struct Quad {
  char code;
  float x0, y0, x1, y1;
};

// The glyph quads of the mesh in order: their character and extent.
std::vector<Quad> quads_of(const Kvt::GL::Mesh &mesh) {
  std::vector<Quad> quads;
  const float *v = mesh.get_vertices().get_data();
  const unsigned n = mesh.get_n_vertices();
  EXPECT_EQ(n % 4, 0u);
  for (unsigned q = 0; q + 3 < n; q += 4) {
    Quad quad{char(v[q * 4]), 1e9f, 1e9f, -1e9f, -1e9f};
    for (unsigned k = q; k < q + 4; ++k) {
      // texcoord s, t, then position x, y.
      quad.code = char(std::min<float>(quad.code, v[k * 4]));
      quad.x0 = std::min(quad.x0, v[k * 4 + 2]);
      quad.y0 = std::min(quad.y0, v[k * 4 + 3]);
      quad.x1 = std::max(quad.x1, v[k * 4 + 2]);
      quad.y1 = std::max(quad.y1, v[k * 4 + 3]);
    }
    quads.push_back(quad);
  }
  return quads;
}

TEST(HexDumpGL, OneByteEveryEighthOfABeat) {
  Items items;
  std::vector<unsigned char> bytes(512);
  for (unsigned i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i * 37 + 0x3F);
  HexDump dump(items.c);
  dump.set_data(bytes.data());
  dump.start(10.0f, 40.0f);

  struct Step {
    float beat;
    unsigned count;
  } steps[] = {{10.0f, 0}, {11.0f, 8}, {11.05f, 8}, {11.125f, 9}, {10.5f, 9}, {11.2f, 9},
               {11.25f, 10}, {13.0f, 24}, {14.0f, 32}};
  for (const Step &s : steps) {
    dump.tick(s.beat, 0.1f);
    EXPECT_EQ(dump.get_count(), s.count) << "beat " << s.beat;
    EXPECT_EQ(dump.get_mesh().get_n_vertices(), s.count * 2 * 4) << "beat " << s.beat;
  }

  // Started again later, it goes on from what it shows.
  dump.start(30.0f, 4.0f);
  dump.tick(30.25f, 0.25f);
  EXPECT_EQ(dump.get_count(), 34u);
  // In steps of half an eighth, nothing is lost.
  for (int i = 1; i <= 48; ++i)
    dump.tick(30.25f + i * 0.0625f, 0.0625f);
  EXPECT_EQ(dump.get_count(), 34u + 24u);

  const std::vector<Quad> quads = quads_of(dump.get_mesh());
  ASSERT_EQ(quads.size(), 2u * dump.get_count());
  const char *digits = "0123456789ABCDEF";
  for (unsigned i = 0; i < dump.get_count(); ++i) {
    const Quad &high = quads[2 * i], &low = quads[2 * i + 1];
    EXPECT_EQ(high.code, digits[bytes[i] / 16]) << "byte " << i;
    EXPECT_EQ(low.code, digits[bytes[i] % 16]) << "byte " << i;
    const float x = (i % 16) * 0.12f - 0.96f, y = 0.93f - (i / 16) * 0.06f;
    EXPECT_NEAR(high.x0, x, 1e-5f) << "byte " << i;
    EXPECT_NEAR(high.y0, y, 1e-5f) << "byte " << i;
    EXPECT_NEAR(high.x1, x + 0.070721358f, 1e-5f) << "byte " << i;
    EXPECT_NEAR(high.y1, y + 0.05f, 1e-5f) << "byte " << i;
    EXPECT_NEAR(low.x0, x + 0.7f * 0.070721358f, 1e-5f) << "byte " << i;
    EXPECT_NEAR(low.y0, y, 1e-5f) << "byte " << i;
  }
  // The first byte, 0x3F: the digit three, then the capital F.
  EXPECT_EQ(quads[0].code, '3');
  EXPECT_EQ(quads[1].code, 'F');
}

TEST(HexDumpGL, FiveHundredTwelveBytesFillThirtyTwoRows) {
  Items items;
  std::vector<unsigned char> bytes(512, 0xA0);
  HexDump dump(items.c);
  dump.set_data(bytes.data());
  dump.start(0.0f, 64.0f);
  dump.tick(64.0f, 64.0f);
  ASSERT_EQ(dump.get_count(), 512u);
  const std::vector<Quad> quads = quads_of(dump.get_mesh());
  EXPECT_NEAR(quads.back().y0, -0.93f, 1e-5f);
  EXPECT_EQ(quads.back().code, '0');
  EXPECT_EQ(quads[quads.size() - 2].code, 'A');
}

TEST(HexDumpGL, DrawsWithoutDataAndWithIt) {
  Items items;
  HexDump dump(items.c);
  dump.start(0.0f, 4.0f);
  // No data yet: bytes are counted, none is read.
  dump.tick(1.0f, 1.0f);
  EXPECT_EQ(dump.get_count(), 8u);
  EXPECT_EQ(dump.get_mesh().get_n_vertices(), 0u);

  const unsigned char bytes[16] = {0x3F};
  dump.set_data(bytes);
  dump.tick(1.0f, 0.0f);
  EXPECT_EQ(dump.get_mesh().get_n_vertices(), 64u);
  Kvt::GL::RenderTarget target(64, 64, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    Kvt::GL::Renderer renderer;
    dump.render(renderer, Kvt::GL::Tag());
  }
  // The first glyph's square, top left, is drawn; the middle is not.
  auto inside = DemoTest::pixel(1, 62);
  auto outside = DemoTest::pixel(32, 32);
  Kvt::GL::Framebuffer::unbind();
  EXPECT_EQ(inside[0], 255);
  EXPECT_EQ(outside[0], 0);
}

// Reserved room holds the dump as it grows to it: drawn after every tick,
// it gives its buffers no new storage. The reserve shows nothing itself.
TEST(HexDumpGL, ReservedRoomTakesTheGrowingDump) {
  KVT_GL_HOOK(ARB_vertex_buffer_object, glGenBuffers);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBindBuffer);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferData);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateBuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferData);
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  Items items;
  HexDump dump(items.c);
  std::vector<unsigned char> bytes(40, 0xA5);
  dump.set_data(bytes.data());
  // Four beats at eight bytes a beat, the last byte included.
  dump.reserve(33);
  EXPECT_EQ(dump.get_mesh().get_n_vertices(), 0u);
  ASSERT_NE(dump.get_mesh().get_vertex_buffer(), nullptr);
  const unsigned room = dump.get_mesh().get_vertex_buffer()->get_size();
  EXPECT_GE(room, 33u * 2 * 4 * 4 * 4) << "33 bytes of two glyphs of four vertices of four floats";

  Kvt::GL::RenderTarget target(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  dump.start(0.0f, 4.0f);
  {
    KvtTest::Recording recording;
    for (float beat = 0.25f; beat <= 4.0f; beat += 0.25f) {
      dump.tick(beat, 0.25f);
      Kvt::GL::Renderer renderer;
      dump.render(renderer, Kvt::GL::Tag());
    }
    EXPECT_EQ(dump.get_count(), 32u);
    EXPECT_EQ(dump.get_mesh().get_n_vertices(), 32u * 2 * 4);
    for (const char *name : {"glGenBuffers", "glCreateBuffers"})
      EXPECT_EQ(rec.count(name), 0u) << name;
    // Data given again, as the stores of a dynamic mesh take it, is of the
    // size they have.
    for (const KvtTest::GLCall &c : rec.calls_of("glNamedBufferData"))
      EXPECT_TRUE(c.args[1].i == dump.get_mesh().get_vertex_buffer()->get_size() ||
                  c.args[1].i == dump.get_mesh().get_index_buffer()->get_size())
          << c.text();
  }
  EXPECT_EQ(dump.get_mesh().get_vertex_buffer()->get_size(), room);
  Kvt::GL::Framebuffer::unbind();
}

} // namespace
