#ifndef KVT_BENCH_POSTPROCESSING_BASELINE_H
#define KVT_BENCH_POSTPROCESSING_BASELINE_H
// A bloom followed by a colour curve written as plain GL: the passes the
// engine's post-processors make, with the same built-in shaders, texture
// formats and quad, every name and location looked up once. Each pass binds
// its target with the target's viewport, binds what it reads and draws. The benchmark
// times it against the engine, and a recorded test counts its calls.

#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture.h"
#include "gl/objects/texture1d.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/entrypoints.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/bloom.h"
#include "gl/render/colorcurve.h"
#include "gl/render/postprocessor.h"

#include <GL/gl.h>

#include <memory>

namespace KvtBaseline {

class HandWrittenPostProcessing {
public:
  // The bloom and colour curve give the uniform values; the sizes are the
  // bloom's.
  HandWrittenPostProcessing(const Kvt::GL::Bloom &bloom, const Kvt::GL::ColorCurve &curve, unsigned w, unsigned h)
      : width(w), height(h), blur("bloom_blur.glsl"), combine("bloom_combine.glsl"), tone("colorcurve.glsl"),
        bloom_data(bloom.get_shader_data()), curve_data(curve.get_shader_data()) {
    using namespace Kvt::GL;
    const RenderTargetFormat format = (RenderTargetFormat(RENDER_COLOR), RGB16F);
    targets[0] = std::make_unique<RenderTarget>(w, h, format);
    targets[1] = std::make_unique<RenderTarget>(w, h, format);
    curve_texture = curve.get_curve().get_id();
    blur_delta = blur.get_uniform_location("delta");
  }

  // The blocks and samplers, through the engine once, as a program would at
  // load time; then every binding the engine records is let go, since the
  // frames change GL behind its back.
  void prepare() {
    using namespace Kvt::GL;
    for (const Program *p : {&blur, &combine})
      p->bind(), bloom_data.apply();
    tone.bind();
    curve_data.apply();
    const Mesh &quad = PostProcessor::get_fullscreen_quad();
    quad.bind();
    quad_vao = quad.get_vertex_array_id();
    Program::unbind();
    Mesh::unbind();
    Texturing::unbind();
    for (unsigned unit = 0; unit < 4; ++unit)
      Texture::unbind_from(unit);
    Framebuffer::unbind();
  }

  // A frame: the bloom of the frame texture into `between`, the colour curve
  // of `between` into `output`.
  void frame(unsigned frame_texture, unsigned between_fbo, unsigned between_texture, unsigned output_fbo,
             unsigned output_w, unsigned output_h) const {
    using Kvt::GL::glActiveTexture;
    using Kvt::GL::glBindFramebuffer;
    using Kvt::GL::glBindVertexArray;
    using Kvt::GL::glUniform2f;
    using Kvt::GL::glUseProgram;
    const GLsizei w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    glBindVertexArray(quad_vao);
    glBindFramebuffer(GL_FRAMEBUFFER, targets[0]->get_framebuffer().get_id());
    glViewport(0, 0, w, h);
    glUseProgram(blur.get_id());
    glBindTexture(GL_TEXTURE_2D, frame_texture);
    glUniform2f(blur_delta, 1.0f / static_cast<float>(width), 0.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, targets[1]->get_framebuffer().get_id());
    glViewport(0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, targets[0]->get_target_texture(0u).get_id());
    glUniform2f(blur_delta, 0.0f, 1.0f / static_cast<float>(height));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, between_fbo);
    glViewport(0, 0, static_cast<GLsizei>(output_w), static_cast<GLsizei>(output_h));
    glUseProgram(combine.get_id());
    glBindTexture(GL_TEXTURE_2D, frame_texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, targets[1]->get_target_texture(0u).get_id());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, output_fbo);
    glViewport(0, 0, static_cast<GLsizei>(output_w), static_cast<GLsizei>(output_h));
    glUseProgram(tone.get_id());
    glBindTexture(GL_TEXTURE_1D, curve_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, between_texture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }

  // GL back to nothing bound, as the engine's records have it after
  // prepare().
  void finish() const {
    using namespace Kvt::GL;
    Kvt::GL::glUseProgram(0);
    Kvt::GL::glBindVertexArray(0);
    Kvt::GL::glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_1D, 0);
    Kvt::GL::glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    Kvt::GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

private:
  unsigned width;
  unsigned height;
  Kvt::GL::Program blur;
  Kvt::GL::Program combine;
  Kvt::GL::Program tone;
  Kvt::GL::ProgramData bloom_data;
  Kvt::GL::ProgramData curve_data;
  std::unique_ptr<Kvt::GL::RenderTarget> targets[2];
  unsigned curve_texture = 0;
  unsigned quad_vao = 0;
  int blur_delta = -1;
};

} // namespace KvtBaseline

#endif
