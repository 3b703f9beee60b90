// The greetings: texts laid out upright and centred, their animations
// stretched over the span of the action that adds them, and drawn with the
// terrain's data.

#include "demo/fractalterrain.h"
#include "demo/greetings.h"

#include "datafile/collection.h"
#include "datafile/parser.h"
#include "gl/animation/animation.h"
#include "gl/animation/keyframe.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extensions.h"
#include "gl/platform/tag.h"
#include "gl/render/camera.h"
#include "gl/render/font.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "io/memory.h"
#include "stringcodec/except.h"

#include "../gl/common/glenvironment.h"
#include "../gl/common/glrecorder.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using Kvt::Time::TimeDelta;

// Glyphs of the letters used, unit squares with advance 1.5; cap height 0.7.
Kvt::GL::Font *text_font(const Kvt::GL::Texture2D &texture) {
  // The advance of 1.5 is what the layout test below works its widths from: four letters span 4 ×
  // 1.5 = 6 units before the tenfold scale.
  return DemoTest::unit_font(texture, "cap_height 0.7;\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1.5f);
}

// The technique's text names items such as "text.glsl" and "blank.tex2d", which the loader looks
// up in c. They must be added to c before this is called. The caller gets a newly allocated
// technique; in Items it goes straight to c.add.
Kvt::GL::Technique *load_technique(Kvt::DataFile::Collection &c, const std::string &text) {
  auto *tech = new Kvt::GL::Technique;
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataFile::Parser parser(mem, "technique");
  Kvt::GL::Technique::Loader(*tech, c).load(parser);
  return tech;
}

// A program that paints its texel_size (the terrain's) and its own "shade"
// where the glyphs lie, put on the screen by x and z.
Kvt::GL::Program *text_program() {
  // Dividing x and z by 40 maps "AAAA" (x from -30 to 25, z from -3.5 to 6.5) onto the middle of
  // the target. The centre of pixel (8, 8) of 16 lies at x = z = 2.5, inside the third glyph's
  // quad, x 0 to 10.
  return DemoTest::linked_program("attribute vec4 vertex;\n"
                                  "void main() { gl_Position = vec4(vertex.x / 40.0, vertex.z / 40.0, 0.0, 1.0); }\n",
                                  "uniform float texel_size;\n"
                                  "void main() { gl_FragColor = vec4(texel_size, 0.0, 0.0, 1.0); }\n");
}

// The order of adds matters: the texture and the program are already in c when the two techniques
// are loaded, since both refer to them by name.
struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    // This one 2×2 image serves as the font's glyph texture and as every texture unit the
    // techniques name.
    Kvt::GL::Texture2D *texture = DemoTest::image(2, 2);
    c.add<Kvt::GL::Texture>("blank.tex2d", texture);
    c.add("mail_ray_stuff-distfield.font", text_font(*texture));
    c.add("text.glsl", text_program());
    c.add("fractalterrain.tech", load_technique(c, "pass \"\" { shader \"text.glsl\";\n"
                                                   "  texunit 1 \"clouds\" { texture \"blank.tex2d\"; }; };"));
    // Both texunits start out on blank.tex2d. GreetsKeepTheirTextsAndAnimations checks that unit
    // 1, "clouds", ends up on the terrain's cloud texture instead.
    c.add("greetings.tech", load_technique(c, "pass \"\" { shader \"text.glsl\";\n"
                                              "  texunit 0 \"font\" { texture \"blank.tex2d\"; };\n"
                                              "  texunit 1 \"clouds\" { texture \"blank.tex2d\"; }; };"));
  }
};

// Two seconds from x = 0 to x = 10; the animation refers to its keyframes,
// which live with it.
struct Slide {
  Kvt::GL::KeyFrame from, to;
  Kvt::GL::Animation anim;
  Slide() {
    to.set_matrix(Kvt::GL::Matrix::translation(Kvt::GL::Matrix::Vector3(10, 0, 0)));
    anim.add_keyframe(TimeDelta(0), from);
    anim.add_keyframe(TimeDelta(2000000), to);
  }
};

// Held by unique_ptr so the Slide stays at one address; its anim refers to the keyframes inside
// it.
std::unique_ptr<Slide> slide() { return std::unique_ptr<Slide>(new Slide); }

// Element 12 is where translation(10, 0, 0) puts its 10, so it reads the text's x.
float x_of(const Kvt::GL::AnimatedObject &o) { return (*o.get_matrix())[12]; }

TEST(GreetingsGL, SpeedFillsTheSpan) {
  const auto anim = slide();
  struct Case {
    float length, speed;
  } cases[] = {{0.0f, 1.0f}, {4.0f, 0.5f}, {2.0f, 1.0f}, {1.0f, 2.0f}};
  // Span 4 over the 2-second animation gives 0.5 and span 1 gives 2. A span of 0 plays at normal
  // speed rather than dividing by zero.
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(Greetings::Greet::speed_for(anim->anim, c.length), c.speed) << c.length;
}

TEST(GreetingsGL, GreetsKeepTheirTextsAndAnimations) {
  Items items;
  FractalTerrain terrain(items.c, 5, 1, 1.0f, 10.0f, 3);
  Greetings greetings(items.c, terrain);
  const Kvt::GL::Texturing *texturing = greetings.get_technique().get_pass(Kvt::GL::Tag()).get_texturing();
  EXPECT_EQ(texturing->get_attached_texture(1), &terrain.get_cloud_texture());

  const auto anim = slide();
  Greetings::Greet first(greetings, "ABC", anim->anim);
  // Constructing a greet adds no text: the count is two until third starts.
  Greetings::Greet second(greetings, "XY", anim->anim);
  Greetings::Greet third(greetings, "Q", anim->anim);
  first.start(10.0f, 4.0f);   // half speed
  second.start(12.0f, 0.0f);  // normal speed
  ASSERT_EQ(greetings.get_n_texts(), 2u);
  // Each started text gets exactly one active animation.
  EXPECT_EQ(greetings.get_player().get_n_active_animations(greetings.get_text_object(0)), 1u);
  EXPECT_EQ(greetings.get_player().get_n_active_animations(greetings.get_text_object(1)), 1u);

  // Two beats: one animation second for the first, two for the second.
  greetings.tick(13.0f, 1.0f);
  greetings.tick(14.0f, 1.0f);
  // The first, at half speed, has played 1 of 2 seconds: x = 5. The second, at normal speed, has
  // played 2: x = 10.
  EXPECT_NEAR(x_of(greetings.get_text_object(0)), 5.0f, 1e-4f);
  EXPECT_NEAR(x_of(greetings.get_text_object(1)), 10.0f, 1e-4f);
  third.start(14.0f, 1.0f);
  ASSERT_EQ(greetings.get_n_texts(), 3u);
  // The first gets 1 more second and reaches its end. The third, span 1, plays at speed 2, so 2
  // beats give it 4 seconds, past the 2-second end.
  greetings.tick(16.0f, 2.0f);
  // Past their ends they stay where their animations left them.
  EXPECT_NEAR(x_of(greetings.get_text_object(0)), 10.0f, 1e-4f);
  EXPECT_NEAR(x_of(greetings.get_text_object(1)), 10.0f, 1e-4f);
  EXPECT_NEAR(x_of(greetings.get_text_object(2)), 10.0f, 1e-4f);
}

TEST(GreetingsGL, TextStandsUprightCentredAndTenTimesLarger) {
  Items items;
  FractalTerrain terrain(items.c, 5, 1, 1.0f, 10.0f, 3);
  Greetings greetings(items.c, terrain);
  const auto anim = slide();
  greetings.add_text("ABCD", anim->anim, 1.0f);
  const Kvt::GL::Mesh &mesh = greetings.get_text_mesh(0);
  // Four glyphs of four vertices each.
  ASSERT_EQ(mesh.get_n_vertices(), 16u);
  // Width 4 x 1.5 = 6: x from -30 to 10 x (3 x 1.5 + 1) - 30 = 25; the
  // glyphs run from z = -3.5 to 6.5, in the plane y = 0.
  const float *v = mesh.get_vertices().get_data();
  float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
  for (unsigned i = 0; i < 16; ++i) {
    // Each vertex is 5 floats, with its position starting at the third; p[1] is y.
    const float *p = v + 5 * i + 2;
    EXPECT_NEAR(p[1], 0.0f, 1e-5f) << i;
    x0 = std::min(x0, p[0]);
    x1 = std::max(x1, p[0]);
    z0 = std::min(z0, p[2]);
    z1 = std::max(z1, p[2]);
  }
  EXPECT_NEAR(x0, -30.0f, 1e-4f);
  EXPECT_NEAR(x1, 25.0f, 1e-4f);
  EXPECT_NEAR(z0, -3.5f, 1e-4f);
  EXPECT_NEAR(z1, 6.5f, 1e-4f);

  // A text that fails to decode throws, and the count stays at one, so a failed add_text leaves no
  // text behind.
  EXPECT_THROW(greetings.add_text("AB\xff", anim->anim, 1.0f), std::exception);
  EXPECT_EQ(greetings.get_n_texts(), 1u);
}

TEST(GreetingsGL, DrawsWithTheTerrainsData) {
  Items items;
  FractalTerrain terrain(items.c, 5, 1, 1.0f, 10.0f, 3);
  Greetings greetings(items.c, terrain);
  const auto anim = slide();
  greetings.add_text("AAAA", anim->anim, 1.0f);
  // Cleared to zero, so a red of 255 at (8, 8) can only come from the text being drawn there.
  Kvt::GL::RenderTarget target(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  Kvt::GL::Camera camera;
  camera.set_position(Kvt::GL::Matrix::Vector3(1, 2, 3));
  {
    Kvt::GL::Renderer renderer(&camera);
    greetings.render(renderer, Kvt::GL::Tag());
  }
  // Read while the target is still bound, before unbind.
  auto on = DemoTest::pixel(8, 8);
  Kvt::GL::Framebuffer::unbind();
  EXPECT_EQ(on[0], 255);
  const std::vector<float> eye = DemoTest::values(greetings.get_shader_data(), "world_eye_matrix");
  ASSERT_EQ(eye.size(), 16u);
  // Elements 12 and 14 carry the camera's x and z, 1 and 3, into the shader data the text draws
  // with.
  EXPECT_EQ(eye[12], 1);
  EXPECT_EQ(eye[14], 3);
}

// A greet's text is in GL before the greet starts: showing it, and drawing
// it, give no buffer storage and make no buffer or vertex array. A second
// start builds another text as add_text does.
TEST(GreetingsGL, AGreetsTextIsInGLBeforeItStarts) {
  // Creation and upload are hooked on both the older and the direct-state-access paths, so neither
  // path escapes the counts.
  KVT_GL_HOOK(ARB_vertex_buffer_object, glGenBuffers);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferData);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateBuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferData);
  KVT_GL_HOOK(ARB_vertex_array_object, glGenVertexArrays);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateVertexArrays);
  const char *making[] = {"glGenBuffers", "glBufferData", "glCreateBuffers", "glNamedBufferData",
                          "glGenVertexArrays", "glCreateVertexArrays"};
  Items items;
  FractalTerrain terrain(items.c, 5, 1, 1.0f, 10.0f, 3);
  Greetings greetings(items.c, terrain);
  const auto anim = slide();
  Kvt::GL::RenderTarget target(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  Kvt::GL::Camera camera;
  camera.set_position(Kvt::GL::Matrix::Vector3(1, 2, 3));
  auto draw = [&] {
    target.get_framebuffer().bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    {
      Kvt::GL::Renderer renderer(&camera);
      greetings.render(renderer, Kvt::GL::Tag());
    }
    auto px = DemoTest::pixel(8, 8);
    Kvt::GL::Framebuffer::unbind();
    return px[0];
  };
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  // Built outside the Recording: whatever the greet makes when it is constructed is not counted;
  // only its start and first draw are.
  Greetings::Greet greet(greetings, "AAAA", anim->anim);
  {
    KvtTest::Recording recording;
    greet.start(0.0f, 4.0f);
    EXPECT_EQ(draw(), 255);
    for (const char *name : making)
      EXPECT_EQ(rec.count(name), 0u) << name << " at the greet's start or first draw";
  }
  // Starting the same greet again adds a second text with its own mesh, which has the same vertex
  // count as the first.
  greet.start(4.0f, 4.0f);
  ASSERT_EQ(greetings.get_n_texts(), 2u);
  EXPECT_NE(&greetings.get_text_mesh(0), &greetings.get_text_mesh(1));
  EXPECT_EQ(greetings.get_text_mesh(1).get_n_vertices(), greetings.get_text_mesh(0).get_n_vertices());
}

} // namespace
