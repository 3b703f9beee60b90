#ifndef KVT_TESTS_GL_RENDER_POSTPROCESS_HELPERS_H
#define KVT_TESTS_GL_RENDER_POSTPROCESS_HELPERS_H
// Frames for post-processors: float textures made from pixel lists, float
// render targets to draw into, and float readback.

#include "datafile/parser.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "io/file.h"

#include <GL/gl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace KvtTest {

using RGBA = std::array<float, 4>;

// A half-float texture (RGBA16F, or RGB16F dropping alpha) of w x h
// texels, row by row from the bottom, sampled at its texel centres.
inline std::unique_ptr<Kvt::GL::Texture2D> float_texture(unsigned w, unsigned h, const std::vector<RGBA> &texels,
                                                         Kvt::GL::PixelFormat format = Kvt::GL::RGBA16F) {
  auto t = std::make_unique<Kvt::GL::Texture2D>();
  t->set_filter(Kvt::GL::NEAREST);
  t->set_wrap(Kvt::GL::CLAMP_TO_EDGE);
  t->storage(format, w, h, 1);
  t->image(0, Kvt::GL::RGBA, Kvt::GL::FLOAT, texels.data());
  return t;
}

// A depth texture holding the values, sampled as they are.
inline std::unique_ptr<Kvt::GL::Texture2D> depth_texture(unsigned w, unsigned h, const std::vector<float> &depths,
                                                         Kvt::GL::TextureFilter filter) {
  auto t = std::make_unique<Kvt::GL::Texture2D>();
  t->set_filter(filter);
  t->set_wrap(Kvt::GL::CLAMP_TO_EDGE);
  t->storage(Kvt::GL::DEPTH_COMPONENT32F, w, h, 1);
  t->image(0, Kvt::GL::DEPTH_COMPONENT, Kvt::GL::FLOAT, depths.data());
  return t;
}

inline std::unique_ptr<Kvt::GL::RenderTarget> float_target(unsigned w, unsigned h) {
  return std::make_unique<Kvt::GL::RenderTarget>(
      w, h, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA16F));
}

inline std::unique_ptr<Kvt::GL::RenderTarget> byte_target(unsigned w, unsigned h) {
  return std::make_unique<Kvt::GL::RenderTarget>(
      w, h, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
}

// The pixels of the current framebuffer, row by row from the bottom.
inline std::vector<RGBA> read_pixels(unsigned w, unsigned h) {
  std::vector<RGBA> pixels(std::size_t(w) * h);
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_FLOAT, pixels.data());
  return pixels;
}

template <typename L, typename T>
void load_fixture(T &object, const std::string &name) {
  Kvt::IO::File file(std::string(KVT_TEST_SOURCE_DIR) + "/fixtures/" + name, Kvt::IO::READ);
  Kvt::DataFile::Parser parser(file, name);
  L loader(object);
  loader.load(parser);
}

} // namespace KvtTest

#endif
