// The show's techniques and objects drawn by the classes that use them,
// over the generated data tree (fonts and page images included): text,
// skies, the magazine on its table, and the terrain with its greetings.
// Pixels are checked against what the items promise (antialiased edges,
// skies at the far plane that ignore the camera's place, the sheets' bend
// and tint, the land where the heightmap says), and every picture is saved
// as a PNG under the build tree (with display gamma, as the main pipeline
// shows it) to be looked at.

#include "demo/fractalterrain.h"
#include "demo/bendtable.h"
#include "demo/greetings.h"
#include "demo/magazine.h"
#include "demo/magazinesheet.h"
#include "demo/mainstage.h"
#include "demo/camerawrapper.h"
#include "demo/mirrorballs.h"
#include "demo/resources.h"
#include "demo/tavunkiruroz2.h"
#include "demo/terraingl.h"

#include "datafile/parser.h"
#include "gl/animation/animation.h"
#include "gl/animation/animationplayer.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texturing.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/blend.h"
#include "gl/platform/depthtest.h"
#include "gl/render/camera.h"
#include "gl/render/font.h"
#include "gl/render/environmentmap.h"
#include "gl/render/object.h"
#include "gl/render/pipeline.h"
#include "gl/render/pipelinebuilder.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "gl/render/text.h"
#include "io/memory.h"
#include "core/formatter.h"
#include "core/timedelta.h"
#include "stringcodec/utf8.h"
#include "tools/fontgen/pngwriter.h"
#include "gl/shaderlang/programcompiler.h"
#include "io/seekable.h"

#include "../gl/common/glenvironment.h"
#include "../gl/shaderlang/glslcheck.h"
#include "show_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using Vector3 = Kvt::GL::Camera::Vector3;
using Rgba = std::array<int, 4>;

// The show's collection over the generated tree.
struct ShowTree : KvtTest::ShowCollection {
  ShowTree() : KvtTest::ShowCollection(KVT_SHOW_TREE) {}
};

// An off-screen frame with depth, cleared to transparent black, and its
// pixels and depths read back; row 0 is the bottom.
struct Frame {
  unsigned width, height;
  Kvt::GL::RenderTarget target;
  std::vector<unsigned char> rgba;
  std::vector<float> depth;

  Frame(unsigned w, unsigned h)
      : width(w), height(h),
        target(w, h, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8, Kvt::GL::RENDER_DEPTH)) {
    target.get_framebuffer().bind();
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Kvt::GL::DepthTest::lequal().bind();
  }

  ~Frame() {
    Kvt::GL::DepthTest::unbind();
    Kvt::GL::Blend::unbind();
    Kvt::GL::Framebuffer::unbind();
  }

  void read() {
    rgba.resize(std::size_t(width) * height * 4);
    depth.resize(std::size_t(width) * height);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  }

  Rgba at(unsigned x, unsigned y) const {
    const unsigned char *p = &rgba[(std::size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  float depth_at(unsigned x, unsigned y) const { return depth[std::size_t(y) * width + x]; }

  // The picture as the screen shows it: display gamma on the linear
  // colours, rows from the top.
  void save(const std::string &name) const {
    std::vector<unsigned char> out(std::size_t(width) * height * 3);
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x)
        for (unsigned c = 0; c < 3; ++c)
          out[(std::size_t(height - 1 - y) * width + x) * 3 + c] =
              KvtTest::to_srgb(rgba[(std::size_t(y) * width + x) * 4 + c]);
    std::ofstream(std::string(KVT_LOOKS_DIR) + "/" + name, std::ios::binary)
        << Kvt::Tools::encode_png(out, width, height, 3);
  }
};

// The pixel a world point lands on, or false when it's off the frame.
bool pixel_of(const Kvt::GL::Camera &camera, const Frame &frame, const Vector3 &world, unsigned &x, unsigned &y) {
  Vector3 ndc = camera.project(world);
  float fx = (ndc.x * 0.5f + 0.5f) * float(frame.width), fy = (ndc.y * 0.5f + 0.5f) * float(frame.height);
  if (fx < 0 || fy < 0 || fx >= float(frame.width) || fy >= float(frame.height) || ndc.z > 1)
    return false;
  x = unsigned(fx);
  y = unsigned(fy);
  return true;
}

Kvt::GL::Camera camera_at(const Vector3 &position, const Vector3 &look, float aspect, float near, float far) {
  Kvt::GL::Camera camera;
  camera.set_up_direction(Vector3(0, 0, 1));
  camera.set_position(position);
  camera.set_look_direction(look);
  camera.set_field_of_view(float(M_PI / 3));
  camera.set_aspect_ratio(aspect);
  camera.set_depth_clip(near, far);
  return camera;
}

bool is_srgb_storage(Kvt::GL::PixelFormat f) {
  // 0x8FBD is GL_SR8_EXT, the sRGB red storage of grey images.
  return f == Kvt::GL::SLUMINANCE8 || f == Kvt::GL::SLUMINANCE || f == Kvt::GL::PixelFormat(0x8FBD) ||
         f == Kvt::GL::SLUMINANCE8_ALPHA8 || f == Kvt::GL::SLUMINANCE_ALPHA;
}

// The programs of the techniques and objects, as the engine prints them for
// this GL, are accepted by Khronos' reference compiler stage by stage (Mesa
// compiled and linked them when their items loaded).
TEST(ShowLooks, ProgramsOfTechniquesAndObjectsPassGlslang) {
  ShowTree show;
  for (const char *name : {"basic_text.glsl", "fractalterrain.glsl", "greetings.glsl", "magazine_page.glsl",
                           "base_surface.glsl", "sky.glsl"}) {
    std::unique_ptr<Kvt::IO::Seekable> io(show.res->open_raw(name));
    ASSERT_TRUE(io) << name;
    Kvt::GL::ProgramCompiler compiler;
    compiler.compile(*io, show.res.get(), name);
    ASSERT_EQ(compiler.get_module()->stages.size(), 2u) << name;
    for (const Kvt::GL::ProgramSyntax::Stage &s : compiler.get_module()->stages) {
      const std::string text =
          Kvt::GL::ProgramCompiler::get_stage_text(const_cast<Kvt::GL::ProgramSyntax::Stage &>(s));
      EXPECT_EQ(KvtTest::glslang_errors(s.type, text), "") << name << "\n" << text;
      if (getenv("SHOW_STAGES")) printf("%s\n", text.c_str());
    }
  }
}

// Text in "basic_text.tech", with a coverage font and with a distance-field
// one: white glyphs on black, and between them edge pixels of partial
// coverage. The fonts' grey atlases reach the shader undecoded, as the
// glyphs' edges sit at one half of the stored values.
TEST(ShowLooks, TextIsAntialiasedWithLinearAtlases) {
  ShowTree show;
  const Kvt::GL::Technique &technique = show.res->get<Kvt::GL::Technique>("basic_text.tech");
  EXPECT_TRUE(technique.has_pass(Kvt::GL::Tag()));
  struct Case {
    const char *font;
    float size;
  } cases[] = {{"ikarius-48.font", 40}, {"mail_ray_stuff-distfield.font", 90}};
  for (const Case &c : cases) {
    const Kvt::GL::Font &font = show.res->get<Kvt::GL::Font>(c.font);
    EXPECT_FALSE(is_srgb_storage(font.get_texture().get_format())) << c.font;
    Frame frame(480, 160);
    Kvt::GL::Text text(font, &technique);
    Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
    text.set_text("Going fullscreen", decoder);
    text.set_alignment(Kvt::GL::Text::CENTER, Kvt::GL::Text::BASELINE);
    Kvt::GL::Camera camera;
    camera.set_orthographic(480, 160);
    camera.set_depth_clip(-1, 1);
    Kvt::GL::Blend::alpha().bind();
    {
      Kvt::GL::Renderer renderer(&camera);
      renderer.transform(Kvt::GL::Matrix::scaling(Vector3(c.size, c.size, c.size)) *
                         Kvt::GL::Matrix::translation(Vector3(0, -0.3f, 0)));
      text.render(renderer, Kvt::GL::Tag());
    }
    frame.read();
    frame.save(std::string("text_") + c.font + ".png");
    unsigned full = 0, edge = 0;
    for (unsigned y = 0; y < frame.height; ++y)
      for (unsigned x = 0; x < frame.width; ++x) {
        Rgba p = frame.at(x, y);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << c.font << " grey at " << x << "," << y;
        if (p[0] >= 250)
          ++full;
        else if (p[0] > 5)
          ++edge;
      }
    EXPECT_GT(full, 1500u) << c.font;
    // Soft but not blurred: about one edge pixel for every two or three
    // inside ones at these sizes.
    EXPECT_GT(edge, full / 8) << c.font;
    EXPECT_LT(edge, full) << c.font;
  }
}

// Both skies draw in the main pass at the far plane, turn with the camera
// and ignore where it stands; level with the eye they show their horizon.
TEST(ShowLooks, SkiesSitAtTheFarPlaneAndIgnoreTheCamerasPlace) {
  ShowTree show;
  struct Case {
    const char *name;
    Rgba horizon;
  } cases[] = {{"skybox.object", {107, 69, 92, 255}}, {"skybox2.object", {140, 173, 217, 255}}};
  for (const Case &c : cases) {
    const Kvt::GL::Object &sky = show.res->get<Kvt::GL::Object>(c.name);
    ASSERT_NE(sky.get_pass(Kvt::GL::Tag(), 0), nullptr) << c.name;
    std::vector<unsigned char> first;
    for (const Vector3 &place : {Vector3(0, 0, 0), Vector3(900, -350, 120)}) {
      // An odd height puts the middle row's centres level with the eye.
      Frame frame(192, 109);
      Kvt::GL::Camera camera = camera_at(place, Vector3(1, 0, 0), float(frame.width) / float(frame.height), 0.5f, 100.0f);
      {
        Kvt::GL::Renderer renderer(&camera);
        sky.render(renderer, Kvt::GL::Tag());
      }
      frame.read();
      if (first.empty()) {
        frame.save(std::string("sky_") + c.name + ".png");
        first = frame.rgba;
        const Rgba level = frame.at(96, 54);
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(level[k], c.horizon[k], 2) << c.name << " horizon component " << k;
        EXPECT_NE(frame.at(96, 108), level) << c.name << " has no gradient upwards";
        EXPECT_NE(frame.at(96, 0), level) << c.name << " has no gradient downwards";
      } else {
        EXPECT_TRUE(frame.rgba == first) << c.name << " moved with the camera";
      }
      for (unsigned y = 0; y < frame.height; y += 7)
        for (unsigned x = 0; x < frame.width; x += 7)
          ASSERT_GT(frame.depth_at(x, y), 0.99999f) << c.name << " at " << x << "," << y;
    }
  }
}

// The trilinear sample of the bend table at a place across the sheet, as
// the sheet's shader takes it: texel centres, clamped at the edges.
std::array<float, 2> bend_sample(const std::vector<float> &table, float place, float amount, float turns) {
  const float coord[3] = {place * 63.0f, amount * 3.75f, std::fabs(turns) * 126.0f};
  const int size[3] = {BendTable::WIDTH, BendTable::AMOUNTS, BendTable::ANGLES};
  int lo[3];
  float f[3];
  for (int k = 0; k < 3; ++k) {
    float c = std::min(std::max(coord[k], 0.0f), float(size[k] - 1));
    lo[k] = std::min(int(c), size[k] - 2);
    f[k] = c - float(lo[k]);
  }
  std::array<float, 2> r{0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    int i[3];
    float w = 1;
    for (int k = 0; k < 3; ++k) {
      int up = (corner >> k) & 1;
      i[k] = lo[k] + up;
      w *= up ? f[k] : 1 - f[k];
    }
    const float *t = &table[((std::size_t(i[2]) * size[1] + i[1]) * size[0] + i[0]) * 2];
    r[0] += w * t[0];
    r[1] += w * t[1];
  }
  return r;
}

// Where a place (across 0 to 1, up 0 to 1) of a sheet's side lies in the
// magazine's world once bent: the curve through the table, then the
// sheet's and the magazine's placements.
Vector3 bent_place(const Magazine &magazine, unsigned sheet, const std::vector<float> &table, float across,
                   float up) {
  const Magazine::Page &page = const_cast<Magazine &>(magazine).get_page(sheet);
  const float turns = float(page.get_bend_angle() / 6.283185307179586), amount = page.get_bend_amount();
  const float u = across * bend_sample(table, across, amount, turns)[1];
  const float phi = bend_sample(table, u, amount, turns)[0] * (turns < 0 ? -1.0f : 1.0f);
  const float w = MagazineSheet::WIDTH;
  Kvt::LinAl::Vector<float, 4> local(-std::sin(phi) * u * w, (up - 0.5f) * MagazineSheet::HEIGHT,
                                     std::cos(phi) * u * w, 1.0f);
  const Kvt::GL::Matrix placed = magazine.get_transform() * *page.get_matrix();
  Kvt::LinAl::Vector<float, 4> world = placed * local;
  return Vector3(world.x, world.y, world.z);
}

// The magazine on its table, as the main stage draws them, read back.
void draw_magazine_world(Frame &frame, const Kvt::GL::Camera &camera, const Kvt::GL::Object &table,
                         Magazine &magazine) {
  {
    Kvt::GL::Renderer renderer(&camera);
    magazine.setup_frame(renderer);
    // Live pages leave the window's framebuffer bound, as the show's
    // pipeline would find it.
    frame.target.get_framebuffer().bind();
    renderer.render(table, Kvt::GL::Tag());
    renderer.render(magazine, Kvt::GL::Tag());
    magazine.finish_frame();
  }
  frame.read();
}

// The open magazine on its table: the two sheets in view carry their tint
// over their pictures where the bend table puts them, and the table shows
// round the magazine.
TEST(ShowLooks, MagazineBendsAndTintsItsSheetsOverTheTable) {
  ShowTree show;
  Magazine magazine(*show.res, 44);
  magazine.set_position({0.0f, 0.0f, 0.0f});
  magazine.turn_pages(10.0f, 1, 0.0f);
  const Kvt::GL::Object &table = show.res->get<Kvt::GL::Object>("base_surface.object");
  const std::vector<float> bends = BendTable::compute();

  for (bool tinted : {false, true}) {
    magazine.get_page(10).set_tint(tinted ? Kvt::GL::Color(1, 0, 0, 1) : Kvt::GL::Color(0, 0, 0, 0));
    magazine.get_page(9).set_tint(tinted ? Kvt::GL::Color(0, 1, 0, 1) : Kvt::GL::Color(0, 0, 0, 0));
    Frame frame(400, 300);
    Kvt::GL::Camera camera = camera_at(Vector3(0, -0.5f, 0.45f), Vector3(0, 0.5f, -0.45f), 4.0f / 3.0f, 0.01f, 10.0f);
    draw_magazine_world(frame, camera, table, magazine);
    frame.save(tinted ? "magazine_tinted.png" : "magazine.png");
    // Just outside the pages' corner the table shows, dark and opaque.
    unsigned x, y;
    ASSERT_TRUE(pixel_of(camera, frame, Vector3(0.3f, -0.25f, 0.0f), x, y));
    EXPECT_EQ(frame.at(x, y)[3], 255);
    EXPECT_LT(frame.at(x, y)[0], 60);
    if (!tinted)
      continue;
    struct Spot {
      unsigned sheet;
      Rgba colour;
    } spots[] = {{10, {255, 0, 0, 255}}, {9, {0, 255, 0, 255}}};
    for (const Spot &s : spots)
      for (float across : {0.3f, 0.6f, 0.9f})
        for (float up : {0.2f, 0.5f, 0.8f}) {
          ASSERT_TRUE(pixel_of(camera, frame, bent_place(magazine, s.sheet, bends, across, up), x, y));
          EXPECT_EQ(frame.at(x, y), s.colour) << "sheet " << s.sheet << " at " << across << "," << up;
        }
  }
}

// The magazine open at the reprise's sheet on its table, and the show's
// camera where the credits' flight leaves it.
struct Reprise {
  ShowTree show;
  Magazine magazine{*show.res, MainStage::SHEETS};
  const Kvt::GL::Object &table = show.res->get<Kvt::GL::Object>("base_surface.object");
  Kvt::GL::Camera camera{show.res->get<Kvt::GL::Camera>("main.camera")};

  Reprise() {
    magazine.set_position({0.0f, 0.0f, 0.0f});
    magazine.turn_pages(float(MainStage::REPRISE_SHEET), 1, 0.0f);
    const Kvt::GL::Animation &credits = show.res->get<Kvt::GL::Animation>("credits_camera.anim");
    Kvt::GL::AnimationPlayer player;
    player.play(camera, credits);
    player.tick(credits.get_duration() + Kvt::Time::sec);
  }
};

// The reprise: the main camera's lens where the credits camera's animation
// ends, over the magazine open at the sheet whose page the reprise is shown
// on. Tinted solid, that page is every pixel of the picture at a wide and at
// a square window shape: no table, spine or neighbouring page shows.
TEST(ShowLooks, ReprisePageFillsTheView) {
  Reprise reprise;
  Magazine &magazine = reprise.magazine;
  const Kvt::GL::Object &table = reprise.table;
  Kvt::GL::Camera &camera = reprise.camera;
  magazine.get_page(MainStage::REPRISE_SHEET).set_tint(Kvt::GL::Color(1, 0, 0, 1));

  struct Shape {
    const char *name, *picture;
    unsigned width, height;
  } shapes[] = {{"16:9", "reprise_16x9.png", 320, 180},
                {"4:3", "reprise_4x3.png", 240, 180},
                {"16:10", "reprise_16x10.png", 288, 180}};
  for (const Shape &shape : shapes) {
    camera.set_aspect_ratio(float(shape.width) / float(shape.height));
    Frame frame(shape.width, shape.height);
    draw_magazine_world(frame, camera, table, magazine);
    frame.save(shape.picture);
    unsigned off_page = 0, first_x = 0, first_y = 0;
    for (unsigned y = 0; y < frame.height; ++y)
      for (unsigned x = 0; x < frame.width; ++x)
        if (frame.at(x, y) != Rgba{255, 0, 0, 255} && off_page++ == 0) {
          first_x = x;
          first_y = y;
        }
    EXPECT_EQ(off_page, 0u) << shape.name << ": " << off_page << " pixels off the page, the first at " << first_x
                            << "," << first_y;
  }
}

// A live picture of black and white bands, sixteen pairs across the page
// or up it, drawn for the whole page in clip space as the effects draw.
struct Bands : Kvt::GL::Renderable {
  const Kvt::GL::Mesh &quad;
  Kvt::GL::Program program;
  Kvt::GL::ProgramData data;

  Bands(Kvt::DataFile::Collection &res, bool across) : quad(res.get<Kvt::GL::Mesh>("effect2d.mesh")) {
    const std::string text = "uniform vec2 axis;\n"
                             "#pragma KVT stage(vertex)\n"
                             "layout(location=0) in vec4 vertex;\n"
                             "void main() { out vec2 place = vertex.xy; gl_Position = vec4(vertex.xy, 0.0, 1.0); "
                             "passthrough; }\n"
                             "#pragma KVT stage(fragment)\n"
                             "layout(location=0) out vec4 frag_color;\n"
                             "void main() { frag_color = vec4(vec3(step(0.5, fract(dot(place, axis)*8.0))), 1.0); }\n";
    Kvt::IO::Memory source(text.data(), unsigned(text.size()));
    Kvt::GL::ProgramCompiler compiler;
    compiler.compile(source, &res, "bands.glsl");
    compiler.add_shaders(program);
    program.link();
    data.uniform("axis", across ? 1.0f : 0.0f, across ? 0.0f : 1.0f);
  }
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag) const override {
    renderer.push_state();
    renderer.set_shader_program(&program, &data);
    quad.draw(renderer);
    renderer.pop_state();
  }
};

// The reprise's page close up at 1280 x 720, as the credits camera leaves
// it, showing bands across it and then up it: the live picture is drawn as
// finely as the screen shows the page, so along the middle row (column)
// each edge between a black and a white band climbs from a tenth to nine
// tenths of the white next to it within one pixel, as the screen's own
// edges do; a picture of the page's texture size, magnified about three
// times, takes three. Seen from the credits camera's start, where the whole
// page shows, the picture is drawn whole at the page's texture size.
TEST(ShowLooks, RepriseLivePageIsDrawnAsFinelyAsItIsSeen) {
  Reprise reprise;
  ShowTree &show = reprise.show;
  Magazine &magazine = reprise.magazine;
  const Kvt::GL::Object &table = reprise.table;
  Kvt::GL::Camera &camera = reprise.camera;
  camera.set_aspect_ratio(1280.0f / 720.0f);

  for (bool across : {true, false}) {
    const char *name = across ? "bands across" : "bands up";
    Bands bands(*show.res, across);
    magazine.set_page_content(MainStage::REPRISE_SHEET, 0, bands, true);
    Frame frame(1280, 720);
    draw_magazine_world(frame, camera, table, magazine);
    frame.save(across ? "reprise_bands_across.png" : "reprise_bands_up.png");
    const Magazine::LiveWindow &window = magazine.get_live_window(MainStage::REPRISE_SHEET, 0);
    EXPECT_GT(window.full_height, 2048u) << name;
    EXPECT_LE(window.width, Magazine::LIVE_TARGET_WIDTH) << name;
    EXPECT_LE(window.height, Magazine::LIVE_TARGET_HEIGHT) << name;

    const unsigned n = across ? frame.width : frame.height;
    auto value = [&](unsigned i) {
      return float(across ? frame.at(i, frame.height / 2)[1] : frame.at(frame.width / 2, i)[1]);
    };
    unsigned edges = 0;
    for (unsigned i = 4; i + 4 < n; ++i) {
      // An edge where the dark half of the climb ends.
      const bool dark = value(i) < 100, next_dark = value(i + 1) < 100;
      if (dark == next_dark)
        continue;
      ++edges;
      float white = 0;
      for (unsigned k = i - 4; k <= i + 4; ++k)
        white = std::max(white, value(k));
      unsigned climbing = 0;
      for (unsigned k = i - 4; k <= i + 4; ++k)
        climbing += value(k) > 0.1f * white && value(k) < 0.9f * white;
      EXPECT_LE(climbing, 1u) << name << ": the edge at " << i << " climbs over " << climbing << " pixels";
    }
    EXPECT_GE(edges, 4u) << name;
  }

  Kvt::GL::Camera far(show.res->get<Kvt::GL::Camera>("main.camera"));
  {
    Kvt::GL::AnimationPlayer player;
    player.play(far, show.res->get<Kvt::GL::Animation>("credits_camera.anim"));
    player.tick(Kvt::Time::TimeDelta());
  }
  far.set_aspect_ratio(1280.0f / 720.0f);
  const Magazine::LiveWindow whole =
      magazine.fit_live_window(MainStage::REPRISE_SHEET, 0, &far, 1280, 720);
  EXPECT_EQ(whole.full_width, Magazine::page_texture_width());
  EXPECT_EQ(whole.full_height, 1024u);
  EXPECT_EQ(whole.left, 0);
  EXPECT_EQ(whole.bottom, 0);
  EXPECT_EQ(whole.width, Magazine::page_texture_width());
  EXPECT_EQ(whole.height, 1024u);

  // In a smaller view the page's nearest part would have the window hold
  // some five times the view's pixels: it holds three, or, in a view too
  // small for that, the part in view at the page texture's size.
  const Magazine::LiveWindow small = magazine.fit_live_window(MainStage::REPRISE_SHEET, 0, &camera, 640, 360);
  EXPECT_LE(double(small.width) * small.height, 3.0 * 640 * 360);
  EXPECT_GE(double(small.width) * small.height, 2.9 * 640 * 360);
  EXPECT_GT(small.full_height, 1024u);
  const Magazine::LiveWindow tiny = magazine.fit_live_window(MainStage::REPRISE_SHEET, 0, &camera, 320, 180);
  EXPECT_EQ(tiny.full_height, 1024u);
  EXPECT_LT(tiny.height, 1024u);
}

// Pixels much darker than all eight of their neighbours (by more than 40
// of 255 levels and under a third of each): their number, and the first
// one's place.
unsigned count_dark_specks(const std::vector<float> &rgba, unsigned w, unsigned h, unsigned &first_x,
                           unsigned &first_y) {
  // Brightness as an 8-bit page keeps it; what is not a number is black.
  auto level = [&](unsigned x, unsigned y) {
    const float *p = &rgba[(std::size_t(y) * w + x) * 4];
    float sum = 0;
    for (int c = 0; c < 3; ++c)
      sum += std::isfinite(p[c]) ? std::min(std::max(p[c], 0.0f), 1.0f) : 0.0f;
    return sum / 3 * 255;
  };
  unsigned specks = 0;
  for (unsigned y = 1; y + 1 < h; ++y)
    for (unsigned x = 1; x + 1 < w; ++x) {
      const float here = level(x, y);
      bool darker = true;
      for (int dy = -1; dy <= 1 && darker; ++dy)
        for (int dx = -1; dx <= 1 && darker; ++dx)
          if (dx || dy)
            darker = level(x + dx, y + dy) > std::max(here + 40, here * 3);
      if (darker && specks++ == 0) {
        first_x = x;
        first_y = y;
      }

    }
  return specks;
}

// The mirror balls' pictures as the pages show them, drawn into a float
// target of a page's texture size: on the mirror-ball page at beat 270
// (the room of their own, mostly mirrors) and in the reprise at beat 424
// (through the reprise camera, half glass, in the terrain's sky). Every
// pixel is a number: a pixel that is not one reaches an 8-bit page as a
// black or white speck. In the reprise, whose surroundings are smooth, no
// pixel is much darker than all eight of its neighbours; on the page at
// 270 the chequered floor, mirrored small, has single dark pixels of its
// own.
TEST(ShowLooks, MirrorBallPagesHaveNoSpecks) {
  ShowTree show;
  const unsigned w = Magazine::page_texture_width(), h = 1024;
  struct Case {
    const char *name, *picture;
    // Beats the balls have turned for, and their factors then.
    float turned, diffuse, refract;
    bool in_reprise;
  } const cases[] = {{"the mirror-ball page at beat 270", "balls_page_270.png", 270 - 236, 0.1f, 0.0f, false},
                     {"the reprise at beat 424", "balls_reprise_424.png", (303 - 236) + (424 - 416), 0.01f, 0.5f,
                      true}};
  for (const Case &c : cases) {
    // As the main stage puts them together.
    MirrorBalls balls(*show.res);
    Kvt::GL::EnvironmentMap environment(1024, balls, show.res->get<Kvt::GL::Object>("skybox2.object"));
    CameraWrapper through_camera(environment, show.res->get<Kvt::GL::Camera>("reprise_mirrorballs.camera"));
    Kvt::GL::Pipeline reprise(w, h, false);
    Kvt::GL::PipelineBuilder builder(show.res->get<Kvt::GL::PipelineTemplate>("reprise_mirrorballs.pipe"));
    builder.set_renderable("balls", through_camera);
    builder.build(reprise);
    environment.set_update_interval(0);
    environment.enable_for_pass(Kvt::GL::Tag("3d"));
    balls.tick(0.0f, c.turned);
    balls.set_diffuse_factor(c.diffuse);
    balls.set_refract_factor(c.refract);

    Kvt::GL::RenderTarget target(w, h, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA32F,
                                        Kvt::GL::RENDER_DEPTH));
    target.get_framebuffer().bind();
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    {
      Kvt::GL::Renderer renderer;
      if (c.in_reprise) {
        reprise.setup_frame(renderer);
        reprise.render(renderer, Kvt::GL::Tag());
        reprise.finish_frame();
      } else {
        renderer.render(balls, Kvt::GL::Tag());
      }
    }
    target.get_framebuffer().bind();
    std::vector<float> rgba(std::size_t(w) * h * 4);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_FLOAT, rgba.data());
    Kvt::GL::Framebuffer::unbind();
    Kvt::GL::DepthTest::unbind();

    std::vector<unsigned char> picture(std::size_t(w) * h * 3);
    unsigned not_numbers = 0;
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
      for (unsigned k = 0; k < 3; ++k) {
        const float v = rgba[i * 4 + k];
        not_numbers += !std::isfinite(v);
        picture[((h - 1 - i / w) * w + i % w) * 3 + k] =
            KvtTest::to_srgb(static_cast<unsigned char>(
                std::isfinite(v) ? std::lround(std::min(std::max(v, 0.0f), 1.0f) * 255) : 0));
      }
    std::ofstream(std::string(KVT_LOOKS_DIR) + "/" + c.picture, std::ios::binary)
        << Kvt::Tools::encode_png(picture, w, h, 3);
    EXPECT_EQ(not_numbers, 0u) << c.name;
    if (!c.in_reprise)
      continue;
    unsigned x = 0, y = 0;
    const unsigned specks = count_dark_specks(rgba, w, h, x, y);
    EXPECT_EQ(specks, 0u) << c.name << ": " << specks << " dark specks, the first at " << x << "," << y;
  }
}

// The stacks' edges seen from in front and low, as the show's camera sees
// them while the magazine lies open: every side of every sheet shows a
// pure red picture, and below the top sheet's lower edge the stack's side
// shows paper, with no line of the pictures' red where the rasteriser
// meets the faces of sheets seen edge-on.
TEST(ShowLooks, StackEdgesShowPaperNotPictures) {
  ShowTree show;
  Magazine magazine(*show.res, MainStage::SHEETS);
  magazine.set_position({0.0f, 0.0f, 0.0f});
  const unsigned open_at = 10;
  magazine.turn_pages(float(open_at), 1, 0.0f);
  Kvt::GL::Texture2D red;
  const unsigned char red_texel[4] = {255, 0, 0, 255};
  red.storage(Kvt::GL::RGBA8, 1, 1, 1);
  red.sub_image(0, 0, 0, 1, 1, Kvt::GL::RGBA, Kvt::GL::UNSIGNED_BYTE, red_texel);
  for (unsigned sheet = 0; sheet < magazine.get_sheet_count(); ++sheet)
    for (unsigned side : {0u, 1u})
      magazine.set_page_texture(sheet, side, red);
  const Kvt::GL::Object &table = show.res->get<Kvt::GL::Object>("base_surface.object");
  const std::vector<float> bends = BendTable::compute();

  Frame frame(960, 540);
  Kvt::GL::Camera camera =
      camera_at(Vector3(0.05f, -0.42f, 0.16f), Vector3(0, 0.42f, -0.16f), 16.0f / 9.0f, 0.01f, 10.0f);
  draw_magazine_world(frame, camera, table, magazine);
  frame.save("magazine_stack_edges.png");

  auto red_pixel = [](const Rgba &p) { return p[0] > 120 && p[1] < 60 && p[2] < 60; };
  auto paper_pixel = [](const Rgba &p) {
    return p[1] > 100 && std::abs(p[0] - p[1]) < 30 && std::abs(p[1] - p[2]) < 30;
  };
  unsigned columns = 0, paper = 0;
  for (int i = 1; i < 20; ++i) {
    const float across = float(i) / 20.0f;
    unsigned x, y;
    ASSERT_TRUE(pixel_of(camera, frame, bent_place(magazine, open_at, bends, across, 0.0f), x, y)) << across;
    ++columns;
    // The pixel of the edge itself may still hold the face; the next ones
    // down are the stack's side, then the table.
    for (unsigned below = 2; below <= 8 && below <= y; ++below) {
      const Rgba p = frame.at(x, y - below);
      EXPECT_FALSE(red_pixel(p)) << "a picture's red at across " << across << ", " << below
                                 << " pixels below the top sheet's edge (" << x << "," << y - below << ")";
      paper += paper_pixel(p);
    }
  }
  // The stack's side is in the picture at all.
  EXPECT_GE(paper, columns) << "the stack's side shows no paper below the edge";
}

// The first distance between from and to, in steps of the given length,
// at which the ray from the eye is at or below the land (the heightmap's
// bilinear surface, raised by the slack); -1 when there is none.
float first_land(const FractalTerrain &terrain, const Vector3 &eye, const Vector3 &direction, float from, float to,
                 float step, float slack = 0.0f) {
  for (float t = std::max(from, 0.0f); t <= to; t += step) {
    const Vector3 q = eye + direction * t;
    if (q.z <= terrain.get_height(q.x, q.y) + slack)
      return t;
  }
  return -1;
}

// What the terrain stage draws, seen from one place: the sky, the terrain
// and the greetings, in the terrain pipeline's order.
void draw_terrain_world(Frame &frame, const Kvt::GL::Camera &camera, const Kvt::GL::Object &sky,
                        const FractalTerrain &terrain, const Greetings &greetings) {
  Kvt::GL::Renderer renderer(&camera);
  renderer.render(sky, Kvt::GL::Tag());
  renderer.render(terrain, Kvt::GL::Tag());
  Kvt::GL::Blend::alpha().bind();
  renderer.render(greetings, Kvt::GL::Tag());
  Kvt::GL::Blend::unbind();
  frame.read();
}

// The ray of a pixel centre, as the probe below makes it: the look
// direction spread over the field of view.
struct PixelRays {
  Vector3 forward, right, up;
  unsigned width, height;
  PixelRays(const Kvt::GL::Camera &camera, unsigned w, unsigned h) : width(w), height(h) {
    forward = camera.get_look_direction();
    right = Kvt::LinAl::normalize(Kvt::LinAl::cross(forward, camera.get_up_direction()));
    up = Kvt::LinAl::cross(right, forward);
    const float t = std::tan(camera.get_field_of_view() / 2);
    right = right * (t * float(w) / float(h));
    up = up * t;
  }
  Vector3 at(unsigned x, unsigned y) const {
    const float sx = (x + 0.5f) / float(width) * 2 - 1, sy = (y + 0.5f) / float(height) * 2 - 1;
    return Kvt::LinAl::normalize(forward + right * sx + up * sy);
  }
};

const Vector3 low_eye_offset(0.0f, 0.0f, 40.0f);
const Vector3 low_look(1.0f, 0.55f, -0.12f);
const Vector3 high_eye_offset(0.0f, 0.0f, 300.0f);
const Vector3 high_look(1.0f, 0.55f, -1.0f);

// The terrain's ray walk on its own: a probe program imports the march
// module, sends the ray of every pixel from the eye and writes the distance
// at which it meets the land. Low over the land and from high above it, a
// ray cast on the processor over the heightmap's bilinear surface finds no
// land before that distance (but for a few crests, see below) and meets it
// there, within some two samples' length (a ray that grazes a crest by less
// than a tenth of a unit may pass it); rays the walk finds no land on meet
// none near.
TEST(ShowLooks, TerrainWalkMeetsTheHeightmapWhereTheProcessorDoes) {
  ShowTree show;
  FractalTerrain terrain(*show.res, 12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
  const std::string probe = "import terrain_march;\n"
                            "uniform vec3 eye;\n"
                            "uniform vec3 forward;\n"
                            "uniform vec3 right;\n"
                            "uniform vec3 up;\n"
                            "#pragma KVT stage(vertex)\n"
                            "layout(location=0) in vec4 vertex;\n"
                            "void main() { out vec2 screen = vertex.xy; gl_Position = vec4(vertex.xy, 0.0, 1.0); "
                            "passthrough; }\n"
                            "#pragma KVT stage(fragment)\n"
                            "layout(location=0) out vec4 frag_color;\n"
                            "void main() { vec3 d = normalize(forward+right*screen.x+up*screen.y); "
                            "frag_color = vec4(find_land(eye, d, 0.0, start_lod), 0.0, 0.0, 1.0); }\n";
  Kvt::IO::Memory source(probe.data(), unsigned(probe.size()));
  Kvt::GL::ProgramCompiler compiler;
  compiler.compile(source, show.res.get(), "march_probe.glsl");
  Kvt::GL::Program program;
  compiler.add_shaders(program);
  program.link();
  std::unique_ptr<Kvt::GL::Mesh> quad(new Kvt::GL::Mesh(Kvt::GL::VERTEX2));
  {
    Kvt::GL::MeshBuilder builder(*quad);
    builder.begin(Kvt::GL::TRIANGLE_STRIP);
    for (float v : {-1.0f, 1.0f})
      for (float u : {-1.0f, 1.0f})
        builder.vertex(u, v);
    builder.end();
  }
  Kvt::GL::Texturing texturing;
  texturing.attach(0, terrain.get_heightmap_texture());
  const float ground = terrain.get_height(700.0f, 650.0f);

  for (bool high : {false, true}) {
    const unsigned w = 160, h = 90;
    Kvt::GL::RenderTarget target(w, h, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA32F));
    const Vector3 eye = Vector3(700.0f, 650.0f, ground) + (high ? high_eye_offset : low_eye_offset);
    Kvt::GL::Camera camera = camera_at(eye, high ? high_look : low_look, float(w) / float(h), 1.0f, 4000.0f);
    const PixelRays rays(camera, w, h);
    target.get_framebuffer().bind();
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    Kvt::GL::ProgramData data;
    data.uniform("heightmap", 0);
    data.uniform("eye", eye);
    data.uniform("forward", rays.forward);
    data.uniform("right", rays.right);
    data.uniform("up", rays.up);
    {
      Kvt::GL::Renderer renderer;
      renderer.add_shader_data(terrain.get_shader_data());
      renderer.set_shader_program(&program, &data);
      renderer.set_texturing(&texturing);
      quad->draw(renderer);
    }
    std::vector<float> found(std::size_t(w) * h * 4);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_FLOAT, found.data());
    Kvt::GL::Framebuffer::unbind();

    unsigned hits = 0, passed_crests = 0;
    for (unsigned y = 0; y < h; y += 2)
      for (unsigned x = 0; x < w; x += 2) {
        const float distance = found[(std::size_t(y) * w + x) * 4];
        const Vector3 direction = rays.at(x, y);
        if (distance < 0) {
          EXPECT_LT(first_land(terrain, eye, direction, 0.0f, 600.0f, 0.25f, -0.1f), 0.0f)
              << (high ? "high" : "low") << " pixel " << x << "," << y << " found nothing";
          continue;
        }
        ++hits;
        const float tolerance = 1.0f + distance * 0.002f;
        if (first_land(terrain, eye, direction, 0.0f, distance - tolerance, 0.25f, -0.1f) >= 0)
          ++passed_crests;
        EXPECT_GE(first_land(terrain, eye, direction, distance - tolerance, distance + tolerance, 0.02f, 0.01f),
                  0.0f)
            << (high ? "high" : "low") << " pixel " << x << "," << y << " at " << distance;
      }
    EXPECT_GT(hits, w * h / 8) << (high ? "high" : "low");
    // A cell's maximum leaves out the surface between its last samples and
    // the next cell's first, so now and then a ray slips through the top of
    // a crest there and meets the land behind it.
    EXPECT_LE(passed_crests, hits / 100) << (high ? "high" : "low");
  }
}

// The show's terrain with its sky and a greeting, seen low over the land
// and from high above it. Land shows where a ray cast on the processor
// meets it, at or behind the depth kept (the proxy's), and the sky where
// no ray meets land. The greeting stands in front of the land, drawn with
// antialiased edges in its own colours.
TEST(ShowLooks, TerrainShowsUnderItsSkyWithAGreeting) {
  ShowTree show;
  FractalTerrain terrain(*show.res, 12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
  Greetings greetings(*show.res, terrain);
  const Kvt::GL::Object &sky = show.res->get<Kvt::GL::Object>("skybox.object");
  const Vector3 base(700.0f, 650.0f, terrain.get_height(700.0f, 650.0f));

  const Vector3 low_eye = base + low_eye_offset;
  const Vector3 ahead = Kvt::LinAl::normalize(Vector3(low_look.x, low_look.y, 0.0f));
  const Vector3 spot = low_eye + ahead * 45.0f;
  // Turned so that the letters, which face -y, face the camera.
  const float heading = std::atan2(-ahead.x, ahead.y) * 180.0f / float(M_PI);
  Kvt::GL::Animation animation;
  const std::string text = Kvt::format("keyframe { position %g %g %g; rotation %g 0 0 1; };\n"
                                       "interval 1;\n"
                                       "keyframe { position %g %g %g; rotation %g 0 0 1; };\n",
                                       spot.x, spot.y, spot.z, heading, spot.x, spot.y, spot.z, heading);
  Kvt::IO::Memory in(text.data(), unsigned(text.size()));
  Kvt::DataFile::Parser parser(in, "greet.anim");
  Kvt::GL::Animation::Loader(animation).load(parser);
  greetings.add_text("Tavunki", animation, 1.0f);
  greetings.tick(0.0f, 0.5f);

  struct View {
    const char *name;
    Vector3 eye, look;
  } views[] = {{"terrain_low.png", low_eye, low_look}, {"terrain_high.png", base + high_eye_offset, high_look}};
  for (const View &v : views) {
    Frame frame(320, 180);
    Kvt::GL::Camera camera = camera_at(v.eye, v.look, float(frame.width) / float(frame.height), 1.0f, 4000.0f);
    draw_terrain_world(frame, camera, sky, terrain, greetings);
    frame.save(v.name);
    const PixelRays rays(camera, frame.width, frame.height);
    unsigned land = 0, sky_pixels = 0;
    for (unsigned y = 0; y < frame.height; y += 4)
      for (unsigned x = 0; x < frame.width; x += 4) {
        const Vector3 direction = rays.at(x, y);
        // Rays that come within a tenth of a unit of a crest count as
        // meeting it for land shown, and as passing it for sky shown.
        const float hit = first_land(terrain, v.eye, direction, 0.0f, 3000.0f, 0.25f, 0.1f);
        const float d = frame.depth_at(x, y);
        if (d > 0.99999f) {
          ++sky_pixels;
          const float passing = first_land(terrain, v.eye, direction, 0.0f, 600.0f, 0.25f, -0.1f);
          EXPECT_LT(passing, 0.0f) << v.name << " shows sky at " << x << "," << y;
          continue;
        }
        const Kvt::LinAl::Vector<float, 4> p = camera.unproject(
            Kvt::LinAl::Vector<float, 4>((x + 0.5f) / frame.width * 2 - 1, (y + 0.5f) / frame.height * 2 - 1, d * 2 - 1, 1.0f));
        // Letters are not land.
        if (Kvt::LinAl::length(Vector3(p.x / p.w, p.y / p.w, p.z / p.w) - spot) < 30.0f)
          continue;
        ++land;
        EXPECT_GE(hit, 0.0f) << v.name << " shows land at " << x << "," << y;
        // The kept depth lies in front of the land, or on it.
        const Vector3 ndc = camera.project(v.eye + direction * (hit + 0.5f));
        EXPECT_LE(d * 2 - 1, ndc.z) << v.name << " at " << x << "," << y;
      }
    EXPECT_GT(land, 500u) << v.name;
    EXPECT_GT(sky_pixels, 0u) << v.name;
    if (v.eye != low_eye)
      continue;
    // The greeting's letters around the middle of the frame: some in their
    // face colour, some of partial cover at their edges.
    unsigned face = 0, blended = 0;
    for (unsigned y = 60; y < 120; ++y)
      for (unsigned x = 100; x < 220; ++x) {
        Rgba p = frame.at(x, y);
        if (p[0] > 200 && p[1] > 120 && p[2] < p[1])
          ++face;
        else if (p[0] > p[2] + 30 && p[0] > 60)
          ++blended;
      }
    EXPECT_GT(face, 100u);
    EXPECT_GT(blended, 20u);
  }
}

// The reprise's flight, from its camera's start over the terrain as the
// show builds it: through the terrain stage's valley clouds the land close
// by is one flat colour; in the reprise's clearer air its slopes and
// shadows show. Measured over the middle of the page, which the reprise
// shows close up, as the screen shows it (sRGB): the mean difference
// between neighbouring pixels across and up, in levels of 255 summed over
// the three channels.
TEST(ShowLooks, RepriseFlightShowsTheLand) {
  ShowTree show;
  FractalTerrain terrain(*show.res, 12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
  Greetings greetings(*show.res, terrain);
  const Kvt::GL::Object &sky = show.res->get<Kvt::GL::Object>("skybox.object");
  Kvt::GL::Camera camera(show.res->get<Kvt::GL::Camera>("terrain3.camera"));

  auto detail = [&](const char *picture) {
    Frame frame(181, 256);
    draw_terrain_world(frame, camera, sky, terrain, greetings);
    frame.save(picture);
    auto light = [&](unsigned x, unsigned y) {
      const Rgba p = frame.at(x, y);
      return int(KvtTest::to_srgb(p[0])) + int(KvtTest::to_srgb(p[1])) + int(KvtTest::to_srgb(p[2]));
    };
    long sum = 0, count = 0;
    for (unsigned y = frame.height * 3 / 10; y < frame.height * 7 / 10; ++y)
      for (unsigned x = 0; x + 1 < frame.width; ++x, ++count)
        sum += std::abs(light(x + 1, y) - light(x, y)) + std::abs(light(x, y + 1) - light(x, y));
    return double(sum) / double(count);
  };
  ASSERT_EQ(terrain.get_clouds_density(), TerrainGL::CLOUDS_DENSITY);
  const double clouded = detail("reprise_terrain_clouded.png");
  FractalTerrain::CloudsDensity clear(terrain, TavunkiRuroz2::REPRISE_CLOUDS_DENSITY);
  clear.start(400, 0);
  EXPECT_EQ(terrain.get_clouds_density(), TavunkiRuroz2::REPRISE_CLOUDS_DENSITY);
  const double shown = detail("reprise_terrain.png");
  EXPECT_GE(shown, 8.0) << "clouded " << clouded;
  EXPECT_LT(clouded, shown / 3) << "clear " << shown;
}

} // namespace
