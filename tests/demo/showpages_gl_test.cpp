// The magazine's composed pages, from the show's generated data tree (fonts
// and page images included). Each page is composed as the magazine composes
// it, into a 724 x 1024 RGB texture, and written to pages/NAME.png in the
// build tree to be looked at. Its statements are also read by a checker of
// their own: every line of text has a font, a glyph for each character and
// room on the page. And a composed fill and a page image of the same grey
// look the same on the screen.

#include "demo/composer.h"
#include "demo/resources.h"

#include "datafile/directorysource.h"
#include "datafile/parser.h"
#include "fs/path.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/blend.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/font.h"
#include "gl/render/pipeline.h"
#include "gl/render/pipelinebuilder.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/renderable.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"
#include "io/memory.h"
#include "io/seekable.h"
#include "stringcodec/utf8.h"
#include "tools/fontgen/pngwriter.h"
#include "tools/pagegen/jpegwriter.h"

#include "../gl/common/glenvironment.h"
#include "show_helpers.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

typedef std::array<unsigned char, 3> Rgb;

// The pages the main stage composes.
const char *const pages[] = {"cover.page",   "message1.page", "message2.page", "ruroz1.page",
                             "ruroz2.page",  "ruroz3.page",   "ruroz4.page",   "compo.page",
                             "moreinfo.page", "credits.page",  "back.page"};

// As the magazine sizes them: 1024 high, as wide as an A4 sheet's proportions.
const unsigned page_width = 724, page_height = 1024;

const std::string show_tree = KVT_SHOW_TREE;
const std::string out_dir = std::string(KVT_TEST_BINARY_DIR) + "/pages";

// Rows from the top.
std::vector<Rgb> read_back(Kvt::GL::Texture2D &target) {
  const unsigned w = target.get_width(), h = target.get_height();
  Kvt::GL::Framebuffer fb;
  fb.attach(Kvt::GL::COLOR_ATTACHMENT0, target, 0);
  fb.bind();
  std::vector<Rgb> rows(std::size_t(w) * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  Kvt::GL::Framebuffer::unbind();
  std::vector<Rgb> top_down(rows.size());
  for (unsigned y = 0; y < h; ++y)
    std::copy(rows.begin() + std::ptrdiff_t(y) * w, rows.begin() + std::ptrdiff_t(y + 1) * w,
              top_down.begin() + std::ptrdiff_t(h - 1 - y) * w);
  return top_down;
}

// The page's linear-light texels written out as the screen shows them, sRGB
// encoded.
void save_png(const std::vector<Rgb> &pixels, unsigned w, unsigned h, const std::string &name) {
  mkdir(out_dir.c_str(), 0777);
  std::vector<unsigned char> bytes;
  bytes.reserve(pixels.size() * 3);
  for (const Rgb &p : pixels)
    for (unsigned char c : p)
      bytes.push_back(KvtTest::to_srgb(c));
  KvtTest::write_file(out_dir + "/" + name + ".png", Kvt::Tools::encode_png(bytes, w, h, 3));
}

// The show's items without the edition's directory, so that the pages for
// any edition are served.
struct GenericCollection {
  Kvt::DataFile::DirectorySource source;
  Kvt::GL::Resources res;
  explicit GenericCollection(const Resources &show) {
    source.add_directory(Kvt::FS::Path(show_tree + "/data"));
    res.set_srgb_conversion(show.get_srgb_conversion());
    res.add_source(source);
  }
};

// Composes a page's statements as the magazine does.
std::vector<Rgb> compose_stream(Kvt::DataFile::Collection &res, Kvt::IO::Base &stream, const std::string &name) {
  Kvt::GL::Texture2D target;
  target.storage(Kvt::GL::RGB8, page_width, page_height, 1);
  target.set_min_filter(Kvt::GL::LINEAR);
  {
    Composer composer(res, target);
    Composer::Loader loader(composer);
    Kvt::DataFile::Parser parser(stream, name);
    loader.load(parser);
  }
  Kvt::GL::Blend::unbind();
  return read_back(target);
}

std::vector<Rgb> compose(Kvt::DataFile::Collection &res, const std::string &name) {
  std::unique_ptr<Kvt::IO::Seekable> stream(res.open_raw(name));
  if (!stream)
    throw std::runtime_error(name + " not found");
  return compose_stream(res, *stream, name);
}

std::vector<Rgb> compose_text(Kvt::DataFile::Collection &res, const std::string &statements, const std::string &name) {
  Kvt::IO::Memory stream(statements.data(), unsigned(statements.size()));
  return compose_stream(res, stream, name);
}

// The page's statements without its lines of text; pages keep one
// statement a line.
std::string without_text(const std::string &page) {
  std::istringstream lines(page);
  std::string kept, line;
  while (std::getline(lines, line))
    if (line.compare(0, 5, "text ") != 0)
      kept += line + "\n";
  return kept;
}

// The share of the page taken by its commonest colour.
double commonest_share(const std::vector<Rgb> &pixels) {
  std::map<Rgb, std::size_t> counts;
  std::size_t most = 0;
  for (const Rgb &p : pixels)
    most = std::max(most, ++counts[p]);
  return double(most) / double(pixels.size());
}

// The share of the page where two compositions of it differ.
double changed_share(const std::vector<Rgb> &a, const std::vector<Rgb> &b) {
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    changed += a[i] != b[i];
  return double(changed) / double(a.size());
}

// Each page is composed, saved, and composed again without its text: the
// fills must show over the clear, and the text over the fills, each on a
// good part of the page. A font atlas sampled wrongly, or text in the colour
// under it, would leave the text out.
TEST(ShowPages, EveryPageComposesWithItsFillsAndText) {
  KvtTest::ShowCollection show(show_tree);
  for (const char *name : pages) {
    SCOPED_TRACE(name);
    std::vector<Rgb> pixels, plain;
    ASSERT_NO_THROW(pixels = compose(*show.res, name));
    save_png(pixels, page_width, page_height, name);
    std::unique_ptr<Kvt::IO::Seekable> io(show.res->open_raw(name));
    const std::string statements = KvtTest::read_all(*io);
    ASSERT_NO_THROW(plain = compose_text(*show.res, without_text(statements), name));
    EXPECT_LT(commonest_share(plain), 0.95);
    EXPECT_GT(changed_share(pixels, plain), 0.005);
  }
}

// The edition's own cover and credits hide the ones for any edition; those
// are composed too, from the data directory alone, to be looked at.
TEST(ShowPages, EditionPagesHideTheGenericOnes) {
  KvtTest::ShowCollection show(show_tree);
  for (const std::string name : {"cover.page", "credits.page"}) {
    SCOPED_TRACE(name);
    const std::string edition = KvtTest::read_file(show_tree + "/data/tavunki2018.2/" + name);
    const std::string generic = KvtTest::read_file(show_tree + "/data/" + name);
    ASSERT_FALSE(edition.empty());
    ASSERT_FALSE(generic.empty());
    EXPECT_NE(edition, generic);
    std::unique_ptr<Kvt::IO::Seekable> io(show.res->open_raw(name));
    ASSERT_TRUE(io);
    EXPECT_EQ(KvtTest::read_all(*io), edition);
  }
  GenericCollection generic(*show.res);
  for (const std::string name : {"cover.page", "credits.page"}) {
    std::vector<Rgb> pixels;
    ASSERT_NO_THROW(pixels = compose(generic.res, name)) << name;
    save_png(pixels, page_width, page_height, "generic_" + name);
    std::unique_ptr<Kvt::IO::Seekable> io(generic.res.open_raw(name));
    const std::vector<Rgb> plain = compose_text(generic.res, without_text(KvtTest::read_all(*io)), name);
    EXPECT_GT(changed_share(pixels, plain), 0.01) << name;
  }
}

// Reads a page's statements as the composer would, without drawing: where
// each line of text lands and whether its font has every character.
struct PageCheck {
  Kvt::DataFile::Collection &res;
  float aspect;
  const Kvt::GL::Font *font = nullptr;
  float x = 0, y = 0;
  std::vector<std::string> problems;

  PageCheck(Kvt::DataFile::Collection &r, float a) : res(r), aspect(a) {}

  void text(const std::string &t, float size, float alignment) {
    if (!font) {
      problems.push_back("\"" + t + "\" before any font");
      return;
    }
    Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
    for (Kvt::StringCodec::UnicodeChar c : decoder.decode(t))
      if (!font->find_glyph(unsigned(c)))
        problems.push_back("\"" + t + "\": no glyph for " + std::to_string(c));
    const float width = font->get_string_width(t, decoder) * size;
    const float left = x - width * alignment, right = left + width;
    if (left < -aspect || right > aspect)
      problems.push_back("\"" + t + "\" runs off the side: " + std::to_string(left) + " to " + std::to_string(right));
    if (y + font->get_cap_height() * size > 1 || y - font->get_descent() * size < -1)
      problems.push_back("\"" + t + "\" runs off the top or bottom");
  }

  class Loader : public Kvt::DataFile::ObjectLoader<PageCheck> {
  public:
    explicit Loader(PageCheck &c) : ObjectLoader<PageCheck>(c) {
      add("clear", &Loader::clear);
      add("color", &Loader::color);
      add("font", &Loader::font);
      add("image", &Loader::image);
      add("position", &Loader::position);
      add("rectangle", &Loader::rectangle);
      add("text", &Loader::text);
    }

  private:
    void clear() {}
    void color(float r, float g, float b) {
      for (float v : {r, g, b})
        if (!(v >= 0 && v <= 1))
          obj.problems.push_back("colour component " + std::to_string(v) + " outside 0 to 1");
    }
    void font(const std::string &name) { obj.font = &obj.res.get<Kvt::GL::Font>(name); }
    void image(const std::string &name, float, float) { obj.res.get<Kvt::GL::Texture2D>(name); }
    void position(float px, float py) {
      obj.x = px;
      obj.y = py;
    }
    void rectangle(float w, float h) {
      if (!(w > 0 && h > 0))
        obj.problems.push_back("a rectangle of no area");
    }
    void text(const std::string &t, float size, float alignment) { obj.text(t, size, alignment); }
  };
};

TEST(ShowPages, TextFitsOnThePageInFontsThatHaveItsCharacters) {
  KvtTest::ShowCollection show(show_tree);
  GenericCollection generic(*show.res);
  std::vector<std::pair<Kvt::DataFile::Collection *, std::string>> all;
  for (const char *name : pages)
    all.emplace_back(show.res.get(), name);
  for (const char *name : {"cover.page", "credits.page"})
    all.emplace_back(&generic.res, name);
  for (const auto &page : all) {
    const std::string &name = page.second;
    SCOPED_TRACE(name + (page.first == &generic.res ? " for any edition" : ""));
    std::unique_ptr<Kvt::IO::Seekable> io(page.first->open_raw(name));
    ASSERT_TRUE(io);
    PageCheck check(*page.first, float(page_width) / float(page_height));
    PageCheck::Loader loader(check);
    Kvt::DataFile::Parser parser(*io, name);
    ASSERT_NO_THROW(loader.load(parser));
    for (const std::string &p : check.problems)
      ADD_FAILURE() << p;
  }
}

// What the magazine shows of its pages, without the sheet's light: each
// texture drawn over a strip of the frame by the composer's image program.
class PageStrips : public Kvt::GL::Renderable {
public:
  explicit PageStrips(Kvt::DataFile::Collection &res)
      : program(res.get<Kvt::GL::Program>("compose_image.glsl")), mesh(res.get<Kvt::GL::Mesh>("compose_rect.mesh")) {}

  // Over x0 to x1 in normalised device coordinates, the full height.
  void add(const Kvt::GL::Texture2D &texture, float x0, float x1) {
    strips.emplace_back(new Strip{&texture, Kvt::GL::ProgramData()});
    strips.back()->data.uniform("rect", x0, -1.0f, x1 - x0, 2.0f);
  }

  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag) const override {
    for (const auto &strip : strips) {
      renderer.push_state();
      renderer.set_shader_program(&program, &strip->data);
      renderer.set_texture(strip->texture);
      mesh.draw(renderer);
      renderer.pop_state();
    }
  }

private:
  struct Strip {
    const Kvt::GL::Texture2D *texture;
    Kvt::GL::ProgramData data;
  };
  const Kvt::GL::Program &program;
  const Kvt::GL::Mesh &mesh;
  std::vector<std::unique_ptr<Strip>> strips;
};

class Nothing : public Kvt::GL::Renderable {
public:
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {}
};

// A page composed with a 50% grey fill and a page image of 50% grey reach
// the screen alike: the fill's sRGB colour is made linear by the compose
// program, the JPEG is decoded to linear light when sampled, and the main
// pipeline encodes for the display once. Once means sRGB 128 again; never
// would show 55, twice 188.
TEST(ShowPages, GreyFillAndGreyJpegLookTheSameOnScreen) {
  KvtTest::TempDir tmp("kvt_grey_page");
  KvtTest::write_file(tmp.file("grey.jpg"),
                      Kvt::Tools::encode_jpeg(std::vector<unsigned char>(64 * 64 * 3, 128), 64, 64, 90));
  KvtTest::ShowCollection show(show_tree);
  Kvt::DataFile::DirectorySource scratch;
  scratch.add_directory(Kvt::FS::Path(tmp.path));
  show.res->add_source(scratch);

  Kvt::GL::Texture2D composed;
  composed.storage(Kvt::GL::RGB8, 64, 64, 1);
  {
    const std::string page = "color 0 0 0; clear; color 0.5 0.5 0.5; position -1 -1; rectangle 2 2;";
    Kvt::IO::Memory stream(page.data(), unsigned(page.size()));
    Composer composer(*show.res, composed);
    Composer::Loader loader(composer);
    Kvt::DataFile::Parser parser(stream, "grey.page");
    loader.load(parser);
  }
  Kvt::GL::Blend::unbind();

  PageStrips strips(*show.res);
  strips.add(composed, -1, 0);
  strips.add(show.res->get<Kvt::GL::Texture2D>("grey.jpg"), 0, 1);
  Nothing nothing;
  Kvt::GL::PipelineBuilder builder(show.res->get<Kvt::GL::PipelineTemplate>("main.pipe"));
  builder.set_renderable("background", nothing);
  builder.set_renderable("scene", strips);
  builder.set_renderable("hologram", nothing);

  Kvt::GL::RenderTarget screen(64, 32, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  Kvt::GL::View view(screen.get_framebuffer());
  std::unique_ptr<Kvt::GL::Pipeline> pipeline(builder.build(view));
  view.set_content(pipeline.get());
  // The pipeline's last step draws into the framebuffer current when it
  // renders, as the window's is for the show.
  screen.get_framebuffer().bind();
  view.render();
  screen.get_framebuffer().bind();
  std::vector<std::array<unsigned char, 4>> px(64 * 32);
  glReadPixels(0, 0, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  Kvt::GL::Framebuffer::unbind();
  for (int x : {4, 16, 28}) {
    const auto &fill = px[16 * 64 + x], &jpeg = px[16 * 64 + 63 - x];
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(fill[c], jpeg[c], 2) << "x " << x << " channel " << c;
      EXPECT_NEAR(fill[c], 128, 2) << "x " << x << " channel " << c;
    }
  }
}

} // namespace
