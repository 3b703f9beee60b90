// Vertex components, their text form, formats and the slot table of vertex
// arrays; no GL context is needed, only a stand-in that answers what the
// context offers.

#include "gl/objects/vertexarray.h"
#include "gl/objects/vertexformat.h"
#include "gl/platform/except.h"

#include "../platform/fakecontext.h"
#include "../platform/isolated.h"

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Kvt::GL;

namespace {

// Every test of this program sees a full compatibility context, except in
// children that install their own before the first question.
struct FakeContext : ::testing::Environment {
  // SetUp runs once for the whole program, before the first test, so the default FakeGL answers
  // are in place before any library code asks for them.
  void SetUp() override { KvtTest::FakeGL::install(KvtTest::FakeGL()); }
};
::testing::Environment *const fake = ::testing::AddGlobalTestEnvironment(new FakeContext);

// Reads the text through LexicalConverter into a component; a text that names no component throws
// lexical_error, which OtherTextsFail relies on.
VertexComponent parse(const std::string &text) {
  VertexComponent c = VERTEX2;
  Kvt::LexicalConverter(text) >> c;
  return c;
}

// Writes the component through the converter's output side and returns the text it built, the
// reverse of parse.
std::string text_of(VertexComponent c) {
  Kvt::LexicalConverter conv;
  conv << c;
  return conv.get();
}

using KvtTest::expect_throw;

} // namespace

// First in the program: the child inherits the answers that the parent has
// already asked for, so this runs before any other test asks.
TEST(VertexArrayRequirements, OfTheContext) {
  // Texture units beyond 0 need multitexturing, attributes need vertex
  // shaders; a refused reset leaves the array as it was.
  std::string out = KvtTest::run_isolated([] {
    // The fake reports version 1.2 with no extensions, so both multitexturing and generic
    // attributes are missing, and it is installed before anything asks.
    KvtTest::FakeGL::install(KvtTest::fake_gl("1.2 Fake", ""));
    std::string r;
    VertexArray a((VERTEX3, TEXCOORD2));
    try {
      // The trailing 1 makes the texture coordinate unit 1, which needs multitexturing. The throw
      // leaves the array alone, so its stride stays 3 + 2 = 5 floats.
      a.reset((VERTEX3, TEXCOORD2, 1));
    } catch (const unsupported_extension &e) {
      r += std::string(e.what()) + ";";
    }
    try {
      VertexArray b((VERTEX3, ATTRIB3));
    } catch (const unsupported_extension &e) {
      r += std::string(e.what()) + ";";
    }
    r += std::to_string(a.get_stride());
    return r;
  });
  EXPECT_EQ(out, "GL_ARB_multitexture;GL_ARB_vertex_shader;5");
}

// The table fits a simple layout: the low two bits hold the size less one, and each unit or
// attribute index adds 4. So TEXCOORD2 is 33, TEXCOORD2_3 is 33 + 4 * 3 = 45 and ATTRIB2_12 is 65
// + 4 * 12 = 113. An index of 0 reads as the plain name, so TEXCOORD1_0 is 32.
TEST(VertexComponentText, NamesReadTheirCodes) {
  const struct {
    const char *text;
    int code;
  } cases[] = {{"VERTEX2", 1},       {"VERTEX3", 2},       {"VERTEX4", 3},       {"NORMAL3", 10},
               {"COLOR4_UBYTE", 12}, {"COLOR3_FLOAT", 14}, {"COLOR4_FLOAT", 15}, {"TANGENT3", 18},
               {"BINORMAL3", 22},    {"TEXCOORD1", 32},    {"TEXCOORD4", 35},    {"TEXCOORD2_3", 45},
               {"TEXCOORD1_0", 32},  {"TEXCOORD4_7", 63},  {"ATTRIB1_0", 64},    {"ATTRIB3_2", 74},
               {"ATTRIB4_47", 255},  {"ATTRIB2_12", 113}};
  for (const auto &c : cases) {
    EXPECT_EQ(parse(c.text), c.code) << c.text;
    // Written back, each reads as the same code again.
    EXPECT_EQ(parse(text_of(static_cast<VertexComponent>(c.code))), c.code) << c.text;
  }
  EXPECT_EQ(text_of(TEXCOORD2), "TEXCOORD2");
  EXPECT_EQ(text_of(static_cast<VertexComponent>(45)), "TEXCOORD2_3");
  EXPECT_EQ(text_of(static_cast<VertexComponent>(74)), "ATTRIB3_2");
  // A code with no name is written as a number; zero gets no 0x prefix, 5 does.
  EXPECT_EQ(text_of(static_cast<VertexComponent>(0)), "VertexComponent(0)");
  EXPECT_EQ(text_of(static_cast<VertexComponent>(5)), "VertexComponent(0x5)");
}

// Lower case, a trailing space, a missing or non-numeric index, an index out of range and a size
// the kind doesn't have all fail, each with the text in the message.
TEST(VertexComponentText, OtherTextsFail) {
  // ATTRIB1_48 would not fit the code byte and wrap round to position.
  for (const char *text : {"VERTEX1", "VERTEX5", "COLOR2_FLOAT", "TEXCOORD5", "TEXCOORD2_8", "TEXCOORD2_", "ATTRIB3",
                           "ATTRIB3_x", "NORMAL2", "ATTRIB1_48", "ATTRIB4_4294967296", "ATTRIB3_", "ATTRIB5_1",
                           "vertex3", "VERTEX3 ", "", "COLOR4_UBYTES", "TEXCOORD2_3x", "ATTRIB3_-1"})
    expect_throw<Kvt::lexical_error>([&] { parse(text); },
                                     std::string("conversion of '") + text + "' to VertexComponent", text);
}

// Semantic and size split the code, so TEXCOORD2 is semantic 8 of size 2. The attribute fed is 0
// for positions and 2 to 5 for normal, colour, tangent and binormal. Texture unit n feeds 8 + n,
// so unit 3 gives 11, and a generic attribute feeds its own index.
TEST(VertexComponentCodes, Fields) {
  EXPECT_EQ(get_component_semantic(TEXCOORD2), 8u);
  EXPECT_EQ(get_component_size(TEXCOORD2), 2u);
  EXPECT_EQ(get_component_size(COLOR4_UBYTE), 1u);
  EXPECT_EQ(get_component_attribute(VERTEX3), 0u);
  EXPECT_EQ(get_component_attribute(NORMAL3), 2u);
  EXPECT_EQ(get_component_attribute(COLOR4_FLOAT), 3u);
  EXPECT_EQ(get_component_attribute(TANGENT3), 4u);
  EXPECT_EQ(get_component_attribute(BINORMAL3), 5u);
  EXPECT_EQ(get_component_attribute(make_indexed_component(TEXCOORD2, 3)), 11u);
  EXPECT_EQ(get_component_attribute(make_indexed_component(ATTRIB4, 23)), 23u);
}

// The index is added 4 per step to the base code: ATTRIB4 (67) with 23 gives 67 + 92 = 159. Here
// unit 4 and attribute 24 are out of range, NORMAL3 takes no index, and 37, already TEXCOORD2 unit
// 1, can't take another.
TEST(VertexComponentCodes, MakeIndexed) {
  EXPECT_EQ(make_indexed_component(TEXCOORD2, 3), 45);
  EXPECT_EQ(make_indexed_component(TEXCOORD1, 0), TEXCOORD1);
  EXPECT_EQ(make_indexed_component(ATTRIB4, 23), 159);
  EXPECT_EQ(make_indexed_component(ATTRIB1, 1), 68);
  expect_throw<std::out_of_range>([] { make_indexed_component(TEXCOORD2, 4); }, "make_indexed_component", "unit 4");
  expect_throw<std::out_of_range>([] { make_indexed_component(ATTRIB4, 24); }, "make_indexed_component", "attr 24");
  expect_throw<std::invalid_argument>([] { make_indexed_component(NORMAL3, 0); }, "make_indexed_component",
                                      "NORMAL3");
  expect_throw<std::invalid_argument>([] { make_indexed_component(static_cast<VertexComponent>(37), 1); },
                                      "make_indexed_component", "indexed already");
}

// A trailing integer indexes the component before it, so TEXCOORD2, 1 becomes the single entry 37.
// Offsets count floats: NORMAL3 fills 0 to 2, the pair 3 and 4, and VERTEX3 starts at 5, for a
// stride of 8. A smaller position size finds a larger one (VERTEX2 at 1), but not the reverse.
TEST(VertexFormatChain, BuildsInOrder) {
  VertexFormat f = (NORMAL3, TEXCOORD2, 1, VERTEX3);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], NORMAL3);
  EXPECT_EQ(f[1], 37);
  EXPECT_EQ(f[2], VERTEX3);
  EXPECT_EQ(f.stride(), 8u);
  EXPECT_EQ(f.offset(VERTEX3), 5);
  EXPECT_EQ(f.offset(TEXCOORD2), -1) << "unit 0 is not in the format";
  EXPECT_EQ(f.offset(static_cast<VertexComponent>(37)), 3);
  EXPECT_EQ((VertexFormat(COLOR4_UBYTE), VERTEX3).stride(), 4u);
  EXPECT_EQ((COLOR4_UBYTE, VERTEX3).offset(VERTEX3), 1);
  EXPECT_EQ((COLOR4_UBYTE, VERTEX3).offset(VERTEX4), -1);
  EXPECT_EQ((COLOR4_UBYTE, VERTEX3).offset(VERTEX2), 1);
  EXPECT_EQ((COLOR4_UBYTE, VERTEX3).offset(NORMAL3), -1);
  EXPECT_EQ(VertexFormat().stride(), 0u);
  EXPECT_TRUE(VertexFormat().empty());
  EXPECT_EQ((VERTEX3, NORMAL3), (VertexFormat(VERTEX3), NORMAL3));
  EXPECT_NE((VERTEX3, NORMAL3), (NORMAL3, VERTEX3));
}

// Fifteen one-float components fill a format; the 16th is refused and the format is kept as it
// was. An index with no component before it is refused too.
TEST(VertexFormatChain, Refusals) {
  VertexFormat f;
  for (unsigned i = 0; i < 15; ++i)
    f = (f, ATTRIB1, i);
  EXPECT_EQ(f.size(), 15u);
  EXPECT_EQ(f.stride(), 15u);
  const VertexFormat full = f;
  expect_throw<invalid_operation>([&] { f = (f, VERTEX3); }, "VertexFormat::operator,", "16th");
  EXPECT_EQ(f, full);
  expect_throw<invalid_operation>([] { (void)(VertexFormat(), 1u); }, "VertexFormat::operator,", "empty");
  // The index's own errors pass through, and the operand stays.
  VertexFormat g = (VERTEX3, TEXCOORD2);
  expect_throw<std::out_of_range>([&] { g = (g, 4u); }, "make_indexed_component", "unit 4");
  expect_throw<std::invalid_argument>([&] { (void)(VertexFormat(VERTEX3), 1u); }, "make_indexed_component", "pos");
  EXPECT_EQ(g, (VERTEX3, TEXCOORD2));
}

// Offsets add sizes in format order: 0, 3, 6, and the ubyte colour takes one float, so 7. Then 9,
// the tangent at 11, attribute 4 at 14, binormal at 18, unit 5 at 21 and attribute 1 at 25, for 26
// in all. The tangent keeps its three floats in the stride though attribute 4 holds its slot, so
// only nine of the ten components show in the 21-slot table.
TEST(VertexArraySlots, TableFollowsTheComponents) {
  VertexArray a((VERTEX3, NORMAL3, COLOR4_UBYTE, TEXCOORD2, TEXCOORD2, 2, TANGENT3, ATTRIB4, 4, BINORMAL3,
                 static_cast<VertexComponent>(55), ATTRIB1, 1));
  const auto &t = a.get_arrays();
  struct Expected {
    unsigned slot;
    int component;
    unsigned offset;
  };
  // The tangent is replaced by generic attribute 4, which shares its slot;
  // texture unit 5 (55) is generic attribute 13.
  const Expected expected[] = {{0, VERTEX3, 0}, {1, NORMAL3, 3},  {2, COLOR4_UBYTE, 6}, {3, TEXCOORD2, 7},
                               {5, 41, 9},      {11, 83, 14},      {12, BINORMAL3, 18},  {8, 68, 25},
                               {20, 55, 21}};
  ASSERT_EQ(t.size(), 21u);
  unsigned used = 0;
  for (const Expected &e : expected) {
    EXPECT_EQ(t[e.slot].component, e.component) << "slot " << e.slot;
    EXPECT_EQ(t[e.slot].offset, e.offset) << "slot " << e.slot;
  }
  // Empty slots have component 0, so this counts the slots in use.
  for (const auto &entry : t)
    used += entry.component != 0;
  EXPECT_EQ(used, 9u);
  EXPECT_EQ(a.get_stride(), 26u);
}

// The stride is 2 + 3 = 5 floats, so two vertices take 40 bytes, and float 9 is the last of the
// second vertex. Each appended vertex starts at zero.
TEST(VertexArrayData, AppendModifyResetClear) {
  VertexArray a((VERTEX2, COLOR3_FLOAT));
  EXPECT_EQ(a.size(), 0u);
  float *v = a.append();
  for (unsigned i = 0; i < 5; ++i)
    EXPECT_EQ(v[i], 0.0f);
  v[0] = 1;
  v = a.append();
  v[4] = 2;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a.get_data_size(), 40u);
  EXPECT_TRUE(a.is_dirty());
  // modify gives a pointer into the vertex already stored, so the write shows in get_data.
  a.modify(0)[1] = 3;
  EXPECT_EQ(a.get_data()[0], 1.0f);
  EXPECT_EQ(a.get_data()[1], 3.0f);
  EXPECT_EQ(a.get_data()[9], 2.0f);
  VertexArray copy(a);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.get_data()[9], 2.0f);
  // clear drops the vertices but keeps the format.
  a.clear();
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.get_format(), (VERTEX2, COLOR3_FLOAT));
  a.append();
  // reset drops the vertex appended just before. NORMAL3 + VERTEX4 give a stride of 7, and the
  // normal keeps slot 1.
  a.reset((NORMAL3, VERTEX4));
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.get_stride(), 7u);
  EXPECT_EQ(a.get_arrays()[1].component, NORMAL3);
  // Assignment takes the new format's stride and its empty vertex list.
  copy = a;
  EXPECT_EQ(copy.get_stride(), 7u);
  EXPECT_EQ(copy.size(), 0u);
}
