// Fonts without a GL context: widths and advances with kerning and missing
// glyphs, the quads laid out into a builder, the ".font" and glyph
// vocabularies, duplicates and malformed text.

#include "gl/render/font.h"

#include "core/except.h"
#include "datafile/except.h"
#include "gl/objects/primitivebuilder.h"
#include "gl/objects/vertexarray.h"
#include "gl/platform/matrix.h"
#include "gl/platform/color.h"
#include "stringcodec/except.h"
#include "stringcodec/utf8.h"

#include "render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Kvt::GL;
using Kvt::StringCodec::Utf8;

Font::Glyph make_glyph(unsigned code, float advance, float w = 0.5f, float h = 0.75f, float off_x = 0.0f,
                       float off_y = 0.0f) {
  Font::Glyph g;
  g.code = code;
  g.x1 = code * 0.01f;
  g.y1 = 0.25f;
  g.x2 = code * 0.01f + 0.005f;
  g.y2 = 0.5f;
  g.w = w;
  g.h = h;
  g.off_x = off_x;
  g.off_y = off_y;
  g.advance = advance;
  return g;
}

// A (advance 1), B (2), C (0.5), e-acute (0.75); X has no glyph. Kerning
// (A, B) -0.25, (B, X) 0.5, (X, A) 3, (A, e-acute) 0.125.
void fill(Font &font) {
  // The two pairs that include X kern against a code with no glyph. The width and advance tests
  // below show that (B, X) adds its 0.5 when B comes first, while the 3 of (X, A) is never added.
  font.add_glyph(make_glyph('A', 1.0f));
  font.add_glyph(make_glyph('B', 2.0f));
  font.add_glyph(make_glyph('C', 0.5f));
  font.add_glyph(make_glyph(0xE9, 0.75f));
  font.set_kerning('A', 'B', -0.25f);
  font.set_kerning('B', 'X', 0.5f);
  font.set_kerning('X', 'A', 3.0f);
  font.set_kerning('A', 0xE9, 0.125f);
}

// What a primitive builder receives: each primitive with its vertices.
struct Prim {
  // Filled from get_type() when on_begin opens the entry, so each begin/end pair the font issues
  // becomes one Prim.
  PrimitiveType type;
  std::vector<std::array<float, 4>> vertices; // s, t, x, y
};

// Built before the builder, which keeps a reference to the array.
struct ArrayHolder {
  VertexArray storage{(TEXCOORD2, VERTEX2)};
};

// ArrayHolder is listed before PrimitiveBuilder so that storage is constructed first; swapping the
// base order would pass PrimitiveBuilder an array that does not exist yet.
class RecordingBuilder : private ArrayHolder, public PrimitiveBuilder {
public:
  RecordingBuilder() : PrimitiveBuilder(storage) {}
  std::vector<Prim> prims;

protected:
  // The base call comes first so the builder still does its own work with the vertex. Only
  // texcoord 0 and x, y are recorded. z must be 0 because glyph quads lie flat in the text plane.
  void emit_vertex(const Vector4 &position) override {
    PrimitiveBuilder::emit_vertex(position);
    const Vector4 &tc = get_texcoord(0);
    // A vertex sent before any on_begin has no Prim to go into. ASSERT here only returns from this
    // override, not from the test.
    ASSERT_FALSE(prims.empty());
    prims.back().vertices.push_back({tc[0], tc[1], position[0], position[1]});
    EXPECT_FLOAT_EQ(position[2], 0.0f);
  }
  // Each begin opens a new, empty record. Vertices are appended to the newest one, so the number
  // of Prims equals the number of begins.
  void on_begin() override { prims.push_back(Prim{get_type(), {}}); }
  void on_end() override {}
  void on_element(unsigned) override {}
};

// A font with no glyphs or texture still gives unit metrics. Only the texture accessors, and
// drawing, need a texture and throw logic_error without one.
TEST(FontTest, DefaultsAndMissingTexture) {
  Font font;
  EXPECT_EQ(font.get_native_size(), 1.0f);
  EXPECT_EQ(font.get_ascent(), 1.0f);
  EXPECT_EQ(font.get_descent(), 0.0f);
  EXPECT_EQ(font.get_cap_height(), 1.0f);
  EXPECT_EQ(font.get_x_height(), 0.5f);
  EXPECT_FALSE(font.has_texture());
  try {
    font.get_texture();
    FAIL() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "No texture");
  }
  Utf8::Decoder dec;
  EXPECT_THROW(font.draw_string("A", dec, Color()), std::logic_error);
}

// Each width is the sum of glyph advances plus kerning. For "AB": 1 + (-0.25) + 2 = 2.75. "BA" is
// 3 because no (B, A) pair exists. For "BXA": 2 + 0.5 for (B, X), X adds 0, (X, A) is skipped,
// then A adds 1, giving 3.5. "A\xC3\xA9" is the UTF-8 encoding of U+00E9, so it decodes to the
// e-acute glyph.
TEST(FontTest, StringWidths) {
  Font font;
  fill(font);
  struct Case {
    const char *text;
    float width;
  } cases[] = {
      {"", 0.0f},
      {"A", 1.0f},
      {"AB", 1.0f - 0.25f + 2.0f},
      {"ABA", 1.0f - 0.25f + 2.0f + 1.0f},
      {"BA", 3.0f},
      {"XX", 0.0f},
      // The pair (last glyph, missing character) counts; the missing one adds
      // nothing, and neither does a pair it starts.
      {"BXA", 2.0f + 0.5f + 1.0f},
      {"XA", 1.0f},
      {"AX", 1.0f},
      {"A\xC3\xA9", 1.0f + 0.125f + 0.75f},
      {"CCCC", 2.0f},
  };
  for (const Case &c : cases) {
    // A fresh decoder for each case, so a partial sequence from one string cannot carry into the
    // next.
    Utf8::Decoder dec;
    EXPECT_FLOAT_EQ(font.get_string_width(c.text, dec), c.width) << '"' << c.text << '"';
  }
}

// The advance is the glyph's own advance plus the kerning to next, where next 0 means no following
// character. A code with no glyph gives 0 even with kerning set, as in (X, A) = 0 despite 3. For
// ('B', 'X'): 2 + 0.5 = 2.5.
TEST(FontTest, GlyphAdvances) {
  Font font;
  fill(font);
  struct Case {
    unsigned code, next;
    float advance;
  } cases[] = {
      {'A', 'B', 0.75f}, {'A', 0, 1.0f},  {'B', 'X', 2.5f}, {'B', 0, 2.0f},
      {'X', 'A', 0.0f},  {'X', 0, 0.0f},  {'C', 'A', 0.5f}, {'A', 0xE9, 1.125f},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(font.get_glyph_advance(c.code, c.next), c.advance) << c.code << " " << c.next;
}

TEST(FontTest, KerningIsReplaced) {
  Font font;
  fill(font);
  // A second set_kerning for the same pair replaces the first value rather than adding to it: 1 +
  // 1 = 2, not 1 - 0.25 + 1.
  font.set_kerning('A', 'B', 1.0f);
  EXPECT_FLOAT_EQ(font.get_glyph_advance('A', 'B'), 2.0f);
}

TEST(FontTest, GlyphQuad) {
  Font font;
  Font::Glyph g = make_glyph('Q', 1.5f, 0.5f, 0.75f, 0.125f, -0.25f);
  g.x1 = 0.1f;
  g.y1 = 0.2f;
  g.x2 = 0.3f;
  g.y2 = 0.4f;
  font.add_glyph(g);
  RecordingBuilder b;
  Utf8::Decoder dec;
  // The quad spans x from off_x to off_x + w (0.125 to 0.625) and y from off_y to off_y + h (-0.25
  // to 0.5). Texture t runs y1 at the bottom to y2 at the top.
  font.build_string("Q", dec, b);
  ASSERT_EQ(b.prims.size(), 1u);
  EXPECT_EQ(b.prims[0].type, TRIANGLE_STRIP);
  // Upper left, lower left, upper right, lower right.
  std::vector<std::array<float, 4>> want = {{0.1f, 0.4f, 0.125f, 0.5f},
                                            {0.1f, 0.2f, 0.125f, -0.25f},
                                            {0.3f, 0.4f, 0.625f, 0.5f},
                                            {0.3f, 0.2f, 0.625f, -0.25f}};
  ASSERT_EQ(b.prims[0].vertices.size(), 4u);
  for (unsigned i = 0; i < 4; ++i)
    for (unsigned k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(b.prims[0].vertices[i][k], want[i][k]) << "vertex " << i << " value " << k;
}

// The lower-left x of each quad laid out.
std::vector<float> quad_origins(const Font &font, const std::string &text, RecordingBuilder &b) {
  Utf8::Decoder dec;
  font.build_string(text, dec, b);
  std::vector<float> xs;
  for (const Prim &p : b.prims) {
    EXPECT_EQ(p.type, TRIANGLE_STRIP);
    EXPECT_EQ(p.vertices.size(), 4u);
    // Index 1 is the lower-left corner, following the vertex order checked in GlyphQuad. The -1000
    // placeholder avoids indexing a short strip, so a bad vertex count fails the check above
    // instead of reading out of range.
    xs.push_back(p.vertices.size() > 1 ? p.vertices[1][2] : -1000.0f);
  }
  return xs;
}

// Origins add up advance plus kerning. In "ABA" A sits at 0, B at 1 - 0.25 = 0.75, and A at 0.75 +
// 2 = 2.75. In "A\xC3\xA9C", e-acute sits at 1 + 0.125 = 1.125 and C at 1.125 + 0.75 = 1.875.
// Unlike get_string_width, which counts (B, X) for "BXA", layout does not add that 0.5.
TEST(FontTest, LayoutAdvancesWithKerningAndSkipsMissing) {
  Font font;
  fill(font);
  struct Case {
    const char *text;
    std::vector<float> xs;
  } cases[] = {
      {"", {}},
      {"XX", {}},
      {"A", {0.0f}},
      {"AB", {0.0f, 0.75f}},
      {"ABA", {0.0f, 0.75f, 2.75f}},
      // The missing X is skipped: A follows B by B's advance and the kerning
      // of (B, A), which has none.
      {"BXA", {0.0f, 2.0f}},
      {"XA", {0.0f}},
      {"A\xC3\xA9" "C", {0.0f, 1.125f, 1.875f}},
  };
  for (const Case &c : cases) {
    // A new builder for each case, so quads from earlier strings are not counted.
    RecordingBuilder b;
    std::vector<float> xs = quad_origins(font, c.text, b);
    ASSERT_EQ(xs.size(), c.xs.size()) << '"' << c.text << '"';
    for (std::size_t i = 0; i < xs.size(); ++i)
      EXPECT_FLOAT_EQ(xs[i], c.xs[i]) << '"' << c.text << "\" glyph " << i;
  }
}

TEST(FontTest, LayoutFollowsAndRestoresTheBuildersMatrix) {
  Font font;
  fill(font);
  RecordingBuilder b;
  Matrix before = Matrix::translation(Matrix::Vector3(10.0f, 20.0f, 0.0f));
  // Translation then scale maps a font point (x, y) to (10 + 2x, 20 + 3y). This is how the
  // expected coordinates below are derived.
  before.scale(Matrix::Vector3(2.0f, 3.0f, 1.0f));
  b.matrix = before;
  Utf8::Decoder dec;
  font.build_string("AB", dec, b);
  ASSERT_EQ(b.prims.size(), 2u);
  // B's lower left at (0.75, 0) in font units: (10 + 1.5, 20).
  EXPECT_FLOAT_EQ(b.prims[1].vertices[1][2], 11.5f);
  EXPECT_FLOAT_EQ(b.prims[1].vertices[1][3], 20.0f);
  // Upper right of B: (0.75 + 0.5, 0.75) -> (12.5, 22.25).
  EXPECT_FLOAT_EQ(b.prims[1].vertices[2][2], 12.5f);
  EXPECT_FLOAT_EQ(b.prims[1].vertices[2][3], 22.25f);
  // The builder's matrix is changed per glyph during the build, but it must end equal to what the
  // caller set.
  EXPECT_EQ(b.matrix.top(), before);
}

TEST(FontTest, MalformedUtf8Throws) {
  Font font;
  fill(font);
  // In order: a two-byte sequence cut short, a byte that can never start a sequence, a three-byte
  // sequence cut short, and an overlong encoding of U+0000.
  const char *bad[] = {"A\xC3", "\xFF\x41", "AB\xE2\x82", "\xC0\x80"};
  for (const char *text : bad) {
    Utf8::Decoder dec;
    EXPECT_THROW(font.get_string_width(text, dec), Kvt::StringCodec::invalid_sequence) << text;
    RecordingBuilder b;
    Matrix before = Matrix::translation(Matrix::Vector3(1.0f, 2.0f, 0.0f));
    b.matrix = before;
    Utf8::Decoder dec2;
    EXPECT_THROW(font.build_string(text, dec2, b), Kvt::StringCodec::invalid_sequence) << text;
    // The matrix must be restored even when decoding throws partway through the string.
    EXPECT_EQ(b.matrix.top(), before) << text;
  }
  // A decoder told to ignore errors skips the bad bytes.
  Utf8::Decoder lenient(Kvt::StringCodec::IGNORE_ERRORS);
  // The bad byte is dropped and A and B stay adjacent, so their kerning still applies: 1 - 0.25 +
  // 2 = 2.75.
  EXPECT_FLOAT_EQ(font.get_string_width("A\xFF" "B", lenient), 2.75f);
}

TEST(FontTest, DuplicateGlyphThrowsAndKeepsTheFirst) {
  Font font;
  font.add_glyph(make_glyph('A', 1.0f));
  // Calling add_glyph directly rejects a repeated code and keeps the first glyph. The loader test
  // below shows a repeated glyph block being ignored without an error.
  EXPECT_THROW(font.add_glyph(make_glyph('A', 5.0f)), Kvt::key_error);
  EXPECT_FLOAT_EQ(font.get_glyph_advance('A', 0), 1.0f);
}

TEST(FontTest, LoaderReadsMetricsGlyphsAndKerning) {
  Font font;
  KvtTest::load_text<Font::Loader>(font, "native_size 48;\n"
                                         "ascent 0.875;\n"
                                         "descent 0.25;\n"
                                         "cap_height 0.75;\n"
                                         "x_height 1;\n"
                                         "glyph 65 { texcoords 0.125 0.25 0.5 1; size 0.5 0.75; offset -0.0625 "
                                         "-0.125; advance 0.625; };\n"
                                         "glyph 66 { advance 1; };\n"
                                         "glyph 65 { advance 9; };\n"
                                         "kerning 65 66 -0.125;\n"
                                         "kerning 65 66 -0.25;\n");
  EXPECT_EQ(font.get_native_size(), 48.0f);
  EXPECT_EQ(font.get_ascent(), 0.875f);
  EXPECT_EQ(font.get_descent(), 0.25f);
  EXPECT_EQ(font.get_cap_height(), 0.75f);
  EXPECT_EQ(font.get_x_height(), 1.0f);
  const Font::Glyph *a = font.find_glyph(65);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->code, 65u);
  // The first definition stands.
  EXPECT_EQ(a->advance, 0.625f);
  EXPECT_EQ(a->x1, 0.125f);
  EXPECT_EQ(a->y1, 0.25f);
  EXPECT_EQ(a->x2, 0.5f);
  EXPECT_EQ(a->y2, 1.0f);
  EXPECT_EQ(a->w, 0.5f);
  EXPECT_EQ(a->h, 0.75f);
  EXPECT_EQ(a->off_x, -0.0625f);
  EXPECT_EQ(a->off_y, -0.125f);
  // Statements left out of a block leave zeros.
  const Font::Glyph *b = font.find_glyph(66);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->advance, 1.0f);
  EXPECT_EQ(b->x1, 0.0f);
  EXPECT_EQ(b->y2, 0.0f);
  EXPECT_EQ(b->w, 0.0f);
  EXPECT_EQ(b->off_y, 0.0f);
  // The second kerning statement replaces the first: 0.625 + (-0.25) = 0.375. A repeated glyph
  // block, by contrast, is not applied.
  EXPECT_FLOAT_EQ(font.get_glyph_advance(65, 66), 0.375f);
  EXPECT_EQ(font.find_glyph(0), nullptr);
}

// The cases are a size with one value, a glyph code given as a string, and a kerning line with no
// amount. An empty needle is found in any message, so those cases check only the line number.
TEST(FontTest, LoaderErrors) {
  struct Case {
    const char *text;
    unsigned line;
    const char *needle;
  } cases[] = {
      {"ascent 1;\nglyph 65 { size 1; };\n", 2, ""},
      {"glyph 65 { advance 1; };\nglyph \"B\" { advance 1; };\n", 2, ""},
      {"kerning 65 66;\n", 1, ""},
      {"bogus 1;\n", 1, "bogus"},
      // A named texture needs a collection.
      {"ascent 1;\n\ntexture \"atlas.png\";\n", 3, "no_collection"},
  };
  for (const Case &c : cases) {
    Font font;
    try {
      KvtTest::load_text<Font::Loader>(font, c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Kvt::DataFile::data_error &e) {
      // load_text parses under the source name "item", so every error here names that source.
      EXPECT_EQ(e.get_source(), "item") << c.text;
      EXPECT_EQ(e.get_line(), c.line) << c.text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
    }
  }
}

} // namespace
