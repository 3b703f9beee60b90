/*
 * Composer draws onto a texture through its own framebuffer, into the -1 to 1 rectangle the
 * shaders take. x is divided by the aspect so that a unit across covers as many pixels as a unit
 * up. All draws share one set of uniforms, so colour, rect, size and position stay until set
 * again. The Loader's commands call the draw methods in the order a script gives them.
 */
#include "demo/composer.h"

#include "datafile/collection.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/blend.h"
#include "gl/programs/program.h"
#include "gl/render/font.h"
#include "stringcodec/utf8.h"

#include <stdexcept>

Composer::Composer(Kvt::DataFile::Collection &res, Kvt::GL::Texture2D &target)
    : resources(res), aspect(1), rect_mesh(res.get<Kvt::GL::Mesh>("compose_rect.mesh")),
      solid_program(res.get<Kvt::GL::Program>("compose_solid.glsl")),
      image_program(res.get<Kvt::GL::Program>("compose_image.glsl")),
      text_mesh((Kvt::GL::TEXCOORD2, Kvt::GL::VERTEX2)), text_program(res.get<Kvt::GL::Program>("compose_text.glsl")),
      font(nullptr), x(0), y(0) {
  framebuffer.attach(Kvt::GL::COLOR_ATTACHMENT0, target, 0);
  // With a 1920 by 1080 target the aspect is about 1.78, and a position x of 1 becomes 0.5625 in
  // the shader's units.
  aspect = static_cast<float>(target.get_width()) / static_cast<float>(target.get_height());
}

void Composer::set_font(const Kvt::GL::Font &f) { font = &f; }

void Composer::set_position(const Kvt::LinAl::Vector<float, 2> &p) {
  x = p[0];
  y = p[1];
}

void Composer::set_color(const Kvt::GL::Color &c) { shdata.uniform("color", c.r, c.g, c.b, c.a); }

void Composer::set_rect(float rx, float ry, float w, float h) { shdata.uniform("rect", rx, ry, w, h); }

void Composer::draw(const Kvt::GL::Program &program, const Kvt::GL::Mesh &mesh) {
  renderer.set_shader_program(&program, &shdata);
  mesh.draw(renderer);
}

void Composer::clear() {
  // The whole -1 to 1 rectangle, drawn with the solid program.
  set_rect(-1, -1, 2, 2);
  framebuffer.bind();
  draw(solid_program, rect_mesh);
}

void Composer::draw_rectangle(float w, float h) {
  set_rect(x / aspect, y, w / aspect, h);
  framebuffer.bind();
  draw(solid_program, rect_mesh);
}

void Composer::draw_image(const Kvt::GL::Texture2D &image, float w, float h) {
  float iw = static_cast<float>(image.get_width()), ih = static_cast<float>(image.get_height());
  // A zero height follows the image's shape: a 512 by 256 image drawn 1 wide is 0.5 high. A zero
  // width is worked out the same way from the height.
  if (h == 0)
    h = w * ih / iw;
  else if (w == 0)
    w = h * iw / ih;
  set_rect(x / aspect, y, w / aspect, h);
  framebuffer.bind();
  Kvt::GL::Blend::alpha().bind();
  renderer.set_texture(&image);
  draw(image_program, rect_mesh);
}

void Composer::draw_text(const std::string &text, float size, float alignment) {
  if (!font)
    throw std::logic_error("Composer::draw_text");
  // The width and the mesh each get a decoder of their own, so the second pass starts from a fresh
  // decoder.
  Kvt::StringCodec::Utf8::Decoder width_decoder(Kvt::StringCodec::THROW_ON_ERROR);
  float width = font->get_string_width(text, width_decoder) * size;
  shdata.uniform("size", size / aspect, size);
  // alignment shifts the text left by that share of its width: 0 starts it at x, 0.5 centres it
  // and 1 ends it there.
  shdata.uniform("position", (x - width * alignment) / aspect, y);

  Kvt::GL::Mesh::unbind();
  text_mesh.clear();
  {
    Kvt::GL::MeshBuilder builder(text_mesh);
    Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
    font->build_string(text, decoder, builder);
  }
  framebuffer.bind();
  Kvt::GL::Blend::alpha().bind();
  renderer.set_texture(&font->get_texture());
  draw(text_program, text_mesh);
}

Composer::Loader::Loader(Composer &c) : ObjectLoader<Composer>(c) {
  // Each name is a script command bound to the method of the same name.
  add("clear", &Loader::clear);
  add("color", &Loader::color);
  add("font", &Loader::font);
  add("image", &Loader::image);
  add("position", &Loader::position);
  add("rectangle", &Loader::rectangle);
  add("text", &Loader::text);
}

void Composer::Loader::clear() { obj.clear(); }

// Colours from scripts are always opaque.
void Composer::Loader::color(float r, float g, float b) { obj.set_color(Kvt::GL::Color(r, g, b, 1.0f)); }

void Composer::Loader::font(const std::string &name) {
  // Fonts here and images below are looked up by name in the composer's resources.
  obj.set_font(obj.get_resources().get<Kvt::GL::Font>(name));
}

void Composer::Loader::image(const std::string &name, float w, float h) {
  obj.draw_image(obj.get_resources().get<Kvt::GL::Texture2D>(name), w, h);
}

void Composer::Loader::position(float px, float py) { obj.set_position(Kvt::LinAl::Vector<float, 2>(px, py)); }

void Composer::Loader::rectangle(float w, float h) { obj.draw_rectangle(w, h); }

void Composer::Loader::text(const std::string &t, float size, float alignment) { obj.draw_text(t, size, alignment); }
