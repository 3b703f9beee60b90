// Framebuffers and render targets: binding the framebuffer or renderbuffer
// that is already current, against the GL bind it saves; and one frame
// through a multisampled render target (bind, clear, draw, resolving blit into
// a texture target, back to the window), against the same frame written
// directly in GL.

#include "gl/objects/framebuffer.h"
#include "gl/objects/renderbuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <benchmark/benchmark.h>

#include <memory>

#include "glbench.h"

namespace {

using namespace Kvt::GL;

// Both render targets and the raw objects are 128 by 128, while the window is 64 by 64, so each
// frame must set and restore the viewport.
constexpr unsigned size = 128;
// The same sample count goes to the engine's multisampled target and to the raw renderbuffers, so
// both sides resolve equal work.
constexpr unsigned samples = 4;

// The window, a program that draws a small triangle, the engine's targets
// and the same objects made by hand. Null without a display.
struct FrameSetup : KvtBench::GLWindow {
  // The multisampled target drawn into, and the single-sample target it is resolved into.
  std::unique_ptr<RenderTarget> ms;
  std::unique_ptr<RenderTarget> resolved;
  // Used only by the bind benchmark.
  std::unique_ptr<Renderbuffer> renderbuffer;
  GLuint program = 0;
  // Hand-made equivalents of the engine's targets, used by the Base benchmarks.
  GLuint raw_ms = 0, raw_resolved = 0;
  GLuint raw_colour_rb = 0, raw_depth_rb = 0, raw_colour_tex = 0, raw_depth_tex = 0;

  // The first call builds the set-up; later calls return the same pointer, or null every time when
  // there was no display.
  static FrameSetup *get() {
    static std::unique_ptr<FrameSetup> setup = [] {
      // The triangle covers few pixels, so the rasteriser runs on the calling thread.
      auto s = KvtBench::open_gl<FrameSetup>(64, 64, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      Require shaders(ARB_shader_objects);
      Require blit(EXT_framebuffer_blit);
      Require multisample(EXT_framebuffer_multisample);
      s->make_program();
      RenderTargetFormat format = (RenderTargetFormat(RENDER_COLOR), RGBA8, RENDER_DEPTH);
      s->ms = std::make_unique<RenderTarget>(size, size, samples, format);
      s->resolved = std::make_unique<RenderTarget>(size, size, format);
      s->renderbuffer = std::make_unique<Renderbuffer>();
      // Asks for the depth pixel format the engine's targets use, so the raw depth attachments
      // match them.
      s->make_raw(get_output_pixelformat(RENDER_DEPTH));
      return s;
    }();
    return setup.get();
  }

  void make_program() {
    // The corners come from gl_VertexID alone: vertex 0 at (-0.5, -0.5), 1 at (0.5, -0.5), 2 at
    // (-0.5, 0.5). No vertex buffer is needed, and the triangle covers an eighth of the target.
    const char *vs = "#version 130\n"
                     "void main() {\n"
                     "  gl_Position = vec4(gl_VertexID == 1 ? 0.5 : -0.5, gl_VertexID == 2 ? 0.5 : -0.5, 0, 1);\n"
                     "}\n";
    const char *fs = "#version 130\nvoid main() { gl_FragColor = vec4(1, 0.5, 0, 1); }\n";
    program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char *>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
      GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
      // GL keeps an attached shader until its program is deleted, so dropping the handle here is
      // enough.
      glDeleteShader(shader);
    }
    glLinkProgram(program);
  }

  void make_raw(PixelFormat depth_format) {
    glGenRenderbuffers(1, &raw_colour_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, raw_colour_rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, size, size);
    glGenRenderbuffers(1, &raw_depth_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, raw_depth_rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, depth_format, size, size);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &raw_ms);
    glBindFramebuffer(GL_FRAMEBUFFER, raw_ms);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, raw_colour_rb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, raw_depth_rb);
    glGenTextures(1, &raw_colour_tex);
    glBindTexture(GL_TEXTURE_2D, raw_colour_tex);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, size, size);
    glGenTextures(1, &raw_depth_tex);
    glBindTexture(GL_TEXTURE_2D, raw_depth_tex);
    glTexStorage2D(GL_TEXTURE_2D, 1, depth_format, size, size);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &raw_resolved);
    glBindFramebuffer(GL_FRAMEBUFFER, raw_resolved);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, raw_colour_tex, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, raw_depth_tex, 0);
    // Leaves the window's framebuffer current, as GL had it before.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The engine's record must match what GL now holds.
    Framebuffer::system().bind();
  }
};

void BM_RenderTargetFrame_Kvt(benchmark::State &state) {
  FrameSetup *s = KvtBench::gl_setup<FrameSetup>(state);
  if (!s)
    return;
  glUseProgram(s->program);
  for (auto _ : state) {
    Framebuffer &fb = s->ms->get_framebuffer();
    fb.bind();
    fb.clear(COLOR_BUFFER_BIT | DEPTH_BUFFER_BIT);
    ::glDrawArrays(GL_TRIANGLES, 0, 3);
    // Resolves the multisampled colour and depth into the texture target.
    s->resolved->blit_from(*s->ms);
    Framebuffer::unbind();
    ::glFinish();
  }
  glUseProgram(0);
  state.counters["min_ratio"] = 0.9;
}
BENCHMARK(BM_RenderTargetFrame_Kvt)->Unit(benchmark::kMicrosecond);

void BM_RenderTargetFrame_Base(benchmark::State &state) {
  FrameSetup *s = KvtBench::gl_setup<FrameSetup>(state);
  if (!s)
    return;
  glUseProgram(s->program);
  for (auto _ : state) {
    // Binds raw_ms for both reading and drawing; the draw binding alone changes below, so the blit
    // reads from it.
    glBindFramebuffer(GL_FRAMEBUFFER, s->raw_ms);
    ::glViewport(0, 0, size, size);
    ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ::glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s->raw_resolved);
    // GL requires nearest filtering for any blit that includes depth.
    glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    // Binding 0 to GL_FRAMEBUFFER resets both read and draw bindings to the window.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ::glViewport(0, 0, 64, 64);
    ::glFinish();
  }
  glUseProgram(0);
}
BENCHMARK(BM_RenderTargetFrame_Base)->Unit(benchmark::kMicrosecond);

// Binding what is current: no GL call at all, against the call it saves.
void BM_BindCurrentFramebuffer_Kvt(benchmark::State &state) {
  FrameSetup *s = KvtBench::gl_setup<FrameSetup>(state);
  if (!s)
    return;
  // Bound once before the loop, so every bind inside finds its framebuffer already current.
  Framebuffer &fb = s->ms->get_framebuffer();
  fb.bind();
  for (auto _ : state) {
    fb.bind();
    // The first iteration makes the renderbuffer current; from then on both binds find their
    // object bound.
    s->renderbuffer->bind();
    benchmark::ClobberMemory();
  }
  // Leaves the window framebuffer and no renderbuffer bound for the benchmarks that follow.
  Framebuffer::unbind();
  Renderbuffer::unbind();
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_BindCurrentFramebuffer_Kvt);

void BM_BindCurrentFramebuffer_Base(benchmark::State &state) {
  FrameSetup *s = KvtBench::gl_setup<FrameSetup>(state);
  if (!s)
    return;
  for (auto _ : state) {
    // Issued every time, although the same objects stay bound throughout.
    glBindFramebuffer(GL_FRAMEBUFFER, s->raw_ms);
    glBindRenderbuffer(GL_RENDERBUFFER, s->raw_colour_rb);
    benchmark::ClobberMemory();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}
BENCHMARK(BM_BindCurrentFramebuffer_Base);

} // namespace
