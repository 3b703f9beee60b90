#ifndef KVT_TESTS_DEMO_EFFECTS_HELPERS_H
#define KVT_TESTS_DEMO_EFFECTS_HELPERS_H

// What the effects fetch, made in code: a full-screen quad, programs that
// fill with one colour, palette and scroller textures, fonts of square
// glyphs; and readers of the
// uniforms the effects set.

#include "datafile/collection.h"
#include "datafile/parser.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture1d.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/programs/shader.h"
#include "gl/programs/uniform.h"
#include "gl/render/font.h"
#include "gl/render/technique.h"
#include "io/memory.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace DemoTest {

inline Kvt::GL::Mesh *quad() {
  auto *m = new Kvt::GL::Mesh(Kvt::GL::VERTEX2);
  Kvt::GL::MeshBuilder builder(*m);
  builder.begin(Kvt::GL::TRIANGLE_STRIP);
  builder.vertex(-1, 1);
  builder.vertex(-1, -1);
  builder.vertex(1, 1);
  builder.vertex(1, -1);
  builder.end();
  return m;
}

// A linked program of the two stages, its vertex attribute bound first.
inline Kvt::GL::Program *linked_program(const std::string &vertex, const std::string &fragment) {
  auto *p = new Kvt::GL::Program;
  p->attach_shader_owned(new Kvt::GL::VertexShader(vertex));
  p->attach_shader_owned(new Kvt::GL::FragmentShader(fragment));
  p->bind_attribute(0, "vertex");
  p->link();
  return p;
}

// A program drawing the quad in one colour; extra is GLSL placed in the
// fragment stage before main, and expr the colour expression.
inline Kvt::GL::Program *fill_program(const std::string &expr, const std::string &extra = std::string()) {
  return linked_program("attribute vec4 vertex;\n"
                        "varying vec2 texcoord;\n"
                        "void main() { gl_Position = vertex; texcoord = vertex.xy*0.5+0.5; }\n",
                        "varying vec2 texcoord;\n" + extra + "void main() { gl_FragColor = " + expr + "; }\n");
}

// A font over the texture with the given metrics block, whose glyphs of the
// characters are unit squares an advance apart.
inline Kvt::GL::Font *unit_font(const Kvt::GL::Texture2D &texture, const std::string &metrics,
                                const std::string &characters, float advance) {
  auto *font = new Kvt::GL::Font;
  Kvt::IO::Memory in(metrics.data(), unsigned(metrics.size()));
  Kvt::DataFile::Parser parser(in, "metrics");
  Kvt::GL::Font::Loader(*font).load(parser);
  for (unsigned char code : characters) {
    Kvt::GL::Font::Glyph g;
    g.code = code;
    g.x2 = 1;
    g.y2 = 1;
    g.w = 1;
    g.h = 1;
    g.advance = advance;
    font->add_glyph(g);
  }
  font->set_texture(texture);
  return font;
}

inline Kvt::GL::Texture1D *palette(unsigned char r, unsigned char g, unsigned char b) {
  auto *t = new Kvt::GL::Texture1D;
  t->storage(Kvt::GL::RGBA8, 4, 1);
  std::vector<unsigned char> texels(4 * 4);
  for (std::size_t at = 0; at < texels.size(); at += 4) {
    texels[at] = r;
    texels[at + 1] = g;
    texels[at + 2] = b;
    texels[at + 3] = 255;
  }
  t->image(0, Kvt::GL::RGBA, Kvt::GL::UNSIGNED_BYTE, texels.data());
  return t;
}

inline Kvt::GL::Texture2D *image(unsigned w, unsigned h) {
  auto *t = new Kvt::GL::Texture2D;
  t->storage(Kvt::GL::RGBA8, w, h, 1);
  std::vector<unsigned char> texels(std::size_t(w) * h * 4, 200);
  t->image(0, Kvt::GL::RGBA, Kvt::GL::UNSIGNED_BYTE, texels.data());
  return t;
}

// The name of the magazine's page image n (from 1).
inline std::string page_image_name(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "page_%u.jpg", n);
  return buf;
}

// What a magazine of the given sheets fetches: "magazine_page.tech", whose
// program paints the tint and reads the bend, and the page images, leaving
// out the image numbered skip. The program places a sheet's vertex where
// position (GLSL, of "vertex") says.
inline void add_magazine_items(Kvt::DataFile::Collection &c, unsigned sheets, unsigned skip = 0,
                               const std::string &position = "vertex") {
  c.add("page.glsl", linked_program("attribute vec4 vertex;\n"
                                    "uniform vec2 bend;\n"
                                    "void main() { gl_Position = " +
                                        position + " + vec4(bend, 0.0, 0.0) * 0.0; }\n",
                                    "uniform vec4 tint;\n"
                                    "void main() { gl_FragColor = tint; }\n"));
  auto *tech = new Kvt::GL::Technique;
  const std::string text = "pass \"\" { shader \"page.glsl\"; };";
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataFile::Parser parser(mem, "magazine_page.tech");
  Kvt::GL::Technique::Loader(*tech, c).load(parser);
  c.add("magazine_page.tech", tech);
  for (unsigned i = 1; i <= 2 * sheets; ++i)
    if (i != skip)
      c.add<Kvt::GL::Texture>(page_image_name(i), image(2, 2));
}

// The float values of a uniform of any float form (scalar, vector, matrix,
// or an array of them).
inline std::vector<float> values(const Kvt::GL::ProgramData &data, const std::string &name) {
  using namespace Kvt::GL;
  const Uniform &u = data.get_uniform(name);
  if (auto *s = dynamic_cast<const UniformScalar<float> *>(&u))
    return {s->get()};
  if (auto *v = dynamic_cast<const UniformVector<float, 2> *>(&u))
    return {v->get(), v->get() + 2};
  if (auto *v = dynamic_cast<const UniformVector<float, 3> *>(&u))
    return {v->get(), v->get() + 3};
  if (auto *v = dynamic_cast<const UniformVector<float, 4> *>(&u))
    return {v->get(), v->get() + 4};
  if (auto *m = dynamic_cast<const UniformMatrix<float, 4, 4> *>(&u))
    return {m->get(), m->get() + 16};
  if (auto *a = dynamic_cast<const UniformArray<UniformVector<float, 3>> *>(&u))
    return {a->get(), a->get() + 3 * a->get_size()};
  if (auto *a = dynamic_cast<const UniformArray<UniformVector<float, 4>> *>(&u))
    return {a->get(), a->get() + 4 * a->get_size()};
  return {};
}

// Each value within the tolerance of the one wanted, and as many of them.
inline void expect_values(const std::vector<float> &got, const std::vector<float> &want, float tolerance,
                          const char *what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

inline int int_value(const Kvt::GL::ProgramData &data, const std::string &name) {
  return dynamic_cast<const Kvt::GL::UniformScalar<int> &>(data.get_uniform(name)).get();
}

// The pixel at (x, y) of the current framebuffer as bytes.
inline std::array<unsigned char, 4> pixel(int x, int y) {
  std::array<unsigned char, 4> p;
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  return p;
}

} // namespace DemoTest

#endif
