// Drawing with vertex arrays and index batches, checked by pixel readback:
// every way of feeding the vertices gives the same image, and batches joined
// with restart indices or with degenerate indices draw what their parts draw
// one by one. Each context runs in a child process of its own, since the
// answers about the context are fixed once per process.

#include "gl/objects/batch.h"
#include "gl/objects/buffer.h"
#include "gl/objects/vertexarray.h"
#include "gl/objects/vertexarraybuilder.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include "../platform/isolated.h"
#include "vertex_gl_helpers.h"

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Kvt::GL;

namespace {

const char *const NO_RESTART = "GL_KVT_primitive_restart GL_NV_primitive_restart";

// Runs body with a current context in a child, the recorder hooked in; the
// errors that debug output reports, or "GL error" from GL's own flag, are
// added to the result.
std::string in_context(const char *disabled, const std::function<std::string()> &body,
                       const Kvt::Graphics::GLOptions &options = Kvt::Graphics::GLOptions()) {
  if (!std::getenv("DISPLAY"))
    return "no display";
  return KvtTest::run_isolated([&] {
    setenv("KVTGL_DISABLE_EXTENSIONS", disabled, 1);
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, options);
    if (!KvtTest::catch_gl_errors())
      return std::string("no debug output");
    KvtTest::hook_vertex_calls();
    glViewport(0, 0, 64, 64);
    std::string r = body();
    if (glGetError() != GL_NO_ERROR)
      r += " GL error";
    return r + KvtTest::take_gl_errors();
  });
}

std::string image_text() {
  std::vector<unsigned char> image = KvtTest::read_image();
  return std::string(image.begin(), image.end());
}

void clear() {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

// A quad over the left half in red and one over the right half in blue, as
// two triangles each.
void fill_quads(VertexArray &array) {
  VertexArrayBuilder b(array);
  for (unsigned h = 0; h < 2; ++h) {
    b.color(h ? 0 : 1, 0, h ? 1 : 0);
    b.normal(0, 1, 0);
    b.texcoord(0.5f, 0.5f);
    const float x0 = h ? 0 : -1, x1 = h ? 1 : 0;
    const float corners[6][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, -1}, {x1, 1}, {x0, 1}};
    for (const auto &c : corners)
      b.vertex(c[0], c[1], 0);
  }
}

// Three bands of four vertices in different colours, laid out for strips:
// left 0-3, middle 4-7, right 8-11.
void fill_strips(VertexArray &array) {
  VertexArrayBuilder b(array);
  const float bands[3][2] = {{-1, -0.4f}, {-0.3f, 0.3f}, {0.4f, 1}};
  for (unsigned s = 0; s < 3; ++s) {
    b.color(s == 0, s == 1, s == 2);
    const float x0 = bands[s][0], x1 = bands[s][1];
    b.vertex(x0, -1);
    b.vertex(x1, -1);
    b.vertex(x0, 1);
    b.vertex(x1, 1);
  }
}

// The middle triangle strip is a single triangle, so that its joint to the
// next strip needs the extra index that keeps the winding.
const std::vector<unsigned> strips[3] = {{0, 1, 2, 3}, {4, 5, 6}, {8, 9, 10, 11}};
const std::vector<unsigned> quad_strips[3] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};

// The strips drawn one by one, then joined into one batch, back-face culling
// on so that a joint that flips the winding loses triangles. Returns both
// images and the joined indices.
std::string draw_strips(PrimitiveType type) {
  VertexArray array((VERTEX2, COLOR4_UBYTE));
  fill_strips(array);
  array.apply(true);
  glEnable(GL_CULL_FACE);
  clear();
  const auto &parts = type == QUAD_STRIP ? quad_strips : strips;
  for (const auto &s : parts) {
    Batch part(type);
    part.append(s);
    part.draw();
  }
  std::string r = image_text();
  clear();
  Batch joined(type);
  for (const auto &s : parts) {
    Batch part(type);
    part.append(s);
    joined.append(part);
  }
  joined.draw();
  r += image_text();
  for (unsigned i = 0; i < joined.size(); ++i)
    r += " " + std::to_string(joined.get_index(i));
  glDisable(GL_CULL_FACE);
  VertexArray::unbind();
  return r;
}

const std::size_t IMAGE_SIZE = 64 * 64 * 4;

} // namespace

TEST(VertexDraw, EveryRoadDrawsTheSamePixels) {
  std::string out = in_context("", [] {
    const GLuint program = KvtTest::colour_program();
    Buffer buffer(ARRAY_BUFFER);
    static const unsigned char indices[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::string r;
    std::vector<unsigned char> first;
    for (int road = 0; road < 8; ++road) {
      const bool legacy = road & 1;
      const bool in_buffer = road & 2;
      const bool ubyte = road & 4;
      const std::string name = std::string(legacy ? "legacy" : "generic") + (in_buffer ? " buffer" : " client") +
                               (ubyte ? " ubyte" : " float");
      VertexArray array(ubyte ? (NORMAL3, COLOR4_UBYTE, TEXCOORD2, VERTEX3)
                              : (VERTEX3, COLOR3_FLOAT, TEXCOORD2, 1));
      if (in_buffer)
        array.use_buffer(&buffer);
      fill_quads(array);
      clear();
      Kvt::GL::glUseProgram(legacy ? 0 : program);
      array.apply(legacy);
      glDrawElements(GL_TRIANGLES, 12, GL_UNSIGNED_BYTE, indices);
      Kvt::GL::glUseProgram(0);
      const std::vector<unsigned char> image = KvtTest::read_image();
      r += name + ": " + KvtTest::pixel_at(image, 8, 8) + ", " + KvtTest::pixel_at(image, 24, 60) + ", " +
           KvtTest::pixel_at(image, 40, 8) + ", " + KvtTest::pixel_at(image, 63, 63);
      // Flat colours over whole halves: every road gives the same bytes.
      if (first.empty())
        first = image;
      else if (image != first)
        r += " differs";
      r += "\n";
      VertexArray::unbind();
    }
    Kvt::GL::glDeleteProgram(program);
    return r;
  });
  std::string expected;
  for (const char *name : {"generic client float", "legacy client float", "generic buffer float",
                           "legacy buffer float", "generic client ubyte", "legacy client ubyte",
                           "generic buffer ubyte", "legacy buffer ubyte"})
    expected += std::string(name) + ": 255 0 0, 255 0 0, 0 0 255, 0 0 255\n";
  EXPECT_EQ(out, expected);
}

TEST(BatchDraw, RestartAndDegenerateJointsDrawTheSameImage) {
  const std::string with = in_context("", [] {
    return std::to_string(Batch::is_restart_available()) + draw_strips(TRIANGLE_STRIP) + "|" +
           draw_strips(QUAD_STRIP);
  });
  const std::string without = in_context(NO_RESTART, [] {
    return std::to_string(Batch::is_restart_available()) + draw_strips(TRIANGLE_STRIP) + "|" +
           draw_strips(QUAD_STRIP);
  });
  // Without the core restart, through the NV extension where the context
  // has it.
  const std::string nv = in_context("GL_KVT_primitive_restart", [] {
    return std::to_string(Batch::is_restart_available()) + draw_strips(TRIANGLE_STRIP) + "|" +
           draw_strips(QUAD_STRIP);
  });
  ASSERT_EQ(with.substr(0, 1), "1") << with.substr(0, 200);
  ASSERT_EQ(without.substr(0, 1), "0") << without.substr(0, 200);
  auto parts = [](const std::string &s) {
    std::vector<std::string> p;
    std::size_t bar = s.find('|', 1 + 2 * IMAGE_SIZE);
    for (std::size_t start : {std::size_t(1), bar + 1}) {
      p.push_back(s.substr(start, IMAGE_SIZE));
      p.push_back(s.substr(start + IMAGE_SIZE, IMAGE_SIZE));
      std::size_t end = start == 1 ? bar : s.size();
      p.push_back(s.substr(start + 2 * IMAGE_SIZE, end - start - 2 * IMAGE_SIZE));
    }
    return p;
  };
  const std::vector<std::string> a = parts(with), b = parts(without);
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(a[2], " 0 1 2 3 255 4 5 6 255 8 9 10 11");
  EXPECT_EQ(b[2], " 0 1 2 3 3 4 4 5 6 6 8 8 8 9 10 11");
  EXPECT_EQ(a[5], " 0 1 2 3 255 4 5 6 7 255 8 9 10 11");
  EXPECT_EQ(b[5], " 0 1 2 3 3 3 4 4 4 5 6 7 7 7 8 8 8 9 10 11");
  ASSERT_TRUE(nv.substr(0, 1) == "0" || nv.substr(0, 1) == "1") << nv.substr(0, 200);
  RecordProperty("nv_restart", nv.substr(0, 1));
  const std::vector<std::string> c = parts(nv);
  ASSERT_EQ(c.size(), 6u);
  const std::vector<std::string> &nv_expected = nv[0] == '1' ? a : b;
  EXPECT_EQ(c[2], nv_expected[2]);
  EXPECT_EQ(c[5], nv_expected[5]);
  for (unsigned k : {0u, 3u}) {
    const char *what = k ? "quad strips" : "triangle strips";
    EXPECT_TRUE(c[k] == a[k] && c[k + 1] == a[k]) << what << ": without the core restart";
    std::vector<unsigned char> image(a[k].begin(), a[k].end());
    // Something of each strip was drawn: the left quad, the middle
    // triangle's base, the right quad.
    EXPECT_EQ(KvtTest::pixel_at(image, 4, 32), "255 0 0") << what;
    EXPECT_EQ(KvtTest::pixel_at(image, 32, 2), "0 255 0") << what;
    EXPECT_EQ(KvtTest::pixel_at(image, 60, 32), "0 0 255") << what;
    EXPECT_TRUE(a[k + 1] == a[k]) << what << ": joined with restart";
    EXPECT_TRUE(b[k] == a[k]) << what << ": one by one without restart";
    EXPECT_TRUE(b[k + 1] == a[k]) << what << ": joined with degenerate indices";
  }
}

TEST(BatchDraw, RestartStateFollowsTheBatches) {
  std::string out = in_context("", [] {
    std::string r;
    auto state = [&](const char *what) {
      r += std::string(what) + ": " + std::to_string(glIsEnabled(GL_PRIMITIVE_RESTART)) + " " +
           std::to_string(Kvt::GL::get_i(GL_PRIMITIVE_RESTART_INDEX)) + " " +
           std::to_string(Batch::get_restart_index()) + "\n";
    };
    VertexArray array((VERTEX2, COLOR4_UBYTE));
    fill_strips(array);
    // Room for index 255, which a batch below draws.
    while (array.size() < 256)
      array.append();
    array.apply(true);
    Batch joined(TRIANGLE_STRIP);
    joined.append(Batch(TRIANGLE_STRIP).append(strips[0]));
    joined.append(Batch(TRIANGLE_STRIP).append(strips[1]));
    Batch small(TRIANGLES);
    small.append({0, 1, 2});
    Batch reaching(TRIANGLES);
    reaching.append({0, 1, 2, 255});
    state("start");
    joined.draw();
    state("restart byte");
    small.draw();
    state("below 255");
    reaching.draw();
    state("reaches 255");
    joined.set_data_type(UNSIGNED_SHORT);
    joined.draw();
    state("restart short");
    // Index 255 is an ordinary vertex now: drawing it needs no switch.
    reaching.draw();
    state("255 below 65535");
    Batch::set_restart_index(0);
    state("set 0");
    Batch::set_restart_index(7);
    state("set 7");
    Batch::set_restart_index(0);
    Batch empty(POINTS);
    empty.draw();
    state("empty batch");
    VertexArray::unbind();
    return r;
  });
  EXPECT_EQ(out, "start: 0 0 0\n"
                 "restart byte: 1 255 255\n"
                 "below 255: 1 255 255\n"
                 "reaches 255: 0 255 0\n"
                 "restart short: 1 65535 65535\n"
                 "255 below 65535: 1 65535 65535\n"
                 "set 0: 0 65535 0\n"
                 "set 7: 1 7 7\n"
                 "empty batch: 0 7 0\n");
}

TEST(BatchDraw, FromAnElementBuffer) {
  std::string out = in_context("", [] {
    VertexArray array((VERTEX2, COLOR4_UBYTE));
    fill_strips(array);
    array.apply(true);
    Buffer elements(ELEMENT_ARRAY_BUFFER);
    Batch first(TRIANGLE_STRIP), second(TRIANGLE_STRIP);
    first.append(strips[0]);
    second.append(300u);
    second.set_data_type(UNSIGNED_SHORT);
    second = Batch(TRIANGLE_STRIP);
    second.append(strips[2]);
    second.set_data_type(UNSIGNED_SHORT);
    first.use_buffer(&elements);
    second.use_buffer(&elements, &first);
    std::string r = std::to_string(second.get_offset()) + " ";
    clear();
    first.draw();
    second.draw();
    r += std::to_string(first.is_dirty()) + std::to_string(second.is_dirty()) + " ";
    // The element binding is put back as it was.
    r += std::to_string(Buffer::current(ELEMENT_ARRAY_BUFFER) == nullptr) + " ";
    const std::string from_buffer = image_text();
    clear();
    Batch(TRIANGLE_STRIP).append(strips[0]).draw();
    Batch(TRIANGLE_STRIP).append(strips[2]).draw();
    r += std::to_string(image_text() == from_buffer) + " ";
    // With the buffer already bound, it stays bound.
    elements.bind_to(ELEMENT_ARRAY_BUFFER);
    second.draw();
    r += std::to_string(Buffer::current(ELEMENT_ARRAY_BUFFER) == &elements);
    Buffer::unbind_from(ELEMENT_ARRAY_BUFFER);
    VertexArray::unbind();
    return r;
  });
  EXPECT_EQ(out, "4 00 1 1 1");
}

TEST(BatchDraw, CallsOfDrawing) {
  std::string out = in_context("", [] {
    VertexArray array((VERTEX2, COLOR4_UBYTE));
    fill_strips(array);
    array.apply(true);
    Batch joined(TRIANGLE_STRIP);
    joined.append(Batch(TRIANGLE_STRIP).append(strips[0]));
    joined.append(Batch(TRIANGLE_STRIP).append(strips[1]));
    Batch plain(TRIANGLES);
    plain.append({1, 2, 3});
    Buffer elements(ELEMENT_ARRAY_BUFFER);
    Batch stored(TRIANGLES);
    stored.append({4, 5, 6});
    stored.use_buffer(&elements);
    std::string r;
    auto record = [&](const char *what, const Batch &b) {
      KvtTest::Recording recording;
      b.draw();
      r += std::string(what) + ":\n" + KvtTest::call_summary();
    };
    record("restart", joined);
    record("again", joined);
    record("plain", plain);
    stored.draw();
    record("stored", stored);
    elements.bind_to(ELEMENT_ARRAY_BUFFER);
    record("stored and bound", stored);
    Buffer::unbind_from(ELEMENT_ARRAY_BUFFER);
    VertexArray::unbind();
    Batch::set_restart_index(0);
    return r + "id " + std::to_string(elements.get_id());
  });
  const std::string id = out.substr(out.rfind(' ') + 1);
  EXPECT_EQ(out, "restart:\n"
                 "glEnable 36765\n"
                 "glPrimitiveRestartIndex 255\n"
                 "glDrawRangeElements 5 0 6 8 5121\n"
                 "again:\n"
                 "glDrawRangeElements 5 0 6 8 5121\n"
                 "plain:\n"
                 "glDrawRangeElements 4 1 3 3 5121\n"
                 "stored:\n"
                 "glBindBuffer 34963 " + id + "\n"
                 "glDrawRangeElements 4 4 6 3 5121\n"
                 "glBindBuffer 34963 0\n"
                 "stored and bound:\n"
                 "glDrawRangeElements 4 4 6 3 5121\n"
                 "id " + id);
}

TEST(VertexDraw, CoreProfileWithoutLegacyFeatures) {
  Kvt::Graphics::GLOptions core;
  core.gl_version_major = 3;
  core.gl_version_minor = 2;
  core.forward_compatible = true;
  std::string out = in_context("", [] {
    std::string r = std::to_string(static_cast<bool>(KVT_legacy_features)) + " ";
    VertexArray standard(VERTEX3);
    standard.append();
    try {
      standard.apply(true);
    } catch (const unsupported_extension &e) {
      r += std::string(e.what()) + " ";
    }
    try {
      require_primitive_type(QUAD_STRIP);
    } catch (const unsupported_extension &e) {
      r += std::string(e.what()) + " ";
    }
    require_primitive_type(TRIANGLE_STRIP);
    // Generic attributes alone go to GL in either mode; a core context
    // takes them from a buffer with a vertex array object bound.
    Require vao(ARB_vertex_array_object);
    GLuint name = 0;
    Kvt::GL::glGenVertexArrays(1, &name);
    Kvt::GL::glBindVertexArray(name);
    Buffer buffer(ARRAY_BUFFER);
    VertexArray generic((ATTRIB3, ATTRIB4, 3));
    generic.use_buffer(&buffer);
    generic.append();
    generic.apply(true);
    r += std::to_string(VertexArray::current() == &generic) + std::to_string(KvtTest::attribute_enabled(0)) +
         std::to_string(KvtTest::attribute_enabled(3));
    VertexArray::unbind();
    r += std::to_string(KvtTest::attribute_enabled(0));
    Kvt::GL::glBindVertexArray(0);
    Kvt::GL::glDeleteVertexArrays(1, &name);
    return r;
  }, core);
  EXPECT_EQ(out, "0 GL_KVT_legacy_features GL_KVT_legacy_features 1110");
}
