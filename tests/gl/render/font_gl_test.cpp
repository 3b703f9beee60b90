// Fonts with a GL context: textures given inline (owned) or by name (shared
// with the collection), fonts as collection items, and direct drawing
// against the texels and colour it should show.

#include "gl/render/font.h"

#include "datafile/except.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/matrix.h"
#include "gl/platform/matrixstack.h"
#include "gl/platform/color.h"
#include "gl/render/material.h"
#include "stringcodec/utf8.h"

#include "../common/glenvironment.h"
#include "render_helpers.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using Kvt::StringCodec::Utf8;
using RGB = std::array<int, 3>;

TEST(FontGLTest, InlineTextureIsOwned) {
  unsigned id = 0;
  {
    auto font = std::make_unique<Font>();
    KvtTest::load_text<Font::Loader>(*font, "texture { storage LUMINANCE 8 4; min_filter NEAREST; };\n"
                                            "glyph 65 { advance 1; };\n");
    ASSERT_TRUE(font->has_texture());
    const Texture2D &t = font->get_texture();
    EXPECT_EQ(t.get_width(), 8u);
    EXPECT_EQ(t.get_min_filter(), NEAREST);
    id = t.get_id();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(glIsTexture(id));
  }
  // Deleted with the font that owned it.
  EXPECT_FALSE(glIsTexture(id));
}

TEST(FontGLTest, NamedTextureIsShared) {
  KvtTest::FixtureResources res;
  res.set_default_texture_filter(NEAREST);
  const Font &font = res.get<Font>("blocks.font");
  const Texture2D &atlas = res.get<Texture2D>("font_atlas.png");
  EXPECT_EQ(&font.get_texture(), &atlas);
  EXPECT_EQ(atlas.get_width(), 8u);
  EXPECT_EQ(atlas.get_height(), 4u);
  EXPECT_EQ(font.get_ascent(), 0.75f);
  EXPECT_EQ(font.get_descent(), 0.25f);
  Utf8::Decoder dec;
  EXPECT_FLOAT_EQ(font.get_string_width("AB", dec), 1.0f + 0.25f + 1.5f);

  // A font of its own on the same texture leaves it alive when destroyed;
  // so does replacing the texture of a font.
  {
    Font other;
    Kvt::IO::Memory mem("texture \"font_atlas.png\";", 25);
    Kvt::DataFile::Parser parser(mem, "other.font");
    Font::Loader loader(other, res);
    loader.load(parser);
    EXPECT_EQ(&other.get_texture(), &atlas);
    Texture2D replacement;
    other.set_texture(replacement);
    EXPECT_EQ(&other.get_texture(), &replacement);
  }
  EXPECT_TRUE(glIsTexture(atlas.get_id()));
}

TEST(FontGLTest, NamedTextureOfAnotherType) {
  KvtTest::FixtureResources res;
  res.get<Material>("grey.mat");
  Font font;
  Kvt::IO::Memory mem("texture \"grey.mat\";", 19);
  Kvt::DataFile::Parser parser(mem, "wrong.font");
  Font::Loader loader(font, res);
  try {
    loader.load(parser);
    FAIL() << "no error";
  } catch (const Kvt::DataFile::data_error &e) {
    EXPECT_EQ(e.get_line(), 1u);
    EXPECT_NE(std::string(e.what()).find("type_mismatch"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(font.has_texture());
}

RGB pixel(int x, int y) {
  unsigned char p[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

void expect_pixel(int x, int y, const RGB &want, const std::string &what) {
  RGB got = pixel(x, y);
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], 2) << what << " at (" << x << ", " << y << ") channel " << i;
}

TEST(FontGLTest, DrawStringShowsTheGlyphTexelsTinted) {
  KvtTest::FixtureResources res;
  res.set_default_texture_filter(NEAREST);
  const Font &font = res.get<Font>("blocks.font");

  glViewport(0, 0, 64, 64);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  MatrixStack::projection() = Matrix::ortho(0, 64, 0, 64, -1, 1);
  // 16 pixels per font unit, the baseline at y = 8.
  MatrixStack::modelview() = Matrix::translation(Matrix::Vector3(0, 8, 0)) *
                             Matrix::scaling(Matrix::Vector3(16, 16, 1));

  // Unit 0 gets back what it held.
  Texture2D other;
  other.storage(RGBA, 1, 1, 1);
  other.bind_to(0);
  Utf8::Decoder dec;
  font.draw_string("AB", dec, Color(1.0f, 0.5f, 0.25f, 1.0f));
  EXPECT_EQ(Texture::get_bound(0), &other);

  // A from x 0 to 16, B from 20 (advance 1 and kerning 0.25) to 36; both
  // from y 8 to 24. White texels tinted, then mid-grey ones.
  expect_pixel(8, 16, {255, 128, 64}, "A");
  expect_pixel(1, 9, {255, 128, 64}, "A corner");
  expect_pixel(28, 16, {128, 64, 32}, "B");
  expect_pixel(34, 22, {128, 64, 32}, "B corner");
  expect_pixel(18, 16, {0, 0, 0}, "kerning gap");
  expect_pixel(40, 16, {0, 0, 0}, "after B");
  expect_pixel(8, 4, {0, 0, 0}, "below the baseline");
  expect_pixel(8, 28, {0, 0, 0}, "above A");

  // With nothing on unit 0 before, nothing stays.
  Texture::unbind_from(0);
  font.draw_string("A", dec, Color());
  EXPECT_EQ(Texture::get_bound(0), nullptr);
  // Malformed text throws and unit 0 still gets back what it held.
  other.bind_to(0);
  EXPECT_THROW(font.draw_string("A\xC3", dec, Color()), std::exception);
  EXPECT_EQ(Texture::get_bound(0), &other);
  Texture::unbind_from(0);
  MatrixStack::projection() = Matrix();
  MatrixStack::modelview() = Matrix();
}

} // namespace
