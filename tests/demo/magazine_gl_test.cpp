// The magazine on the GL thread: its sheets, their sides and live contents,
// the frame operations and its three actions.

#include "demo/magazine.h"

#include "demo/loading.h"

#include "core/except.h"
#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "datafile/parser.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/tag.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "io/memory.h"

#include "../gl/common/glenvironment.h"
#include "../gl/common/glrecorder.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using DemoTest::page_image_name;

// The technique and page images of a magazine of the given sheets, leaving
// out the image numbered skip.
struct Items {
  Kvt::DataFile::Collection c;
  explicit Items(unsigned sheets, unsigned skip = 0) { DemoTest::add_magazine_items(c, sheets, skip); }
  const Kvt::GL::Texture &image(unsigned n) { return c.get<Kvt::GL::Texture>(page_image_name(n)); }
};

// Counts what the magazine asks of a live content.
struct Content : Kvt::GL::Renderable {
  int setups = 0;
  mutable int renders = 0;
  int finishes = 0;
  void setup_frame(Kvt::GL::Renderer &) override { ++setups; }
  void finish_frame() override { ++finishes; }
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override { ++renders; }
};

TEST(MagazineGL, SheetsShowTheirImagesAndTheBendTable) {
  Items items(3);
  Magazine m(items.c, 3);
  ASSERT_EQ(m.get_sheet_count(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    const Kvt::GL::Texturing &t = m.get_page(i).get_texturing();
    EXPECT_EQ(t.get_attached_texture(0), &items.image(2 * i + 1)) << i;
    EXPECT_EQ(t.get_attached_texture(1), &items.image(2 * i + 2)) << i;
    EXPECT_EQ(t.get_attached_texture(2), &m.get_bend_texture()) << i;
    EXPECT_EQ(DemoTest::values(m.get_page(i).get_shader_data(), "tint"), std::vector<float>({0, 0, 0, 0})) << i;
  }
  EXPECT_EQ(m.get_bend_texture().get_width(), 64u);
  EXPECT_EQ(m.get_current_sheet(), 0);
  EXPECT_EQ(m.get_first_visible(), 0);
  EXPECT_EQ(m.get_last_visible(), 0);
}

TEST(MagazineGL, BendReachesTheShaderInTurns) {
  Items items(44);
  Magazine m(items.c, 44);
  for (unsigned i : {0u, 20u, 43u}) {
    const std::vector<float> bend = DemoTest::values(m.get_page(i).get_shader_data(), "bend");
    ASSERT_EQ(bend.size(), 2u);
    EXPECT_NEAR(bend[0], (43.0 - i) * 0.0002 / 0.21 / (2 * M_PI), 1e-7) << i;
    EXPECT_NEAR(bend[1], 1.5 + 1.5 * i / 44, 1e-6) << i;
  }
  m.turn_pages(22.0f, 1, 0.0f);
  EXPECT_NEAR(DemoTest::values(m.get_page(0).get_shader_data(), "bend")[0], 0.25, 1e-6);
  // The placement of every sheet follows the spine: upright with half turned.
  const Kvt::GL::Matrix &placed = *m.get_page(0).get_matrix();
  EXPECT_NEAR(placed(0, 0), 1.0f, 1e-6);
  EXPECT_NEAR(placed(2, 3), 0.0f, 1e-7);
}

TEST(MagazineGL, PageKeysAndTheirErrors) {
  Items items(44);
  Magazine m(items.c, 44);
  EXPECT_EQ(m.get_page_key(3, 1), 7u);
  EXPECT_EQ(m.get_page_key(43, 1), 87u);
  struct Bad {
    unsigned sheet, side;
    bool out_of_range;
  } const bad[] = {{44, 0, true}, {0, 2, false}, {44, 2, false}, {1000, 1, true}};
  Content content;
  for (const Bad &b : bad) {
    SCOPED_TRACE(testing::Message() << b.sheet << ", " << b.side);
    auto check = [&](const std::function<void()> &f) {
      try {
        f();
        ADD_FAILURE() << "accepted";
      } catch (const std::out_of_range &e) {
        EXPECT_TRUE(b.out_of_range);
        EXPECT_STREQ(e.what(), "Magazine::get_page_key");
      } catch (const std::invalid_argument &e) {
        EXPECT_FALSE(b.out_of_range);
        EXPECT_STREQ(e.what(), "Magazine::get_page_key");
      }
    };
    check([&] { m.get_page_key(b.sheet, b.side); });
    check([&] { m.set_page_texture(b.sheet, b.side, items.image(1)); });
    check([&] { m.set_page_content(b.sheet, b.side, content, true); });
    check([&] { m.compose_page(b.sheet, b.side, "any.page"); });
  }
  EXPECT_THROW(m.get_page(44), std::out_of_range);
  EXPECT_THROW(m.get_page(0).set_texture(2, items.image(1)), std::invalid_argument);
  EXPECT_THROW(Magazine::FadePage(m, 44, Kvt::GL::Color(1, 1, 1)), std::out_of_range);
  // Nothing changed on the way.
  EXPECT_EQ(m.get_page(0).get_texturing().get_attached_texture(0), &items.image(1));
  EXPECT_EQ(m.get_page(0).get_texturing().get_attached_texture(1), &items.image(2));
}

TEST(MagazineGL, LiveContentIsDrawnWhileVisibleAndFreedWhenReplaced) {
  Items items(4);
  Magazine m(items.c, 4);
  Content front, hidden;
  m.set_page_content(0, 0, front, true);
  m.set_page_content(3, 1, hidden, false);
  const Kvt::GL::RenderTarget *target = m.get_page_target(0, 0);
  ASSERT_NE(target, nullptr);
  // Large enough for the part of a page a close view shows; a page seen
  // through no camera is drawn whole at its texture's size, in the corner.
  EXPECT_EQ(target->get_width(), Magazine::LIVE_TARGET_WIDTH);
  EXPECT_EQ(target->get_height(), Magazine::LIVE_TARGET_HEIGHT);
  EXPECT_EQ(m.get_page(0).get_texturing().get_attached_texture(0),
            &target->get_target_texture(Kvt::GL::RENDER_COLOR));
  const Magazine::LiveWindow &window = m.get_live_window(0, 0);
  EXPECT_EQ(window.full_width, 724u);
  EXPECT_EQ(window.full_height, 1024u);
  EXPECT_EQ(window.left, 0);
  EXPECT_EQ(window.bottom, 0);
  EXPECT_EQ(window.width, 724u);
  EXPECT_EQ(window.height, 1024u);
  EXPECT_THROW(m.get_live_window(1, 0), std::invalid_argument);

  Kvt::GL::Renderer renderer;
  // Reached twice in a frame, set up once.
  m.setup_frame(renderer);
  m.setup_frame(renderer);
  EXPECT_EQ(front.setups, 1);
  EXPECT_EQ(front.renders, 1);
  EXPECT_EQ(hidden.setups, 0);
  m.finish_frame();
  m.finish_frame();
  EXPECT_EQ(front.finishes, 1);
  EXPECT_EQ(hidden.finishes, 1);

  const unsigned fbo = target->get_framebuffer().get_id();
  ASSERT_TRUE(Kvt::GL::glIsFramebuffer(fbo));
  m.set_page_texture(0, 0, items.image(8));
  EXPECT_FALSE(m.has_page_content(0, 0));
  EXPECT_EQ(m.get_page_target(0, 0), nullptr);
  EXPECT_FALSE(Kvt::GL::glIsFramebuffer(fbo));
  EXPECT_EQ(m.get_page(0).get_texturing().get_attached_texture(0), &items.image(8));
  m.setup_frame(renderer);
  m.finish_frame();
  EXPECT_EQ(front.setups, 1);
  EXPECT_EQ(front.renders, 1);

  // Once its sheet is visible the other content is drawn.
  m.turn_pages(3.0f, 1, 0.0f);
  m.setup_frame(renderer);
  m.finish_frame();
  EXPECT_EQ(hidden.setups, 1);
  EXPECT_EQ(hidden.renders, 1);

  m.render(renderer, Kvt::GL::Tag());
}

Kvt::GL::Program *rect_program(const std::string &fragment, bool texcoords) {
  auto *p = new Kvt::GL::Program;
  p->attach_shader_owned(new Kvt::GL::VertexShader(
      "attribute vec2 vertex;\nattribute vec2 texcoord_in;\nuniform vec4 rect;\nvarying vec2 texcoord;\n"
      "void main() { texcoord = vertex + texcoord_in * 0.0; gl_Position = vec4(rect.xy + vertex*rect.zw, 0.0, 1.0); }\n"));
  p->attach_shader_owned(new Kvt::GL::FragmentShader(fragment));
  p->bind_attribute(Kvt::GL::VERTEX2, "vertex");
  if (texcoords)
    p->bind_attribute(Kvt::GL::TEXCOORD2, "texcoord_in");
  p->link();
  return p;
}

TEST(MagazineGL, ComposedPageIsKeptAndShown) {
  Items items(2);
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
  items.c.add("compose_rect.mesh", rect);
  items.c.add("compose_solid.glsl", rect_program("uniform vec4 color;\nvoid main() { gl_FragColor = color; }\n", false));
  const char *image = "uniform sampler2D image;\nvarying vec2 texcoord;\nvoid main() { gl_FragColor = texture2D(image, texcoord); }\n";
  items.c.add("compose_image.glsl", rect_program(image, false));
  items.c.add("compose_text.glsl", rect_program(image, true));
  Kvt::DataFile::BuiltinSource source;
  source.add_object("red.page", "color 1 0 0; clear;");
  items.c.add_source(source);

  Magazine m(items.c, 2);
  Content content;
  m.set_page_content(1, 1, content, true);
  m.compose_page(1, 1, "red.page");
  EXPECT_FALSE(m.has_page_content(1, 1));
  const Kvt::GL::Texture *shown = m.get_page(1).get_texturing().get_attached_texture(1);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, &items.image(4));
  const auto *texture = dynamic_cast<const Kvt::GL::Texture2D *>(shown);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->get_width(), 724u);
  EXPECT_EQ(texture->get_height(), 1024u);
  EXPECT_EQ(texture->get_min_filter(), Kvt::GL::LINEAR);
  EXPECT_EQ(texture->get_max_anisotropy(), 8.0f);

  // The page reads back red.
  Kvt::GL::Framebuffer fb;
  fb.attach(Kvt::GL::COLOR_ATTACHMENT0, const_cast<Kvt::GL::Texture2D &>(*texture), 0);
  fb.bind();
  const auto px = DemoTest::pixel(362, 512);
  Kvt::GL::Framebuffer::unbind();
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
}

TEST(MagazineGL, MissingItemsFailNamingThem) {
  {
    Items items(3, 4);
    try {
      Magazine m(items.c, 3);
      ADD_FAILURE();
    } catch (const Kvt::key_error &e) {
      EXPECT_NE(std::string(e.what()).find("page_4.jpg"), std::string::npos) << e.what();
    }
  }
  {
    Kvt::DataFile::Collection empty;
    try {
      Magazine m(empty, 2);
      ADD_FAILURE();
    } catch (const Kvt::key_error &e) {
      EXPECT_NE(std::string(e.what()).find("magazine_page.tech"), std::string::npos) << e.what();
    }
  }
  Items items(2);
  EXPECT_THROW(Magazine(items.c, 1), std::invalid_argument);
  Magazine m(items.c, 2);
  try {
    m.compose_page(1, 0, "missing.page");
    ADD_FAILURE();
  } catch (const Kvt::key_error &e) {
    EXPECT_NE(std::string(e.what()).find("missing.page"), std::string::npos) << e.what();
  }
  EXPECT_EQ(m.get_page(1).get_texturing().get_attached_texture(0), &items.image(3));
}

TEST(MagazineGL, ActionsDropTurnAndFade) {
  Items items(44);
  Magazine m(items.c, 44);

  Magazine::DropIn drop(m);
  drop.start(8.0f, 4.0f);
  drop.tick(10.5f, 0.5f);
  EXPECT_NEAR(m.get_transform()(2, 3), 0.0625f, 1e-6);
  drop.tick(8.0f, 0.0f);
  EXPECT_NEAR(m.get_transform()(2, 3), 1.0f, 1e-6);
  drop.end(12.0f);
  for (unsigned k = 0; k < 16; ++k)
    EXPECT_EQ(m.get_transform()[k], Kvt::GL::Matrix()[k]) << k;

  m.turn_pages(3.0f, 1, 0.0f);
  Magazine::TurnPage one(m, 1, 0.0f);
  one.start(0.0f, 2.0f);
  one.tick(1.0f, 1.0f);
  EXPECT_EQ(m.get_current_sheet(), 3);
  const double spine = (3.5 * 0.5 / 44 - 0.25) * 2 * M_PI;
  EXPECT_NEAR(m.get_page(3).get_bend_angle(), (40 * 0.5 - 3 * 0.5) * 0.0002 / 0.21 - spine, 1e-5);
  one.end(2.0f);
  EXPECT_EQ(m.get_current_sheet(), 4);
  // A repeated end changes nothing.
  one.end(2.0f);
  EXPECT_EQ(m.get_current_sheet(), 4);

  Magazine::TurnPage three(m, 3, 0.0f);
  three.start(2.0f, 1.0f);
  three.tick(2.9f, 0.9f);
  EXPECT_EQ(m.get_current_sheet(), 6);
  three.end(3.0f);
  EXPECT_EQ(m.get_current_sheet(), 7);

  Magazine::FadePage fade(m, 5, Kvt::GL::Color(1, 1, 1, 1));
  fade.start(0.0f, 2.0f);
  fade.tick(2.0f, 2.0f);
  fade.end(2.0f);
  EXPECT_EQ(m.get_page(5).get_tint().a, 1.0f);
  EXPECT_EQ(DemoTest::values(m.get_page(5).get_shader_data(), "tint")[3], 1.0f);
  EXPECT_EQ(m.get_page(4).get_tint().a, 0.0f);
}

// The storage calls GL was given (with or without a name), so far in the
// recording.
unsigned storage_calls() {
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  return static_cast<unsigned>(rec.count("glTexStorage2D") + rec.count("glTextureStorage2D"));
}

// While the show loads, a live content's target (two buffers the driver
// clears as it gives them) is made between two loading steps of its own:
// none of its storage before the first, all of it before the second. A
// request to quit at the second leaves the side as it was.
TEST(MagazineGL, LiveTargetsAreMadeBetweenLoadingSteps) {
  KVT_GL_HOOK(ARB_texture_storage, glTexStorage2D);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage2D);
  Items items(3);
  Magazine m(items.c, 3);
  Content a, b;
  std::vector<unsigned> steps;
  bool quit = false;
  {
    KvtTest::Recording recording;
    Loading loading([&] {
      steps.push_back(storage_calls());
      if (quit && steps.size() == 6)
        throw Loading::Cancelled();
    });
    m.set_page_content(0, 0, a, false);
    m.set_page_content(2, 1, b, true);
    EXPECT_EQ(steps, (std::vector<unsigned>{0, 2, 2, 4}));
    quit = true;
    EXPECT_THROW(m.set_page_content(1, 0, a, false), Loading::Cancelled);
  }
  EXPECT_EQ(steps, (std::vector<unsigned>{0, 2, 2, 4, 4, 6}));
  EXPECT_TRUE(m.has_page_content(0, 0));
  EXPECT_TRUE(m.has_page_content(2, 1));
  EXPECT_FALSE(m.has_page_content(1, 0));
  EXPECT_EQ(m.get_page(1).get_texturing().get_attached_texture(0), &items.image(3));
}

// While the show loads, each sheet is drawn after a loading step of its
// own, and the picture is the one drawn outside loading; a request to quit
// at a step ends the drawing there with the renderer's state whole.
TEST(MagazineGL, SheetsAreDrawnWithALoadingStepBeforeEach) {
  // The sheets' faces seen from the side, over most of the view.
  Kvt::DataFile::Collection c;
  DemoTest::add_magazine_items(c, 5, 0, "vec4(vertex.z * 8.0 - 0.9, vertex.y * 6.0, 0.0, 1.0)");
  Magazine m(c, 5);
  for (unsigned i = 0; i < 5; ++i)
    m.get_page(i).set_tint(Kvt::GL::Color(0.2f * float(i + 1), 1.0f - 0.2f * float(i), 0.5f, 1.0f));
  m.turn_pages(2.0f, 1, 0.0f);
  ASSERT_EQ(m.get_last_visible(), 2);
  Kvt::GL::RenderTarget target(32, 32, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  glClearColor(0, 0, 0, 0);
  auto draw = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    Kvt::GL::Renderer renderer;
    m.render(renderer, Kvt::GL::Tag());
    std::vector<unsigned char> p(32 * 32 * 4);
    glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  };
  const std::vector<unsigned char> plain = draw();
  // The sheets cover one another here: the last drawn shows.
  EXPECT_EQ(DemoTest::pixel(16, 16)[0], 255);

  // The sheet drawn last before each step (by its tint's red; 0: none):
  // those before the one in view from the top down, then the rest.
  const std::vector<int> order = {0, 102, 51, 153, 204};
  std::vector<int> before;
  std::vector<unsigned char> stepped;
  {
    Loading loading([&] { before.push_back(DemoTest::pixel(16, 16)[0]); });
    stepped = draw();
  }
  EXPECT_EQ(stepped, plain);
  EXPECT_EQ(before, order);

  before.clear();
  {
    Loading loading([&] {
      before.push_back(DemoTest::pixel(16, 16)[0]);
      if (before.size() == 3)
        throw Loading::Cancelled();
    });
    glClear(GL_COLOR_BUFFER_BIT);
    Kvt::GL::Renderer renderer;
    renderer.begin(nullptr);
    EXPECT_THROW(m.render(renderer, Kvt::GL::Tag()), Loading::Cancelled);
    // Popped back to the base state: ending the frame finds none pushed.
    EXPECT_NO_THROW(renderer.end());
  }
  EXPECT_EQ(before, std::vector<int>(order.begin(), order.begin() + 3));
  Kvt::GL::Framebuffer::unbind();
}

} // namespace
