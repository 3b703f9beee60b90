// The shared pieces of post-processors: the full-screen quad, the raw-GLSL
// vertex stage (compiled and drawn with once), and the default render that
// hands the renderer's form to the two-argument one.

#include "gl/render/postprocessor.h"
#include "gl/render/renderer.h"

#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/programs/program.h"
#include "gl/programs/shader.h"

#include "../common/glenvironment.h"
#include "postprocess_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;

// One shared mesh holds four 2D vertices, (-1,1), (-1,-1), (1,1) and (1,-1). Drawn as a single
// strip with indices 0 to 3, its two triangles cover all of clip space.
TEST(PostProcessorGL, OneQuadOverClipSpace) {
  const Mesh &quad = PostProcessor::get_fullscreen_quad();
  EXPECT_EQ(&PostProcessor::get_fullscreen_quad(), &quad) << "shared";
  const VertexArray &v = quad.get_vertices();
  EXPECT_EQ(v.get_format(), VertexFormat(VERTEX2));
  ASSERT_EQ(quad.get_n_vertices(), 4u);
  const float corners[8] = {-1, 1, -1, -1, 1, 1, 1, -1};
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(v.get_data()[i], corners[i]) << i;
  ASSERT_EQ(quad.get_batches().size(), 1u);
  const Batch &strip = quad.get_batches()[0];
  EXPECT_EQ(strip.get_type(), TRIANGLE_STRIP);
  ASSERT_EQ(strip.size(), 4u);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(strip.get_index(i), i);
}

// The shared vertex shader is already compiled when fetched; here it is linked with a fragment
// shader that writes the texcoord varying into red and green.
TEST(PostProcessorGL, RawVertexStageDrawsTexcoords) {
  const VertexShader &shader = PostProcessor::get_fullscreen_vertex_shader();
  EXPECT_TRUE(shader.is_compiled());
  EXPECT_EQ(&PostProcessor::get_fullscreen_vertex_shader(), &shader);

  Program program;
  program.attach_shader(const_cast<VertexShader &>(shader));
  program.attach_shader_owned(new FragmentShader("varying vec2 texcoord;\n"
                                                 "void main() { gl_FragColor = vec4(texcoord, 0.0, 1.0); }\n"));
  // Location 0 is bound to the attribute named vertex before linking, since an attribute binding
  // only takes effect at link time.
  program.bind_attribute(0, "vertex");
  program.link();

  const unsigned size = 16;
  auto out = KvtTest::float_target(size, size);
  out->get_framebuffer().bind();
  const Mesh &quad = PostProcessor::get_fullscreen_quad();
  program.bind();
  quad.bind();
  quad.draw();
  Mesh::unbind();
  Program::unbind();
  const std::vector<KvtTest::RGBA> pixels = KvtTest::read_pixels(size, size);
  Framebuffer::unbind();
  // Each pixel centre's place in the target, from 0 to 1.
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x) {
      // Texcoord must run 0..1 across the target. At size 16, pixel x = 0 reads 0.5 / 16 = 0.03125
      // and x = 15 reads 0.96875.
      const KvtTest::RGBA &p = pixels[y * size + x];
      EXPECT_NEAR(p[0], (x + 0.5f) / size, 1e-3f) << x << "," << y;
      EXPECT_NEAR(p[1], (y + 0.5f) / size, 1e-3f) << x << "," << y;
    }
}

// An effect written without the renderer.
class Counting : public PostProcessor {
public:
  // Only the two-argument render is overridden; the using-declaration after it keeps the base
  // class's renderer overload visible on Counting, which the override alone would hide.
  const Texture2D *color = nullptr;
  const Texture2D *depth = nullptr;
  unsigned calls = 0;

  void render(const Texture2D &c, const Texture2D &d) override {
    color = &c;
    depth = &d;
    ++calls;
  }
  using PostProcessor::render;
};

// Called through a PostProcessor reference with a Renderer, render must reach Counting's
// two-argument form exactly once, with the same two textures.
TEST(PostProcessorGL, RendererFormFallsBackToTheTwoArgumentOne) {
  Counting effect;
  Texture2D color, depth;
  Renderer r;
  PostProcessor &base = effect;
  base.render(r, color, depth);
  EXPECT_EQ(effect.calls, 1u);
  EXPECT_EQ(effect.color, &color);
  EXPECT_EQ(effect.depth, &depth);
  EXPECT_EQ(r.get_state_depth(), 1u);
}

} // namespace
