// Immediate drawing: each primitive draws at its end from the whole client
// array, with the indices of its own vertices; reset empties the array only
// between primitives.

#include "gl/objects/immediate.h"
#include "gl/platform/except.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

using namespace Kvt::GL;
using KvtTest::in_context;

namespace {

// start, end and count of every recorded glDrawRangeElements.
std::string range_draws() {
  std::string r;
  for (const KvtTest::GLCall &c : KvtTest::GLRecorder::get().calls_of("glDrawRangeElements"))
    r += std::to_string(c.args[1].i) + "-" + std::to_string(c.args[2].i) + "/" + std::to_string(c.args[3].i) + " ";
  return r;
}

void quad(Immediate &im, float x0, float x1) {
  im.begin(TRIANGLES);
  im.vertex(x0, -1);
  im.vertex(x1, -1);
  im.vertex(x1, 1);
  im.vertex(x0, -1);
  im.vertex(x1, 1);
  im.vertex(x0, 1);
  im.end();
}

TEST(Immediate, EachPrimitiveDrawsItsOwnVerticesFromTheWholeArray) {
  const std::string r = in_context("", [] {
    std::string failures;
    Immediate im((VERTEX2, COLOR4_UBYTE));
    KvtTest::clear_window();
    {
      KvtTest::Recording recording;
      im.color(1, 0, 0);
      quad(im, -1, 0);
      MESH_CHECK(failures, range_draws() == "0-5/6 ");
      im.color(0, 0, 1);
      quad(im, 0, 1);
      MESH_CHECK(failures, range_draws() == "0-5/6 6-11/6 ");
    }
    MESH_CHECK(failures, im.get_array().size() == 12);
    std::vector<unsigned char> image = KvtTest::read_image();
    MESH_CHECK(failures, KvtTest::pixel_at(image, 10, 30) == "255 0 0");
    MESH_CHECK(failures, KvtTest::pixel_at(image, 50, 30) == "0 0 255");

    // Elements may name any vertex of the array, also across primitives.
    KvtTest::clear_window();
    im.begin(TRIANGLE_STRIP);
    im.element(6);
    im.element(7);
    im.element(11);
    im.element(8);
    im.end();
    image = KvtTest::read_image();
    MESH_CHECK(failures, KvtTest::pixel_at(image, 50, 30) == "0 0 255");
    MESH_CHECK(failures, KvtTest::pixel_at(image, 10, 30) == "0 0 0");

    // Refused inside a primitive, with the vertices kept.
    im.begin(POINTS);
    MESH_CHECK(failures, KvtTest::thrown([&] { im.reset(); }) == "Immediate::reset");
    MESH_CHECK(failures, im.get_array().size() == 12);
    im.end();
    im.reset();
    MESH_CHECK(failures, im.get_array().size() == 0);
    {
      KvtTest::Recording recording;
      quad(im, -1, 1);
      MESH_CHECK(failures, range_draws() == "0-5/6 ");
    }
    VertexArray::unbind();
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(Immediate, GrowingArrayAndWideIndicesStillDrawTheRightVertices) {
  const std::string r = in_context("", [] {
    std::string failures;
    Immediate im((VERTEX2, COLOR4_UBYTE));
    // Many small primitives: the array moves in memory as it grows, and
    // indices pass 255.
    im.color(1, 0, 0);
    for (unsigned q = 0; q < 100; ++q)
      quad(im, -1, -0.99f);
    KvtTest::clear_window();
    KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
    {
      KvtTest::Recording recording;
      im.color(0, 1, 0);
      quad(im, -1, 1);
      MESH_CHECK(failures, range_draws() == "600-605/6 ");
      MESH_CHECK(failures, rec.calls_of("glDrawRangeElements")[0].args[4].i == GL_UNSIGNED_SHORT);
    }
    MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 32, 32) == "0 255 0");

    // One primitive that adds far more vertices than the array had: its
    // batch widens on the way. Degenerate triangles first, then one over
    // the whole window.
    Immediate big(VERTEX2);
    KvtTest::clear_window();
    {
      KvtTest::Recording recording;
      big.begin(TRIANGLES);
      for (unsigned i = 0; i < 99 * 3; ++i)
        big.vertex(0, 0);
      big.vertex(-1, -1);
      big.vertex(3, -1);
      big.vertex(-1, 3);
      big.end();
      MESH_CHECK(failures, range_draws() == "0-299/300 ");
    }
    MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 60, 60) == "255 255 255");
    VertexArray::unbind();
    return failures;
  });
  EXPECT_EQ(r, "");
}

} // namespace
