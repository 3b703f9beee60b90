#ifndef KVT_TESTS_GL_RENDER_AMBIENTOCCLUSION_CASES_H
#define KVT_TESTS_GL_RENDER_AMBIENTOCCLUSION_CASES_H

// Ambient occlusion: its kernel and rotation texture as GL holds them, the
// inverse projection it takes from the renderer's camera, and frames of
// hand-made depth: a flat plane stays lit, the foot of a depth step darkens,
// and a pixel without a neighbour at its depth keeps its colour.
// The tests run in the context of the including program, with the GLSL
// version it gives.

#include "gl/render/ambientocclusion.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"

#include "core/linal/matrix.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture.h"
#include "gl/programs/uniform.h"

#include "../common/glrecorder.h"
#include "postprocess_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace KvtAmbientOcclusion {

using namespace Kvt::GL;
using KvtTest::RGBA;

std::vector<float> kernel_of(const AmbientOcclusion &ao) {
  const auto &a =
      dynamic_cast<const UniformArray<UniformVector<float, 3>> &>(ao.get_shader_data().get_uniform("sample_points"));
  return std::vector<float>(a.get(), a.get() + 3 * a.get_size());
}

int n_samples_of(const AmbientOcclusion &ao) {
  return dynamic_cast<const UniformScalar<int> &>(ao.get_shader_data().get_uniform("n_samples")).get();
}

float float_of(const AmbientOcclusion &ao, const std::string &name) {
  return dynamic_cast<const UniformScalar<float> &>(ao.get_shader_data().get_uniform(name)).get();
}

std::vector<float> texel_size_of(const AmbientOcclusion &ao) {
  const auto &v =
      dynamic_cast<const UniformVector<float, 2> &>(ao.get_shader_data().get_uniform("occlusion_texel_size"));
  return std::vector<float>(v.get(), v.get() + 2);
}

Matrix inverse_projection_of(const AmbientOcclusion &ao) {
  const auto &m =
      dynamic_cast<const UniformMatrix<float, 4, 4> &>(ao.get_shader_data().get_uniform("inverse_projection"));
  return Matrix(m.get());
}

void expect_identity(const Matrix &m, float tolerance, const std::string &what) {
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c)
      EXPECT_NEAR(m(r, c), r == c ? 1.0f : 0.0f, tolerance) << what << " at " << r << "," << c;
}

TEST(AmbientOcclusion, ConstructionAndSampleCounts) {
  AmbientOcclusion ao(24, 16);
  EXPECT_EQ(n_samples_of(ao), 16);
  const std::vector<float> built = kernel_of(ao);
  EXPECT_EQ(built, AmbientOcclusion::make_kernel(16));
  ao.set_n_samples(5);
  EXPECT_EQ(n_samples_of(ao), 5);
  EXPECT_EQ(kernel_of(ao).size(), 15u);
  ao.set_n_samples(16);
  EXPECT_EQ(kernel_of(ao), built) << "the constructor's kernel is set_n_samples(16)'s";

  for (unsigned n : {0u, 33u, 1000u}) {
    try {
      ao.set_n_samples(n);
      ADD_FAILURE() << n << " accepted";
    } catch (const std::out_of_range &e) {
      EXPECT_STREQ(e.what(), "AmbientOcclusion::set_n_samples");
    }
  }
  EXPECT_EQ(kernel_of(ao), built) << "kept";
  EXPECT_EQ(n_samples_of(ao), 16);
  ao.set_n_samples(32);
  ao.set_n_samples(1);
  EXPECT_EQ(kernel_of(ao), AmbientOcclusion::make_kernel(1));

  EXPECT_EQ(float_of(ao, "occlusion_radius"), 0.5f);
  EXPECT_EQ(float_of(ao, "darkness"), 1.0f);
  expect_identity(inverse_projection_of(ao), 0.0f, "at construction");
  EXPECT_EQ(ao.get_shader_data().get_uniform_names(),
            (std::vector<std::string>{"darkness", "depth", "inverse_projection", "n_samples", "occlusion",
                                      "occlusion_radius", "occlusion_texel_size", "rotate", "sample_points",
                                      "source"}));
  EXPECT_EQ(texel_size_of(ao), (std::vector<float>{1.0f / 24, 1.0f / 16}));
  const RenderTarget &target = ao.get_occlusion_target();
  EXPECT_EQ(target.get_width(), 24u);
  EXPECT_EQ(target.get_height(), 16u);
  EXPECT_EQ(target.get_target_texture(0u).get_min_filter(), LINEAR);
}

TEST(AmbientOcclusion, RotationTextureInGL) {
  AmbientOcclusion ao(8, 8);
  const Texture2D &rotation = ao.get_rotation_texture();
  EXPECT_EQ(rotation.get_width(), 4u);
  EXPECT_EQ(rotation.get_height(), 4u);
  EXPECT_EQ(rotation.get_min_filter(), NEAREST);
  EXPECT_EQ(rotation.get_mag_filter(), NEAREST);
  EXPECT_EQ(rotation.get_wrap_s(), REPEAT);
  std::vector<unsigned char> texels(64);
  rotation.bind_to(0);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  Texture::unbind_from(0);
  EXPECT_EQ(texels, AmbientOcclusion::make_rotation_texels());
  EXPECT_EQ(std::vector<unsigned char>(texels.begin(), texels.begin() + 4),
            (std::vector<unsigned char>{255, 127, 128, 0}));
  // A second effect holds the same texels.
  AmbientOcclusion other(4, 4);
  std::vector<unsigned char> again(64);
  other.get_rotation_texture().bind_to(0);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, again.data());
  Texture::unbind_from(0);
  EXPECT_EQ(again, texels);
}

TEST(AmbientOcclusion, TemplatesFromItemText) {
  AmbientOcclusion::Template t;
  KvtTest::load_fixture<AmbientOcclusion::Template::Loader>(t, "ambientocclusion.postproc");
  std::unique_ptr<AmbientOcclusion> ao(t.create(64, 48));
  EXPECT_EQ(ao->get_occlusion_target().get_width(), 16u);
  EXPECT_EQ(ao->get_occlusion_target().get_height(), 12u);
  EXPECT_EQ(n_samples_of(*ao), 8);
  EXPECT_EQ(kernel_of(*ao), AmbientOcclusion::make_kernel(8));
  EXPECT_EQ(float_of(*ao, "occlusion_radius"), 0.25f);
  EXPECT_EQ(float_of(*ao, "darkness"), 0.75f);
  EXPECT_EQ(texel_size_of(*ao), (std::vector<float>{1.0f / 16, 1.0f / 12}));
  for (const char *fixture : {"ambientocclusion_many_samples.postproc", "ambientocclusion_no_samples.postproc"}) {
    AmbientOcclusion::Template bad;
    KvtTest::load_fixture<AmbientOcclusion::Template::Loader>(bad, fixture);
    try {
      std::unique_ptr<AmbientOcclusion> made(bad.create(16, 16));
      ADD_FAILURE() << fixture << " created";
    } catch (const std::out_of_range &e) {
      EXPECT_STREQ(e.what(), "AmbientOcclusion::set_n_samples") << fixture;
    }
  }
}

const unsigned frame_size = 64;

// A camera looking down -Z with a 90-degree field of view, clipping at 1
// and 10.
struct Eye {
  Camera camera;
  explicit Eye(float fov = static_cast<float>(M_PI / 2)) {
    camera.set_field_of_view(fov);
    camera.set_aspect_ratio(1.0f);
    camera.set_depth_clip(1.0f, 10.0f);
  }
  // The projected depth of a point at eye-space z, which the effect reads
  // from the depth texture.
  float depth_at(float z) const {
    const Matrix &p = camera.get_projection_matrix();
    return (p(2, 2) * z + p(2, 3)) / (p(3, 2) * z + p(3, 3));
  }
};

struct Frame {
  std::vector<RGBA> colours = std::vector<RGBA>(frame_size * frame_size, RGBA{1, 1, 1, 1});
  std::vector<float> depths;
  Kvt::GL::TextureFilter depth_filter = NEAREST;

  explicit Frame(float depth) : depths(frame_size * frame_size, depth) {}

  // The effect's output, with the camera in the renderer.
  std::vector<RGBA> render(AmbientOcclusion &ao, const Camera &camera) const {
    auto color = KvtTest::float_texture(frame_size, frame_size, colours);
    auto depth = KvtTest::depth_texture(frame_size, frame_size, depths, depth_filter);
    auto out = KvtTest::float_target(frame_size, frame_size);
    out->get_framebuffer().bind();
    {
      Renderer r(&camera);
      ao.render(r, *color, *depth);
      EXPECT_EQ(r.get_state_depth(), 1u);
    }
    EXPECT_EQ(Framebuffer::current(), &out->get_framebuffer());
    std::vector<RGBA> pixels = KvtTest::read_pixels(frame_size, frame_size);
    Framebuffer::unbind();
    return pixels;
  }
};

TEST(AmbientOcclusion, FlatPlaneStaysLit) {
  Eye eye;
  AmbientOcclusion ao(frame_size, frame_size);
  for (float z : {-2.0f, -3.0f, -6.0f}) {
    SCOPED_TRACE(z);
    const std::vector<RGBA> pixels = Frame(eye.depth_at(z)).render(ao, eye.camera);
    unsigned dark = 0;
    for (unsigned y = 0; y < frame_size; ++y)
      for (unsigned x = 0; x < frame_size; ++x) {
        // In a corner the smoothing's neighbourhood is clamped in both
        // directions, and the alternating rotations no longer even out.
        auto near_edge = [](unsigned v) { return v < 2 || v >= frame_size - 2; };
        if (near_edge(x) && near_edge(y))
          continue;
        for (int k = 0; k < 3; ++k)
          if (!(pixels[y * frame_size + x][k] >= 250.0f / 255) && dark++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << pixels[y * frame_size + x][k];
      }
    EXPECT_EQ(dark, 0u);
  }
  expect_identity(inverse_projection_of(ao) * eye.camera.get_projection_matrix(), 1e-5f, "taken from the camera");
}

TEST(AmbientOcclusion, HalfSizeEffectDrawsTheWholeFrame) {
  // Occlusion estimated at half the size, the colour darkened at full size.
  Eye eye(0.5f);
  AmbientOcclusion::Template t;
  t.set_size_divisor(2);
  std::unique_ptr<AmbientOcclusion> ao(t.create(frame_size, frame_size));
  ASSERT_EQ(ao->get_occlusion_target().get_width(), frame_size / 2);
  Frame frame(eye.depth_at(-3.3f));
  for (unsigned y = 0; y < frame_size; ++y)
    for (unsigned x = 0; x < frame_size / 2; ++x)
      frame.depths[y * frame_size + x] = eye.depth_at(-3.0f);
  const std::vector<RGBA> pixels = frame.render(*ao, eye.camera);
  auto column_average = [&](unsigned x) {
    float sum = 0;
    for (unsigned y = 8; y < frame_size - 8; ++y)
      sum += pixels[y * frame_size + x][0];
    return sum / (frame_size - 16);
  };
  for (unsigned x = 4; x < frame_size / 2 - 2; ++x)
    EXPECT_GE(column_average(x), 250.0f / 255) << "near side, column " << x;
  for (unsigned x = frame_size - 6; x < frame_size - 2; ++x)
    EXPECT_GE(column_average(x), 250.0f / 255) << "far side, column " << x;
  EXPECT_LT(column_average(frame_size / 2 + 1), 0.9f) << "the foot of the step";
}

// The red channel of the occlusion target, 0 to 255.
std::vector<int> occlusion_of(const AmbientOcclusion &ao) {
  const RenderTarget &t = ao.get_occlusion_target();
  std::vector<unsigned char> rgba(std::size_t(t.get_width()) * t.get_height() * 4);
  t.get_framebuffer().bind();
  glReadPixels(0, 0, static_cast<GLsizei>(t.get_width()), static_cast<GLsizei>(t.get_height()), GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  Framebuffer::unbind();
  std::vector<int> red;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    red.push_back(rgba[i]);
  return red;
}

TEST(AmbientOcclusion, OcclusionPassOnAPlane) {
  // On a plane facing the eye a sample is hidden exactly when it lies
  // behind the plane: the rotation about the view axis leaves its depth
  // alone, and the checkerboard in alpha turns it round. So each pixel sees
  // the share of kernel points whose depth, signed by its square's colour,
  // is not negative.
  Eye eye;
  AmbientOcclusion ao(frame_size, frame_size);
  const std::vector<float> kernel = AmbientOcclusion::make_kernel(16);
  unsigned towards = 0;
  for (unsigned i = 0; i < 16; ++i)
    towards += kernel[3 * i + 2] > 0;
  ASSERT_GT(towards, 0u);
  ASSERT_LT(towards, 16u);
  Frame(eye.depth_at(-3.0f)).render(ao, eye.camera);
  const std::vector<int> red = occlusion_of(ao);
  for (unsigned y = 0; y < frame_size; ++y)
    for (unsigned x = 0; x < frame_size; ++x) {
      const unsigned visible = (x + y) % 2 ? towards : 16 - towards;
      ASSERT_NEAR(red[y * frame_size + x], 255.0 * visible / 16, 1.0) << "pixel " << x << "," << y;
    }

  // A negative radius puts the depth bound behind the centre, so every
  // sample is rejected, and the smoothing's depth range is empty: nothing
  // is known to occlude, and the colour stays.
  ao.set_occlusion_radius(-0.5f);
  Frame frame(eye.depth_at(-3.0f));
  frame.colours[5 * frame_size + 9] = RGBA{0.25f, 0.5f, 0.75f, 0.5f};
  const std::vector<RGBA> pixels = frame.render(ao, eye.camera);
  for (int r : occlusion_of(ao))
    ASSERT_EQ(r, 255);
  for (unsigned i = 0; i < pixels.size(); ++i)
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(pixels[i][k], frame.colours[i][k]) << "pixel " << i << " channel " << k;
}

TEST(AmbientOcclusion, DepthStepDarkensItsFoot) {
  // The left half nearer than the right by less than the occlusion radius:
  // samples around the foot of the step, on the far side, go into the
  // nearer surface. A narrow view puts the radius over some 18 pixels.
  Eye eye(0.5f);
  AmbientOcclusion ao(frame_size, frame_size);
  const unsigned step = frame_size / 2;
  Frame frame(eye.depth_at(-3.3f));
  for (unsigned y = 0; y < frame_size; ++y)
    for (unsigned x = 0; x < frame_size; ++x) {
      frame.colours[y * frame_size + x] = RGBA{1, 0.5f, 0.25f, 1};
      if (x < step)
        frame.depths[y * frame_size + x] = eye.depth_at(-3.0f);
    }
  const std::vector<RGBA> pixels = frame.render(ao, eye.camera);
  auto row_average = [&](unsigned x) {
    float sum = 0;
    for (unsigned y = 8; y < frame_size - 8; ++y)
      sum += pixels[y * frame_size + x][0];
    return sum / (frame_size - 16);
  };
  auto block_average = [&](unsigned x0) {
    float sum = 0;
    for (unsigned x = x0; x < x0 + 4; ++x)
      sum += row_average(x);
    return sum / 4;
  };
  EXPECT_LT(block_average(step), 0.9f) << "the foot of the step, on the far side";
  EXPECT_LT(block_average(step), block_average(step + 4));
  EXPECT_LT(block_average(step + 4), block_average(step + 8)) << "lighter away from the step";
  for (unsigned x = 0; x < step; ++x)
    EXPECT_GE(row_average(x), 250.0f / 255) << "near side, column " << x;
  for (unsigned x = frame_size - 8; x < frame_size; ++x)
    EXPECT_GE(row_average(x), 250.0f / 255) << "far side away from the step, column " << x;
  // Darkening keeps the hue.
  const RGBA &foot = pixels[(frame_size / 2) * frame_size + step];
  EXPECT_LT(foot[0], 0.95f);
  EXPECT_NEAR(foot[1] / foot[0], 0.5f, 2e-3f);
  EXPECT_NEAR(foot[2] / foot[0], 0.25f, 2e-3f);

  // Half the darkness, half the way to black.
  ao.set_darkness(0.5f);
  const std::vector<RGBA> half = frame.render(ao, eye.camera);
  const float full_loss = 1 - pixels[(frame_size / 2) * frame_size + step][0];
  const float half_loss = 1 - half[(frame_size / 2) * frame_size + step][0];
  EXPECT_NEAR(half_loss, full_loss / 2, 2.0f / 255);
  ao.set_darkness(0.0f);
  const std::vector<RGBA> none = frame.render(ao, eye.camera);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(none[(frame_size / 2) * frame_size + step][k], frame.colours[0][k]) << "darkness 0";
}

TEST(AmbientOcclusion, PixelWithoutNeighboursKeepsItsColour) {
  // One pixel far in front of a plane. Depth is filtered linearly, so that
  // every neighbour the smoothing reads (at half and one and a half texels)
  // mixes in at most a quarter of the lone pixel's depth: none lies in its
  // depth range, and its smoothing divides by no count.
  Eye eye;
  AmbientOcclusion ao(frame_size, frame_size);
  Frame frame(eye.depth_at(-3.3f));
  frame.depth_filter = LINEAR;
  const unsigned lone = 20 * frame_size + 41;
  frame.depths[lone] = eye.depth_at(-1.5f);
  frame.colours[lone] = RGBA{0.25f, 0.5f, 0.75f, 0.5f};
  const std::vector<RGBA> pixels = frame.render(ao, eye.camera);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(pixels[lone][k], frame.colours[lone][k]) << "channel " << k;
}

TEST(AmbientOcclusion, WithoutACameraTheLastInverseStays) {
  Eye eye;
  AmbientOcclusion ao(8, 8);
  auto color = KvtTest::float_texture(8, 8, std::vector<RGBA>(64, RGBA{1, 1, 1, 1}));
  auto depth = KvtTest::depth_texture(8, 8, std::vector<float>(64, 0.5f), NEAREST);
  auto out = KvtTest::float_target(8, 8);
  out->get_framebuffer().bind();
  {
    Renderer r(&eye.camera);
    ao.render(r, *color, *depth);
  }
  const Matrix taken = inverse_projection_of(ao);
  expect_identity(taken * eye.camera.get_projection_matrix(), 1e-5f, "with the camera");
  const Matrix direct = Kvt::LinAl::inverse(static_cast<const Matrix::Base &>(eye.camera.get_projection_matrix()));
  EXPECT_TRUE(taken == direct) << "Gauss-Jordan inverse";
  {
    Renderer r;
    ao.render(r, *color, *depth);
  }
  EXPECT_TRUE(inverse_projection_of(ao) == taken) << "kept without a camera";

  Camera wide;
  wide.set_field_of_view(2.0f);
  wide.set_depth_clip(0.5f, 50.0f);
  {
    Renderer r(&wide);
    ao.render(r, *color, *depth);
  }
  expect_identity(inverse_projection_of(ao) * wide.get_projection_matrix(), 1e-4f, "another camera");
  Framebuffer::unbind();
}

TEST(AmbientOcclusion, TwoDrawsAndTheOutputBoundAgain) {
  KVT_GL_HOOK(EXT_framebuffer_object, glBindFramebuffer);
  KVT_GL_HOOK(EXT_draw_range_elements, glDrawRangeElements);
  Eye eye;
  AmbientOcclusion ao(8, 8);
  auto color = KvtTest::float_texture(8, 8, std::vector<RGBA>(64, RGBA{1, 1, 1, 1}));
  auto depth = KvtTest::depth_texture(8, 8, std::vector<float>(64, 0.5f), NEAREST);
  auto out = KvtTest::float_target(8, 8);
  out->get_framebuffer().bind();
  Renderer r(&eye.camera);
  const KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  for (unsigned i = 0; i < 2; ++i) {
    KvtTest::Recording recording;
    ao.render(r, *color, *depth);
    EXPECT_EQ(rec.count("glDrawRangeElements") + rec.count("glDrawElements"), 2u) << rec.text();
    const auto binds = rec.calls_of("glBindFramebuffer");
    ASSERT_EQ(binds.size(), 2u) << rec.text();
    EXPECT_EQ(binds[0].args[1].i, ao.get_occlusion_target().get_framebuffer().get_id());
    EXPECT_EQ(binds[1].args[1].i, out->get_framebuffer().get_id());
  }
  EXPECT_EQ(r.get_state_depth(), 1u);
  EXPECT_EQ(Framebuffer::current(), &out->get_framebuffer());
  Framebuffer::unbind();
}

} // namespace KvtAmbientOcclusion

#endif
