// Textures, texture sets and clippings: uploading a decoded 2048 x 2048 RGBA
// image through Texture2D::image against the plain glTexImage2D loop it comes
// down to; and a million rebinds of what is already bound, which must send
// nothing, against the bare comparison loop that an ideal cache would be.

#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/programs/clipping.h"
#include "gl/programs/clipplane.h"
#include "graphics/imageloader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "glbench.h"

namespace {

using namespace Kvt::GL;

constexpr unsigned image_size = 2048;
constexpr unsigned rebind_count = 1000000;

// An image made in memory, through a decoder that hands over prepared data.
class MadeImage : public Kvt::Graphics::ImageLoader {
public:
  Kvt::Graphics::Image::Data data;
  void load(Kvt::Graphics::Image::Data &out) override { out = std::move(data); }
};

// One window and context, the image and the objects the benchmarks use. Null
// without a display.
struct Setup : KvtBench::GLWindow {
  Kvt::Graphics::Image image;
  std::unique_ptr<Texture2D> texture;
  std::unique_ptr<Texturing> texturing;
  std::unique_ptr<ClipPlane> plane;
  std::unique_ptr<Clipping> clipping;

  static Setup *get() {
    static std::unique_ptr<Setup> setup = [] {
      auto s = KvtBench::open_gl<Setup>(64, 64, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      Require multitexture(ARB_multitexture);
      MadeImage made;
      made.data.allocate(Kvt::Graphics::RGBA, image_size, image_size, image_size * 4);
      for (std::size_t i = 0; i < std::size_t(image_size) * image_size * 4; ++i)
        made.data.pixels[i] = static_cast<char>(i * 7);
      s->image.load(made);
      s->texture = std::make_unique<Texture2D>();
      s->texture->set_filter(LINEAR);
      s->texturing = std::make_unique<Texturing>();
      s->texturing->attach(0, *s->texture);
      s->texturing->attach(1, *s->texture);
      s->plane = std::make_unique<ClipPlane>(ClipPlane::Vector4(1, 0, 0, 0));
      s->clipping = std::make_unique<Clipping>();
      s->clipping->attach(0, *s->plane);
      s->clipping->attach(1, *s->plane);
      return s;
    }();
    return setup.get();
  }
};

void BM_TextureImage_Kvt(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  Texture2D &texture = *setup->texture;
  for (auto _ : state) {
    texture.image(setup->image, false);
    glFinish();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(image_size) * image_size * 4);
  state.counters["min_ratio"] = 0.9;
}
BENCHMARK(BM_TextureImage_Kvt)->Unit(benchmark::kMillisecond);

void BM_TextureImage_Base(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  for (auto _ : state) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image_size, image_size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 setup->image.get_pixels());
    glFinish();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &name);
  state.SetBytesProcessed(state.iterations() * std::int64_t(image_size) * image_size * 4);
}
BENCHMARK(BM_TextureImage_Base)->Unit(benchmark::kMillisecond);

// What GL holds on unit 0, asked behind the engine's back.
GLuint bound_on_unit0() {
  GLint active = 0, name = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  Kvt::GL::glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  Kvt::GL::glActiveTexture(active);
  return name;
}

void unbind_unit0_behind_the_back() {
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  Kvt::GL::glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  Kvt::GL::glActiveTexture(active);
}

// The rebinds must reach no GL call: after the first bind, GL's state is
// changed behind the engine's back, and must still be so afterwards.
template <typename F>
void rebinds(benchmark::State &state, F rebind, void (*disturb)(), bool (*undisturbed)()) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  rebind(*setup);
  disturb();
  for (auto _ : state)
    for (unsigned i = 0; i < rebind_count; ++i)
      rebind(*setup);
  if (!undisturbed())
    state.SkipWithError("a rebind made a GL call");
  state.SetItemsProcessed(state.iterations() * rebind_count);
  // The baseline is a bare comparison; one GL call per rebind would cost some
  // hundred times more than the goal allows.
  state.counters["min_ratio"] = 0.05;
}

void BM_TextureRebind_Kvt(benchmark::State &state) {
  rebinds(
      state, [](Setup &s) { s.texture->bind_to(0, false); }, unbind_unit0_behind_the_back,
      [] { return bound_on_unit0() == 0; });
}
BENCHMARK(BM_TextureRebind_Kvt)->Unit(benchmark::kMillisecond);

void BM_TexturingRebind_Kvt(benchmark::State &state) {
  rebinds(
      state, [](Setup &s) { s.texturing->bind(false); }, unbind_unit0_behind_the_back,
      [] { return bound_on_unit0() == 0; });
}
BENCHMARK(BM_TexturingRebind_Kvt)->Unit(benchmark::kMillisecond);

void BM_ClippingRebind_Kvt(benchmark::State &state) {
  rebinds(
      state, [](Setup &s) { s.clipping->bind(false); }, [] { glDisable(GL_CLIP_DISTANCE0); },
      [] { return glIsEnabled(GL_CLIP_DISTANCE0) == GL_FALSE; });
}
BENCHMARK(BM_ClippingRebind_Kvt)->Unit(benchmark::kMillisecond);

// The least a skipped bind can cost: compare a remembered name with the one
// asked for.
void rebind_base(benchmark::State &state) {
  volatile GLuint remembered = 1;
  GLuint wanted = 1;
  for (auto _ : state)
    for (unsigned i = 0; i < rebind_count; ++i)
      if (remembered != wanted)
        glBindTexture(GL_TEXTURE_2D, wanted);
  state.SetItemsProcessed(state.iterations() * rebind_count);
}

void BM_TextureRebind_Base(benchmark::State &state) { rebind_base(state); }
BENCHMARK(BM_TextureRebind_Base)->Unit(benchmark::kMillisecond);
void BM_TexturingRebind_Base(benchmark::State &state) { rebind_base(state); }
BENCHMARK(BM_TexturingRebind_Base)->Unit(benchmark::kMillisecond);
void BM_ClippingRebind_Base(benchmark::State &state) { rebind_base(state); }
BENCHMARK(BM_ClippingRebind_Base)->Unit(benchmark::kMillisecond);

} // namespace
