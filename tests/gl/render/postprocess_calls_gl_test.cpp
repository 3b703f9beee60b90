// A bloom and a colour curve in a row, through the engine and written as
// plain GL (the benchmark's baseline): the engine's steady frame makes no
// more GL calls than the hand-written one, and draws the same image.

#include "gl/render/bloom.h"
#include "gl/render/colorcurve.h"
#include "gl/render/renderer.h"

#include "../../../bench/postprocessing_baseline.h"
#include "../common/glenvironment.h"
#include "../common/glrecorder.h"
#include "postprocess_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::RGBA;

// Installs the recorder's hooks on the GL entry points the two frames use, each listed with its
// extension, so calls through them appear in a recording.
void hook_everything() {
  KVT_GL_HOOK(ARB_multitexture, glActiveTexture);
  KVT_GL_HOOK(ARB_direct_state_access, glBindTextureUnit);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureParameteri);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureParameterf);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferSubData);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferData);
  KVT_GL_HOOK(ARB_shader_objects, glUseProgram);
  KVT_GL_HOOK(ARB_shader_objects, glUniform1fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform1iv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform2fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform2iv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform3fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform4fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniformMatrix3fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniformMatrix4fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform2f);
  KVT_GL_HOOK(ARB_uniform_buffer_object, glBindBufferBase);
  KVT_GL_HOOK(ARB_uniform_buffer_object, glBindBufferRange);
  KVT_GL_HOOK(ARB_vertex_array_object, glBindVertexArray);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBindBuffer);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferData);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferSubData);
  KVT_GL_HOOK(ARB_vertex_shader, glVertexAttribPointer);
  KVT_GL_HOOK(ARB_vertex_shader, glEnableVertexAttribArray);
  KVT_GL_HOOK(ARB_vertex_shader, glDisableVertexAttribArray);
  KVT_GL_HOOK(EXT_draw_range_elements, glDrawRangeElements);
  KVT_GL_HOOK(EXT_framebuffer_object, glBindFramebuffer);
}

TEST(PostProcessCalls, EngineFrameMakesNoMoreCallsThanHandWrittenGL) {
  hook_everything();
  const unsigned w = 40, h = 24;
  std::vector<RGBA> texels(w * h);
  // Pixel i gets red (i % 7) * 0.5, green (i % 11) * 0.25 and blue i % 3, so values reach 3.0,
  // past 0..1; for i = 13 that is 3.0, 0.5 and 1.0.
  for (unsigned i = 0; i < texels.size(); ++i)
    texels[i] = RGBA{float(i % 7) * 0.5f, float(i % 11) * 0.25f, float(i % 3), 1};
  auto frame = KvtTest::float_texture(w, h, texels);
  auto between = KvtTest::float_target(w, h);
  auto output = KvtTest::float_target(w, h);
  Bloom bloom(w, h);
  bloom.set_strength(0.5f);
  ColorCurve curve;
  curve.set_srgb();
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();

  Renderer r;
  // Bloom reads the source frame into the between target, then the curve reads between's colour
  // texture into output; the source frame also fills each depth argument.
  auto engine_frame = [&] {
    between->get_framebuffer().bind();
    bloom.render(r, *frame, *frame);
    output->get_framebuffer().bind();
    curve.render(r, between->get_target_texture(0u), *frame);
  };
  // An unrecorded frame runs first, so only a later, steady frame is recorded and compared.
  engine_frame();
  std::vector<std::string> engine;
  {
    KvtTest::Recording recording;
    engine_frame();
    engine = rec.names();
  }
  const std::string engine_text = rec.text();
  // Output's framebuffer is still bound from the frame, so these pixels are the curve's result.
  const std::vector<RGBA> engine_pixels = KvtTest::read_pixels(w, h);
  // The renderer is ended and the default framebuffer bound again before the baseline, which is
  // handed every object as a raw GL id.
  r.end();
  Framebuffer::unbind();

  KvtBaseline::HandWrittenPostProcessing hand(bloom, curve, w, h);
  hand.prepare();
  auto hand_frame = [&] {
    hand.frame(frame->get_id(), between->get_framebuffer().get_id(), between->get_target_texture(0u).get_id(),
               output->get_framebuffer().get_id(), w, h);
  };
  // The baseline gets the same unrecorded first frame, so both counts are of a repeated frame.
  hand_frame();
  std::vector<std::string> baseline;
  {
    KvtTest::Recording recording;
    hand_frame();
    baseline = rec.names();
  }
  const std::string baseline_text = rec.text();
  const std::vector<RGBA> hand_pixels = KvtTest::read_pixels(w, h);
  hand.finish();

  std::printf("engine %zu calls, hand-written %zu\n", engine.size(), baseline.size());
  // Only an upper bound is checked: the engine may use fewer calls. On failure both call listings
  // are printed.
  EXPECT_LE(engine.size(), baseline.size()) << "engine:\n" << engine_text << "hand-written:\n" << baseline_text;
  unsigned draws = 0;
  // Draws are counted by name over the engine's calls, covering both the range and the plain
  // element draw.
  for (const std::string &name : engine)
    draws += name == "glDrawRangeElements" || name == "glDrawElements";
  EXPECT_EQ(draws, 4u) << "three bloom passes and the curve";
  // The same image both ways: the same passes.
  ASSERT_EQ(engine_pixels.size(), hand_pixels.size());
  // Pixels must match exactly, channel by channel, with no tolerance.
  for (unsigned i = 0; i < engine_pixels.size(); ++i)
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(engine_pixels[i][k], hand_pixels[i][k]) << "pixel " << i << " channel " << k;
  // A red value above zero at the middle pixel shows the two images are not merely both blank.
  EXPECT_GT(engine_pixels[w * h / 2][0], 0.0f);
}

} // namespace
