// The fractal terrain as a renderable: its heightmap, textures, technique
// copy and proxy scene, and a drive of its own.

#include "demo/fractalterrain.h"
#include "demo/loading.h"

#include "datafile/collection.h"
#include "datafile/parser.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texturing.h"
#include "gl/platform/tag.h"
#include "gl/render/camera.h"
#include "gl/render/object.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "io/memory.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

// Spreads the terrain's ground plane (0 .. 256) over the screen and paints
// the texel size it is given in red, drawn with the terrain's data or not,
// and whether the eye is beneath the proxy in green.
Kvt::GL::Program *ground_program() {
  // The vertex x and y divided by 128, less 1, map the ground's 0 to 256 onto −1 to 1. Red
  // saturates at a texel_size of 2 or more, so a red of 255 shows that the terrain set it, since
  // an unset uniform reads 0.
  return DemoTest::linked_program("attribute vec4 vertex;\n"
                                  "void main() { gl_Position = vec4(vertex.xy / 128.0 - 1.0, 0.0, 1.0); }\n",
                                  "uniform float texel_size;\n"
                                  "uniform int eye_under_proxy;\n"
                                  "void main() { gl_FragColor = vec4(texel_size / 2.0, float(eye_under_proxy), 0.0, "
                                  "1.0); }\n");
}

struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    c.add("ground.glsl", ground_program());
    c.add<Kvt::GL::Texture>("blank.tex2d", DemoTest::image(2, 2));
    auto *tech = new Kvt::GL::Technique;
    // Both units start on the blank texture, so any heightmap or cloud texture found in a pass
    // must have been put there by the terrain in its own copy.
    const std::string text = "pass \"\" { shader \"ground.glsl\";\n"
                             "  texunit 0 \"heightmap\" { texture \"blank.tex2d\"; };\n"
                             "  texunit 1 \"clouds\" { texture \"blank.tex2d\"; }; };";
    Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
    Kvt::DataFile::Parser parser(mem, "fractalterrain.tech");
    Kvt::GL::Technique::Loader(*tech, c).load(parser);
    c.add("fractalterrain.tech", tech);
  }
};

TEST(FractalTerrainGL, BuiltFromItsHeightmapWithItsOwnTechniqueCopy) {
  Items items;
  // The terrain and a bare heightmap made with the same arguments and seed must produce the same
  // heights.
  FractalTerrain terrain(items.c, 7, 2, 2.0f, 300.0f, 12345);
  const TerrainHeightmap reference(7, 2, 2.0f, 300.0f, 12345);
  ASSERT_EQ(terrain.get_map().get_data_size(), reference.get_data_size());
  EXPECT_EQ(terrain.get_heightmap(), terrain.get_map().get_data());
  // The heights and each mipmap level, then the zeros past them.
  const float *defined_end = reference.get_level(7) + 1;
  const std::size_t defined = std::size_t(defined_end - reference.get_data());
  // 129 × 129 heights, then each level halving down to 1 × 1.
  EXPECT_EQ(defined, 129u * 129 + 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1);
  EXPECT_TRUE(std::equal(reference.get_data(), defined_end, terrain.get_heightmap()));
  // Whatever the data holds beyond the last level must be zeros.
  EXPECT_TRUE(std::all_of(terrain.get_heightmap() + defined, terrain.get_heightmap() + reference.get_data_size(),
                          [](float f) { return f == 0.0f; }));
  EXPECT_EQ(terrain.get_height(50.0f, 60.0f), reference.get_height(50.0f, 60.0f));

  const Kvt::GL::Technique &shared = items.c.get<Kvt::GL::Technique>("fractalterrain.tech");
  const Kvt::GL::Technique &own = terrain.get_technique();
  // The terrain draws with its own copy of the technique, not the shared one.
  EXPECT_NE(&own, &shared);
  const Kvt::GL::Texturing *texturing = own.get_pass(Kvt::GL::Tag()).get_texturing();
  ASSERT_NE(texturing, nullptr);
  // The copy's units point at the terrain's own textures, while the shared technique still holds
  // blank.tex2d.
  EXPECT_EQ(texturing->get_attached_texture(0), &terrain.get_heightmap_texture());
  EXPECT_EQ(texturing->get_attached_texture(1), &terrain.get_cloud_texture());
  EXPECT_EQ(shared.get_pass(Kvt::GL::Tag()).get_texturing()->get_attached_texture(0),
            &items.c.get<Kvt::GL::Texture>("blank.tex2d"));

  // These arguments give one proxy patch of 5 × 5 = 25 vertices.
  ASSERT_EQ(terrain.get_n_proxies(), 1u);
  EXPECT_EQ(terrain.get_proxy(0).get_technique(), &own);
  EXPECT_EQ(terrain.get_proxy(0).get_mesh()->get_n_vertices(), 25u);
  EXPECT_EQ(terrain.get_scene().get_order(), Kvt::GL::ZSortedScene::FRONT_TO_BACK);
  EXPECT_EQ(terrain.get_scene().get_reference(), Kvt::GL::ZSortedScene::CENTER);
  EXPECT_EQ(DemoTest::int_value(terrain.get_shader_data(), "start_lod"), 10);
}

TEST(FractalTerrainGL, ShowTerrainHasTwoByTwoPatches) {
  Items items;
  FractalTerrain terrain(items.c, 12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
  ASSERT_EQ(terrain.get_n_proxies(), 4u);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(terrain.get_proxy(i).get_mesh()->get_n_vertices(), 65u * 65u) << i;
  // 4096 = 2^12 wide, so the mipmap chain from 4096 down to 1 has 13 levels.
  EXPECT_EQ(terrain.get_heightmap_texture().get_width(), 4096u);
  EXPECT_EQ(terrain.get_heightmap_texture().get_levels(), 13u);

  // While the show loads, each patch is drawn in bands with a loading step
  // before each (the terrain's one draw is most of a second on a slow
  // machine), and the picture is the same; outside loading there is none.
  Kvt::GL::RenderTarget target(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  auto picture = [] {
    std::vector<unsigned char> p(16 * 16 * 4);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  };
  unsigned steps = 0;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    // The Loading object counts its steps only while it is in scope. The renderer's scope closes
    // before the count is checked.
    Loading loading([&steps] { ++steps; });
    Kvt::GL::Renderer renderer;
    terrain.render(renderer, Kvt::GL::Tag());
  }
  // One loading step for each band of each of the four patches.
  EXPECT_EQ(steps, 4u * FractalTerrain::PATCH_BANDS);
  // Drawing in bands must not leave the scissor test on.
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  const std::vector<unsigned char> banded = picture();
  glClear(GL_COLOR_BUFFER_BIT);
  {
    Kvt::GL::Renderer renderer;
    terrain.render(renderer, Kvt::GL::Tag());
  }
  // Outside loading the count does not grow, and the unbanded picture must match the banded one
  // byte for byte.
  EXPECT_EQ(steps, 4u * FractalTerrain::PATCH_BANDS);
  EXPECT_EQ(picture(), banded);
  // A picture that is all zeros would make the equality above meaningless.
  EXPECT_NE(banded, std::vector<unsigned char>(banded.size(), 0));
  Kvt::GL::Framebuffer::unbind();
}

TEST(FractalTerrainGL, RendersTheProxiesWithItsShaderData) {
  Items items;
  FractalTerrain terrain(items.c, 7, 2, 2.0f, 300.0f, 12345);
  Kvt::GL::RenderTarget target(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    Kvt::GL::Renderer renderer;
    terrain.render(renderer, Kvt::GL::Tag());
    // A pass the technique lacks draws nothing more.
    terrain.render(renderer, Kvt::GL::Tag("shadow"));
  }
  auto px = DemoTest::pixel(8, 8);
  Kvt::GL::Framebuffer::unbind();
  EXPECT_EQ(px[0], 255);
}

// The proxy's back faces are walked only for an eye beneath the proxy or
// beside it; the terrain tells its shader which, from the eye of each view
// it is drawn for.
TEST(FractalTerrainGL, TellsTheShaderWhetherTheEyeIsBeneathTheProxy) {
  Items items;
  FractalTerrain terrain(items.c, 7, 2, 2.0f, 300.0f, 12345);
  using Vector3 = Kvt::GL::Camera::Vector3;
  // The ground's height at (100, 100), so that the "just over the land" eye sits half a unit above
  // it.
  const float ground = terrain.get_height(100.0f, 100.0f);
  const struct {
    const char *name;
    Vector3 eye, look;
    bool under;
  } cases[] = {
      {"high above", Vector3(128.0f, 128.0f, 1000.0f), Vector3(0.0f, 0.0f, -1.0f), false},
      {"far below", Vector3(128.0f, 128.0f, -1000.0f), Vector3(0.0f, 0.0f, 1.0f), true},
      {"beside", Vector3(-500.0f, 128.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), true},
      {"just over the land", Vector3(100.0f, 100.0f, ground + 0.5f), Vector3(1.0f, 0.2f, 0.0f), true},
      {"above again", Vector3(200.0f, 60.0f, 900.0f), Vector3(-0.2f, 0.3f, -1.0f), false},
  };
  // That eye counts as not above the proxy, which is why its case expects under to be true even
  // though it is above the land.
  ASSERT_FALSE(terrain.get_map().above_proxy(100.0f, 100.0f, ground + 0.5f));
  Kvt::GL::RenderTarget target(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  for (const auto &c : cases) {
    target.get_framebuffer().bind();
    glViewport(0, 0, 16, 16);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Kvt::GL::Camera camera;
    camera.set_position(c.eye);
    // The up direction is chosen so that it is never nearly parallel to the look direction.
    camera.set_up_direction(std::fabs(c.look.z) > 0.9f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f));
    camera.set_look_direction(c.look);
    camera.set_field_of_view(1.5f);
    camera.set_depth_clip(0.1f, 5000.0f);
    {
      Kvt::GL::Renderer renderer(&camera);
      terrain.render(renderer, Kvt::GL::Tag());
    }
    auto px = DemoTest::pixel(8, 8);
    Kvt::GL::Framebuffer::unbind();
    // Red at the centre shows that a proxy was drawn at all. Green then reports the flag the
    // terrain set for this view's eye.
    EXPECT_EQ(px[0], 255) << c.name << ": a proxy is drawn";
    EXPECT_EQ(px[1], c.under ? 255 : 0) << c.name;
  }
}

TEST(FractalTerrainGL, MissingTechniqueAndBadSizes) {
  Kvt::DataFile::Collection empty;
  // Without its technique the terrain cannot be built.
  EXPECT_ANY_THROW(FractalTerrain(empty, 5, 2, 1.0f, 10.0f, 1));
  Items items;
  // A size of 14 makes the heightmap's allocation length invalid, and that exception passes out of
  // the constructor.
  EXPECT_THROW(FractalTerrain(items.c, 14, 3, 1.0f, 10.0f, 1), std::bad_array_new_length);
}

TEST(FractalTerrainGL, DriveOverTheTerrain) {
  Items items;
  FractalTerrain terrain(items.c, 7, 2, 2.0f, 300.0f, 12345);
  Kvt::GL::Camera camera;
  camera.set_position(Kvt::GL::Camera::Vector3(20.0f, 20.0f, 200.0f));
  camera.set_look_direction(Kvt::GL::Camera::Vector3(1.0f, 1.0f, -0.5f));
  FractalTerrain::CameraDrive drive(terrain, camera, 7.0f);
  drive.start(0.0f, 10.0f);
  // The drive plans 1001 path points when it starts at beat 0 for 10 beats.
  ASSERT_EQ(drive.get_path().size(), 1001u);
  // The path must equal one planned from the camera's ground position, along its horizontal look
  // direction, with a step of 1 and a turn limit of π/360, half a degree.
  const auto path = terrain.plan_path(TerrainHeightmap::Vector2(20.0f, 20.0f),
                                      Kvt::LinAl::normalize(TerrainHeightmap::Vector2(1.0f, 1.0f)), 1.0f,
                                      float(M_PI / 360));
  EXPECT_EQ(drive.get_path(), path);
  drive.tick(1.0f, 1.0f);
  // One beat in, the drive has moved the camera across the ground but kept its height of 200.
  EXPECT_EQ(camera.get_position().z, 200.0f);
  EXPECT_NE(camera.get_position().x, 20.0f);
}

} // namespace
