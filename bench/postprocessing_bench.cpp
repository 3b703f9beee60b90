// A bloom and a colour curve over a 640x360 RGB16F frame, through the
// engine's post-processors, against the same passes written as plain GL
// (postprocessing_baseline.h: the same shaders, textures and quad). Each
// frame ends with glFinish, so the software rasteriser's work is timed
// with it. The engine's steady frame may not allocate.

#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/render/bloom.h"
#include "gl/render/colorcurve.h"
#include "gl/render/renderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "allocationcount.h"
#include "glbench.h"
#include "postprocessing_baseline.h"

using KvtBench::allocations;

namespace {

using namespace Kvt::GL;

// Both sides blur and curve a frame of this size; the baseline is handed the same numbers, and the
// bloom is built with them.
const unsigned WIDTH = 640, HEIGHT = 360;

struct Setup : KvtBench::GLWindow {
  std::unique_ptr<Texture2D> frame;
  std::unique_ptr<RenderTarget> between;
  std::unique_ptr<RenderTarget> output;
  std::unique_ptr<Bloom> bloom;
  std::unique_ptr<ColorCurve> curve;

  static Setup *get() {
    // Built on the first get() and kept for the process, so both benchmarks share one context,
    // frame, pair of targets, bloom and curve; a null setup stays null for every later call.
    static std::unique_ptr<Setup> setup = [] {
      auto s = KvtBench::open_gl<Setup>(16, 16);
      if (!s)
        return s;
      // Some bright spots over a dim gradient, so that both effects work.
      std::vector<float> texels(WIDTH * HEIGHT * 3);
      for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x) {
          // Three floats per texel, row by row: texel x=2, y=1 starts at (1*640+2)*3 = 1926.
          float *p = &texels[(y * WIDTH + x) * 3];
          // A 3x3 spot every 97 columns and 53 rows (x 0-2, 97-99, ...; y 0-2, 53-55, ...), far
          // brighter than the gradient's at most 0.5.
          const bool spot = x % 97 < 3 && y % 53 < 3;
          p[0] = spot ? 4.0f : 0.5f * x / WIDTH;
          p[1] = spot ? 3.0f : 0.5f * y / HEIGHT;
          p[2] = spot ? 2.0f : 0.25f;
        }
      s->frame = std::make_unique<Texture2D>();
      s->frame->set_filter(NEAREST);
      s->frame->storage(RGB16F, WIDTH, HEIGHT, 1);
      s->frame->image(0, RGB, FLOAT, texels.data());
      // RGB16F keeps the bloom's values above 1 for the colour curve to map; the output is plain
      // RGBA8.
      s->between = std::make_unique<RenderTarget>(WIDTH, HEIGHT, (RenderTargetFormat(RENDER_COLOR), RGB16F));
      s->output = std::make_unique<RenderTarget>(WIDTH, HEIGHT, (RenderTargetFormat(RENDER_COLOR), RGBA8));
      s->bloom = std::make_unique<Bloom>(WIDTH, HEIGHT);
      s->bloom->set_radius(2.0f);
      s->bloom->set_strength(0.3f);
      s->curve = std::make_unique<ColorCurve>();
      s->curve->set_srgb();
      return s;
    }();
    return setup.get();
  }
};

void BM_BloomAndColorCurve_Kvt(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  Renderer r;
  auto frame = [&] {
    // The baseline's passes write to the framebuffer bound at the time, so each target is bound
    // before its effect renders.
    s->between->get_framebuffer().bind();
    s->bloom->render(r, *s->frame, *s->frame);
    s->output->get_framebuffer().bind();
    s->curve->render(r, s->between->get_target_texture(0u), *s->frame);
    glFinish();
  };
  // One frame before the count, so that anything the first frame sets up is not charged to the
  // steady ones.
  frame();
  const unsigned long before = allocations.load();
  for (auto _ : state)
    frame();
  if (allocations.load() != before)
    state.SkipWithError("the frame allocated");
  // Nothing is left bound for the next benchmark on the shared context.
  r.end();
  Framebuffer::unbind();
  // The engine's frame must reach at least 0.85 of the hand-written frame's speed.
  state.counters["min_ratio"] = 0.85;
}
BENCHMARK(BM_BloomAndColorCurve_Kvt)->Unit(benchmark::kMillisecond);

void BM_BloomAndColorCurve_Base(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  KvtBaseline::HandWrittenPostProcessing hand(*s->bloom, *s->curve, WIDTH, HEIGHT);
  // Applies the uniform data and caches the quad's vertex array, then drops the engine's bindings;
  // it must run before the first frame.
  hand.prepare();
  const unsigned between_fbo = s->between->get_framebuffer().get_id();
  const unsigned between_texture = s->between->get_target_texture(0u).get_id();
  const unsigned output_fbo = s->output->get_framebuffer().get_id();
  auto frame = [&] {
    hand.frame(s->frame->get_id(), between_fbo, between_texture, output_fbo, WIDTH, HEIGHT);
    glFinish();
  };
  frame();
  for (auto _ : state)
    frame();
  // Leaves GL with nothing bound, matching what the engine's records expect.
  hand.finish();
}
BENCHMARK(BM_BloomAndColorCurve_Base)->Unit(benchmark::kMillisecond);

} // namespace
