// Pages composed into a 64 x 32 texture (4 x 2 page units, 16 pixels to
// the unit), checked by read-back against where each statement must draw.

#include "demo/composer.h"

#include "datafile/collection.h"
#include "datafile/directorysource.h"
#include "datafile/parser.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/blend.h"
#include "gl/programs/program.h"
#include "gl/programs/shader.h"
#include "fs/path.h"
#include "gl/render/font.h"
#include "io/memory.h"
#include "tools/fontgen/pngwriter.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"
#include "show_helpers.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

typedef std::array<unsigned char, 4> Pixel;

// A program whose vertex stage places a unit-square mesh over "rect" (or, for
// text, scales glyph positions by "size" and moves them by "position").
Kvt::GL::Program *program(const std::string &vertex, const std::string &fragment, bool texcoords) {
  auto *p = new Kvt::GL::Program;
  p->attach_shader_owned(new Kvt::GL::VertexShader(vertex));
  p->attach_shader_owned(new Kvt::GL::FragmentShader(fragment));
  p->bind_attribute(Kvt::GL::VERTEX2, "vertex");
  if (texcoords)
    p->bind_attribute(Kvt::GL::TEXCOORD2, "texcoord_in");
  p->link();
  return p;
}

const char rect_vertex[] = "attribute vec2 vertex;\n"
                           "uniform vec4 rect;\n"
                           "varying vec2 texcoord;\n"
                           "void main() { texcoord = vertex; gl_Position = vec4(rect.xy + vertex*rect.zw, 0.0, 1.0); }\n";

Kvt::GL::Texture2D *solid_image(unsigned w, unsigned h, Pixel colour) {
  auto *t = new Kvt::GL::Texture2D;
  t->set_filter(Kvt::GL::NEAREST);
  t->storage(Kvt::GL::RGBA8, w, h, 1);
  std::vector<unsigned char> texels(std::size_t(w) * h * colour.size());
  for (std::size_t at = 0; at < texels.size(); at += colour.size())
    std::copy(colour.begin(), colour.end(), texels.begin() + at);
  t->image(0, Kvt::GL::RGBA, Kvt::GL::UNSIGNED_BYTE, texels.data());
  return t;
}

struct Page {
  Kvt::DataFile::Collection items;
  Kvt::GL::Texture2D target;
  Page() {
    auto *rect = new Kvt::GL::Mesh(Kvt::GL::VERTEX2);
    {
      Kvt::GL::MeshBuilder b(*rect);
      b.begin(Kvt::GL::TRIANGLE_STRIP);
      b.vertex(0, 1);
      b.vertex(0, 0);
      b.vertex(1, 1);
      b.vertex(1, 0);
      b.end();
    }
    items.add("compose_rect.mesh", rect);
    items.add("compose_solid.glsl", program(rect_vertex, "uniform vec4 color;\nvoid main() { gl_FragColor = color; }\n", false));
    items.add("compose_image.glsl",
              program(rect_vertex,
                      "uniform sampler2D image;\nvarying vec2 texcoord;\n"
                      "void main() { gl_FragColor = texture2D(image, texcoord); }\n",
                      false));
    items.add("compose_text.glsl",
              program("attribute vec2 vertex;\nattribute vec2 texcoord_in;\n"
                      "uniform vec2 size;\nuniform vec2 position;\nvarying vec2 texcoord;\n"
                      "void main() { texcoord = texcoord_in; gl_Position = vec4(vertex*size + position, 0.0, 1.0); }\n",
                      "uniform sampler2D image;\nvarying vec2 texcoord;\n"
                      "void main() { gl_FragColor = texture2D(image, texcoord); }\n",
                      true));
    // 200 x 100, blue.
    items.add("wide.png", solid_image(200, 100, {0, 0, 255, 255}));
    // A font with one glyph, A: a unit square of the white texture, advance 1.
    items.add("white.tex2d", solid_image(2, 2, {255, 255, 255, 255}));
    auto *font = new Kvt::GL::Font;
    font->set_texture(items.get<Kvt::GL::Texture2D>("white.tex2d"));
    Kvt::GL::Font::Glyph a;
    a.code = 'A';
    a.x2 = a.y2 = 1;
    a.w = a.h = 1;
    a.advance = 1;
    font->add_glyph(a);
    items.add("square.font", font);

    target.storage(Kvt::GL::RGBA8, 64, 32, 1);
  }

  void compose(const std::string &text) {
    Composer composer(items, target);
    EXPECT_EQ(composer.get_aspect(), 2.0f);
    Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
    Kvt::DataFile::Parser parser(mem, "test.page");
    Composer::Loader loader(composer);
    loader.load(parser);
  }

  std::vector<Pixel> read() {
    Kvt::GL::Blend::unbind();
    Kvt::GL::Framebuffer fb;
    fb.attach(Kvt::GL::COLOR_ATTACHMENT0, target, 0);
    fb.bind();
    std::vector<Pixel> pixels(64 * 32);
    glReadPixels(0, 0, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Kvt::GL::Framebuffer::unbind();
    return pixels;
  }
};

// Where in pixels a rectangle of page units lands: x0 <= x < x1, y0 <= y < y1.
struct Box {
  int x0, y0, x1, y1;
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

void expect_box(const std::vector<Pixel> &pixels, const Box &box, Pixel inside, Pixel outside, const char *what) {
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      Pixel want = box.contains(x, y) ? inside : outside;
      if (pixels[y * 64 + x] != want && ++wrong <= 3)
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(pixels[y * 64 + x][0]) << ","
                      << int(pixels[y * 64 + x][1]) << "," << int(pixels[y * 64 + x][2]) << ","
                      << int(pixels[y * 64 + x][3]);
    }
}

const Pixel red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
            white = {255, 255, 255, 255};

TEST(ComposerGL, Pages) {
  struct Case {
    const char *name;
    const char *page;
    Box box;
    Pixel inside, outside;
  };
  const Case cases[] = {
      {"clear", "color 1 0 0; clear;", {0, 0, 64, 32}, red, red},
      // On a 2:1 target the whole page is 4 x 2 units from (-2, -1).
      {"rectangle over the page", "color 1 0 0; clear; color 0 1 0; position -2 -1; rectangle 4 2;", {0, 0, 64, 32},
       green, green},
      {"rectangle", "color 1 0 0; clear; color 0 1 0; position -1 0; rectangle 1.5 0.5;", {16, 16, 40, 24}, green,
       red},
      // The image's 2:1 proportions give the missing width.
      {"image by height", "color 1 0 0; clear; position 0 0; image \"wide.png\" 0 0.5;", {32, 16, 48, 24}, blue,
       red},
      {"image by width", "color 1 0 0; clear; position -2 -1; image \"wide.png\" 1 0;", {0, 0, 16, 8}, blue, red},
      {"image of no size", "color 1 0 0; clear; position 0 0; image \"wide.png\" 0 0;", {0, 0, 0, 0}, blue, red},
      {"text from the position", "color 1 0 0; clear; font \"square.font\"; position -1 0; text \"AA\" 0.5 0;",
       {16, 16, 32, 24}, white, red},
      {"text ending at the position", "color 1 0 0; clear; font \"square.font\"; position 1 0; text \"AA\" 0.5 1;",
       {32, 16, 48, 24}, white, red},
      {"text centred", "color 1 0 0; clear; font \"square.font\"; position 0 -0.5; text \"AA\" 0.5 0.5;",
       {24, 8, 40, 16}, white, red},
  };
  for (const Case &c : cases) {
    Page page;
    page.compose(c.page);
    expect_box(page.read(), c.box, c.inside, c.outside, c.name);
  }
}

TEST(ComposerGL, Errors) {
  Page page;
  try {
    page.compose("color 1 0 0; clear; text \"A\" 1 0;");
    ADD_FAILURE() << "text without a font";
  } catch (const std::exception &e) {
    EXPECT_NE(std::string(e.what()).find("Composer::draw_text"), std::string::npos) << e.what();
  }
  // What came before the failure stays drawn.
  expect_box(page.read(), {0, 0, 64, 32}, red, red, "before the failure");
  Composer composer(page.items, page.target);
  EXPECT_THROW(composer.draw_text("A", 1, 0), std::logic_error);
  EXPECT_THROW(page.compose("font \"missing.font\";"), std::exception);
  Kvt::DataFile::Collection empty;
  EXPECT_THROW(Composer(empty, page.target), Kvt::key_error);
}

// The show's own compose programs, with a picture and a font atlas written
// as PNG files at test time: their rows go from the top, as in every file, so
// the quadrant seen at the top left of a file must come out at the top left
// of the page. The magazine shows a page with texture coordinate t = 1 at the
// sheet's top edge (the sheet's mesh maps its height to t from 0 to 1), and t
// = 1 is the composed texture's last row, where the page's y = 1 is drawn.
TEST(ComposerGL, ShowProgramsKeepPicturesAndTextUpright) {
  const std::string data_dir = KVT_SHOW_DATA_DIR;
  KvtTest::TempDir tmp("kvt_upright_page");
  // 8 x 8, rows from the top: red | green over blue | white.
  std::vector<unsigned char> quadrants;
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x) {
      static const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      const unsigned char *c = colours[(y >= 4) * 2 + (x >= 4)];
      quadrants.insert(quadrants.end(), c, c + 3);
    }
  KvtTest::write_file(tmp.file("quadrants.png"), Kvt::Tools::encode_png(quadrants, 8, 8, 3));
  // An atlas inked in its top left quarter only, and a font whose one glyph,
  // A, is the whole atlas in a unit square.
  std::vector<unsigned char> atlas(8 * 8, 0);
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 4; ++x)
      atlas[y * 8 + x] = 255;
  KvtTest::write_file(tmp.file("corner_atlas.png"), Kvt::Tools::encode_png(atlas, 8, 8, 1));
  KvtTest::write_file(tmp.file("corner.font"), "native_size 1;\nascent 1;\ndescent 0;\ncap_height 1;\nx_height 1;\n"
                                               "texture \"corner_atlas.png\";\n"
                                               "glyph 65 { texcoords 0 0 1 1; size 1 1; offset 0 0; advance 1; };\n");

  KvtTest::ShowCollection show(data_dir.substr(0, data_dir.rfind('/')));
  Kvt::DataFile::DirectorySource scratch;
  scratch.add_directory(Kvt::FS::Path(tmp.path));
  show.res->add_source(scratch);

  // Each fills the 32 x 32 page, 2 x 2 units from (-1, -1).
  struct Case {
    const char *name;
    const char *page;
    Pixel top_left, top_right, bottom_left, bottom_right;
  };
  const Pixel black = {0, 0, 0, 255};
  const Case cases[] = {
      {"image", "color 0 0 0; clear; position -1 -1; image \"quadrants.png\" 2 2;", red, green, blue, white},
      {"text", "color 0 0 0; clear; font \"corner.font\"; color 1 1 1; position -1 -1; text \"A\" 2 0;", white,
       black, black, black},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Kvt::GL::Texture2D target;
    target.storage(Kvt::GL::RGBA8, 32, 32, 1);
    {
      Composer composer(*show.res, target);
      Kvt::IO::Memory mem(c.page, static_cast<unsigned>(std::string(c.page).size()));
      Kvt::DataFile::Parser parser(mem, "upright.page");
      Composer::Loader loader(composer);
      loader.load(parser);
    }
    Kvt::GL::Blend::unbind();
    Kvt::GL::Framebuffer fb;
    fb.attach(Kvt::GL::COLOR_ATTACHMENT0, target, 0);
    fb.bind();
    std::vector<Pixel> pixels(32 * 32);
    glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Kvt::GL::Framebuffer::unbind();
    // Read-back rows go from the bottom (t = 0). The filter blends a
    // texel's worth round the middle, and at the edges the opposite edge
    // (the textures repeat), so only each quadrant's inner 8 x 8 is checked.
    const auto inner = [](int v) { return (v >= 4 && v < 12) || (v >= 20 && v < 28); };
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        if (!inner(x) || !inner(y))
          continue;
        const bool top = y >= 20, left = x < 12;
        const Pixel want = top ? (left ? c.top_left : c.top_right) : (left ? c.bottom_left : c.bottom_right);
        const Pixel &got = pixels[y * 32 + x];
        if (got != want && ++wrong <= 3)
          ADD_FAILURE() << (top ? "top " : "bottom ") << (left ? "left" : "right") << " pixel " << x << "," << y
                        << " is " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << "," << int(got[3]);
      }
  }
}

} // namespace
