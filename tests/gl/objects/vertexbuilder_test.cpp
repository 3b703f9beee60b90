// Vertex builders without a GL context: what each finished vertex carries,
// the vertex statements of item files, and the primitive builder's rules.

#include "gl/objects/primitivebuilder.h"
#include "gl/objects/vertexarraybuilder.h"
#include "gl/platform/except.h"

#include "../platform/fakecontext.h"
#include "loader_helpers.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt::GL;

namespace {

// The fake GL is installed once, before any test, so arrays and builders can run without a real
// context.
struct FakeContext : ::testing::Environment {
  void SetUp() override { KvtTest::FakeGL::install(KvtTest::FakeGL()); }
};
::testing::Environment *const fake = ::testing::AddGlobalTestEnvironment(new FakeContext);

// The stride is counted in floats, so COLOR4_FLOAT with VERTEX3 gives 7. A COLOR4_UBYTE colour
// packs into the slot of a single float.
std::vector<float> vertex_of(const VertexArray &a, unsigned i) {
  const float *v = a.get_data() + i * a.get_stride();
  return std::vector<float>(v, v + a.get_stride());
}

// These are the float's bytes in memory order, so a packed unsigned-byte colour can be compared
// channel by channel.
std::vector<unsigned char> bytes_of(float f) {
  unsigned char b[4];
  std::memcpy(b, &f, 4);
  return std::vector<unsigned char>(b, b + 4);
}

// Every hook call, written down in order.
class Recorder : public PrimitiveBuilder {
public:
  explicit Recorder(VertexArray &a) : PrimitiveBuilder(a) {}
  std::string log;

protected:
  void on_begin() override { log += "begin "; }
  void on_end() override { log += "end "; }
  void on_element(unsigned index) override { log += std::to_string(index) + " "; }
};

using KvtTest::expect_throw;

} // namespace

TEST(VertexArrayBuilder, CurrentValuesPersist) {
  VertexArray a((COLOR4_FLOAT, VERTEX3));
  VertexArrayBuilder b(a);
  b.vertex(9, 9, 9);
  b.color(0.25f, 0.5f, 0.75f);
  b.vertex(1, 2, 3);
  b.vertex(4, 5, 6);
  ASSERT_EQ(a.size(), 3u);
  // The first vertex came before any colour call, so it takes the default colour 1 1 1 1. The
  // colour set afterwards then stays with every later vertex.
  EXPECT_EQ(vertex_of(a, 0), (std::vector<float>{1, 1, 1, 1, 9, 9, 9}));
  EXPECT_EQ(vertex_of(a, 1), (std::vector<float>{0.25f, 0.5f, 0.75f, 1, 1, 2, 3}));
  EXPECT_EQ(vertex_of(a, 2), (std::vector<float>{0.25f, 0.5f, 0.75f, 1, 4, 5, 6}));
  // A new format of the array takes effect at the next vertex.
  a.reset((VERTEX2, COLOR4_UBYTE, TEXCOORD1));
  // After the reset the stride is 4: vertex x and y, one packed colour, and the texcoord. The kept
  // colour 0.25 0.5 0.75 1 packs by truncation, so 0.25 times 255 (63.75) becomes 63, and 0.75
  // times 255 (191.25) becomes 191.
  b.texcoord(7);
  b.vertex(8, 9);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a.get_data()[0], 8.0f);
  EXPECT_EQ(a.get_data()[1], 9.0f);
  EXPECT_EQ(bytes_of(a.get_data()[2]), (std::vector<unsigned char>{63, 127, 191, 255}));
  EXPECT_EQ(a.get_data()[3], 7.0f);
  // A copy of the builder writes its own values into the same array.
  VertexArrayBuilder c(b);
  c.texcoord(3);
  c.vertex(1, 1);
  b.vertex(2, 2);
  EXPECT_EQ(a.get_data()[7], 3.0f);
  EXPECT_EQ(a.get_data()[11], 7.0f);
}

TEST(VertexArrayBuilder, ComponentsTakeTheirValues) {
  struct Case {
    const char *name;
    VertexFormat format;
    std::function<void(VertexBuilder &)> build;
    std::vector<float> expected;
  };
  // Components follow the format's order. Values never set take their defaults: normal 0 0 1,
  // colour 1, texcoord q 1, vertex z 0 and w 1, and zeros for texcoords and attributes.
  const Case cases[] = {
      {"texcoord4 vertex2", (TEXCOORD4, VERTEX2), [](VertexBuilder &b) { b.texcoord(0.5f, 0.25f), b.vertex(1, 2); },
       {0.5f, 0.25f, 0, 1, 1, 2}},
      {"never set is zeros", (TEXCOORD2, 1, ATTRIB3, 9, VERTEX4), [](VertexBuilder &b) { b.vertex(1, 2, 3, 4); },
       {0, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"defaults", (NORMAL3, COLOR3_FLOAT, VERTEX2), [](VertexBuilder &b) { b.vertex(5, 6); },
       {0, 0, 1, 1, 1, 1, 5, 6}},
      {"vertex2 fills z 0, vertex4 keeps w", (VERTEX4), [](VertexBuilder &b) { b.vertex(7, 8); }, {7, 8, 0, 1}},
      {"units", (TEXCOORD3, TEXCOORD1, 3, VERTEX2),
       [](VertexBuilder &b) { b.multitexcoord(3, 9), b.texcoord(1, 2, 3), b.multitexcoord(2, 5), b.vertex(0, 0); },
       {1, 2, 3, 9, 0, 0}},
      {"tangent is attribute 4", (TANGENT3, BINORMAL3, ATTRIB4, 4, VERTEX2),
       [](VertexBuilder &b) { b.tangent(1, 2, 3), b.binormal(4, 5, 6), b.vertex(0, 0); },
       {1, 2, 3, 4, 5, 6, 1, 2, 3, 0, 0, 0}},
      {"attrib 4 is the tangent", (TANGENT3, VERTEX2),
       [](VertexBuilder &b) { b.tangent(1, 2, 3), b.attrib(4, 7, 8, 9), b.vertex(0, 0); }, {7, 8, 9, 0, 0}},
      {"attrib defaults", (ATTRIB4, 2, ATTRIB2, 3, VERTEX2),
       [](VertexBuilder &b) { b.attrib(2, 5), b.attrib(3, 6, 7), b.vertex(0, 0); }, {5, 0, 0, 1, 6, 7, 0, 0}},
      {"units 4-7 are attributes 12-15", (static_cast<VertexComponent>(51), VERTEX2),
       [](VertexBuilder &b) { b.multitexcoord(4, 1, 2), b.attrib(12, 3, 4), b.vertex(0, 0); }, {3, 4, 0, 1, 0, 0}},
      {"colour alpha only for size 4", (COLOR3_FLOAT, COLOR4_FLOAT, VERTEX2),
       [](VertexBuilder &b) { b.color(0.5f, 0.25f, 0.125f, 0.75f), b.vertex(0, 0); },
       {0.5f, 0.25f, 0.125f, 0.5f, 0.25f, 0.125f, 0.75f, 0, 0}},
      {"large attribute numbers", (ATTRIB1, 23, VERTEX2),
       [](VertexBuilder &b) { b.attrib(23, 4), b.attrib(48, 5), b.attrib(4000000000u, 6), b.vertex(0, 0); },
       {4, 0, 0}},
  };
  for (const Case &c : cases) {
    VertexArray a(c.format);
    VertexArrayBuilder b(a);
    c.build(b);
    // Each case's build ends with exactly one vertex call.
    ASSERT_EQ(a.size(), 1u) << c.name;
    EXPECT_EQ(vertex_of(a, 0), c.expected) << c.name;
  }
}

TEST(VertexArrayBuilder, UnsignedByteColour) {
  VertexArray a((COLOR4_UBYTE, VERTEX2));
  VertexArrayBuilder b(a);
  b.color(1, 0.5f, 0, 1);
  b.vertex(0, 0);
  // Out of range channels keep the low byte of their 16-bit value; far out
  // of range they are held at the 16-bit limits first.
  b.color(2, -1.0f / 255, 1e30f, std::nanf(""));
  b.vertex(0, 0);
  EXPECT_EQ(bytes_of(a.get_data()[0]), (std::vector<unsigned char>{255, 127, 0, 255}));
  EXPECT_EQ(bytes_of(a.get_data()[3]), (std::vector<unsigned char>{254, 255, 255, 0}));
}

TEST(VertexArrayBuilder, TransformAppliesToDirections) {
  VertexArray a((NORMAL3, TANGENT3, VERTEX4));
  VertexArrayBuilder b(a);
  // The translation is applied to the vertex before the scaling. The vertex 1 2 3 becomes (1+1)*2,
  // 2*2, 3*2 = 4 4 6. The normal and the tangent are only scaled, to 0 0 2 and 2 0 0. The texcoord
  // has no slot in this format and is dropped.
  b.matrix.multiply(Matrix::scaling(Matrix::Vector3(2, 2, 2)));
  b.matrix.multiply(Matrix::translation(Matrix::Vector3(1, 0, 0)));
  b.normal(0, 0, 1);
  b.tangent(1, 0, 0);
  b.texcoord(3, 3);
  b.vertex(1, 2, 3);
  // Normals are not renormalised; directions don't move.
  EXPECT_EQ(vertex_of(a, 0), (std::vector<float>{0, 0, 2, 2, 0, 0, 4, 4, 6, 1}));
}

TEST(VertexArrayLoader, StatementsInTextAndBinary) {
  const std::string text = "color3 0.25 0.5 1;\n"
                           "texcoord2 0.5 0.25;\n"
                           "multitexcoord3 1 1 2 3;\n"
                           "normal3 0 1 0;\n"
                           "attrib2 6 7 8;\n"
                           "tangent3 1 0 0;\n"
                           "binormal3 0 0 1;\n"
                           "vertex3 1 2 3;\n"
                           "color4 0 0 0 0.5;\n"
                           "texcoord1 9;\n"
                           "attrib1 6 4;\n"
                           "vertex2 4 5;\n"
                           "texcoord3 1 2 3;\n"
                           "texcoord4 1 2 3 4;\n"
                           "multitexcoord1 1 5;\n"
                           "multitexcoord2 2 5 6;\n"
                           "multitexcoord4 3 5 6 7 8;\n"
                           "attrib3 7 1 2 3;\n"
                           "attrib4 7 1 2 3 4;\n"
                           "vertex4 1 1 1 2;\n";
  // The format is 4+4+3+3+2+3+3+4 = 26 floats per vertex, so each expected row has 26 entries.
  const VertexFormat format =
      (COLOR4_FLOAT, TEXCOORD4, TEXCOORD3, 1, NORMAL3, ATTRIB2, 6, TANGENT3, BINORMAL3, VERTEX4);
  // Short statements are filled with defaults. texcoord1 9 gives 9 0 0 1, attrib1 6 4 gives 4 0,
  // and vertex2 4 5 gives 4 5 0 1. Statements for units or attributes outside the format, such as
  // multitexcoord2 or attrib3 7, are accepted and leave nothing behind.
  const std::vector<float> expected[] = {
      {0.25f, 0.5f, 1, 1, 0.5f, 0.25f, 0, 1, 1, 2, 3, 0, 1, 0, 7, 8, 1, 0, 0, 0, 0, 1, 1, 2, 3, 1},
      {0, 0, 0, 0.5f, 9, 0, 0, 1, 1, 2, 3, 0, 1, 0, 4, 0, 1, 0, 0, 0, 0, 1, 4, 5, 0, 1},
      {0, 0, 0, 0.5f, 1, 2, 3, 4, 5, 0, 0, 0, 1, 0, 4, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 2},
  };
  // The text and its binary form must load to the same three vertices.
  for (const std::string &input : {text, KvtTest::to_binary(text)}) {
    VertexArray a(format);
    VertexArray::Loader loader(a);
    EXPECT_EQ(KvtTest::load_input(loader, input), "");
    ASSERT_EQ(a.size(), 3u);
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_EQ(vertex_of(a, i), expected[i]) << "vertex " << i;
  }
  // A colour set once gives both later vertices the same colour.
  VertexArray a((COLOR4_FLOAT, VERTEX3));
  VertexArray::Loader loader(a);
  EXPECT_EQ(KvtTest::load_input(loader, "color3 1 0 0; vertex3 0 0 0; vertex3 1 1 1;"), "");
  EXPECT_EQ(vertex_of(a, 0), (std::vector<float>{1, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(vertex_of(a, 1), (std::vector<float>{1, 0, 0, 1, 1, 1, 1}));
  // Unknown keywords and wrong arguments fail as the data language fails.
  for (const char *bad : {"vertex5 1 2 3 4 5;", "vertex3 1 2;", "color3 a b c;", "vertex2 1 2 3;"}) {
    VertexArray c(VERTEX3);
    VertexArray::Loader l(c);
    // A failed statement must leave the array with no vertex.
    EXPECT_NE(KvtTest::load_input(l, bad), "") << bad;
    EXPECT_EQ(c.size(), 0u) << bad;
  }
}

TEST(PrimitiveBuilder, HooksAndIndices) {
  VertexArray a((COLOR3_FLOAT, VERTEX2));
  Recorder r(a);
  r.color(1, 0, 0);
  r.vertex(0, 0);
  r.vertex(1, 0);
  // Vertices made outside a primitive call no hook.
  EXPECT_EQ(r.log, "");
  // With offset 1, element(0) is reported as 1 and element(1) as 2. The vertex appended inside the
  // primitive is reported under its own index 2, which gives "begin 1 2 2 end".
  r.offset(1);
  r.begin(TRIANGLE_STRIP);
  EXPECT_EQ(r.get_type(), TRIANGLE_STRIP);
  r.element(0);
  r.color(0, 1, 0);
  // A new vertex is an element under its absolute index, without the offset.
  r.vertex(2, 0);
  r.element(1);
  r.end();
  EXPECT_EQ(r.log, "begin 1 2 2 end ");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(vertex_of(a, 0), (std::vector<float>{1, 0, 0, 0, 0}));
  EXPECT_EQ(vertex_of(a, 2), (std::vector<float>{0, 1, 0, 2, 0}));
  // The transform applies once, in this builder.
  r.matrix.multiply(Matrix::translation(Matrix::Vector3(10, 0, 0)));
  r.vertex(1, 1);
  // The builder adds the translation once, so the vertex's x is 1+10 = 11, not 21.
  EXPECT_EQ(vertex_of(a, 3), (std::vector<float>{0, 1, 0, 11, 1}));
}

TEST(PrimitiveBuilder, Refusals) {
  VertexArray a(VERTEX2);
  Recorder r(a);
  r.vertex(0, 0);
  r.vertex(1, 0);
  struct Case {
    const char *name;
    std::function<void()> call;
    const char *what;
    bool out_of_range;
  };
  // The "begin inside" case leaves the builder inside LINES. The cases after it therefore pass the
  // begin check and reach the range check: element(2) and offset 2 with element(0) both name index
  // 2 of a two-vertex array. 0xFFFFFFFF plus offset 1 would wrap to 0 in 32-bit unsigned
  // arithmetic, yet it is still refused.
  const Case cases[] = {
      {"end outside", [&] { r.end(); }, "PrimitiveBuilder::end", false},
      {"element outside", [&] { r.element(0); }, "PrimitiveBuilder::element", false},
      {"get_type outside", [&] { r.get_type(); }, "PrimitiveBuilder::get_type", false},
      {"offset past the end", [&] { r.offset(3); }, "PrimitiveBuilder::offset", true},
      {"begin inside", [&] { r.begin(LINES), r.begin(POINTS); }, "PrimitiveBuilder::begin", false},
      {"element past the end", [&] { r.element(2); }, "PrimitiveBuilder::element", true},
      {"element at the offset's end", [&] { r.offset(2), r.element(0); }, "PrimitiveBuilder::element", true},
      {"huge element", [&] { r.offset(1), r.element(0xFFFFFFFFu); }, "PrimitiveBuilder::element", true},
  };
  for (const Case &c : cases) {
    // Each case starts with an empty log, although the log is not checked again until later.
    r.log.clear();
    if (c.out_of_range)
      expect_throw<std::out_of_range>(c.call, c.what, c.name);
    else
      expect_throw<invalid_operation>(c.call, c.what, c.name);
  }
  // Each refusal changed nothing: still inside the LINES primitive.
  EXPECT_EQ(r.get_type(), LINES);
  // Offset 2 now equals the vertex count, and the next vertex is reported as index 2. The log is
  // cleared after it, so only element(0), mapped to 0+2 = 2, and end are left.
  r.offset(2);
  r.vertex(2, 0);
  r.log.clear();
  r.element(0);
  r.end();
  EXPECT_EQ(r.log, "2 end ");
}
