/*
 * FadeOverlay keeps its colour both as a field and as the "color" uniform in shdata, updating both
 * together at construction and in set_color, so the next render always draws with the current
 * colour. The nested Fade action reads and writes the colour through its overlay, so each step of
 * a fade reaches the uniform. Render draws the fullscreen quad with "fade.glsl" over the frame's
 * colour texture.
 */
#include "demo/fadeoverlay.h"

#include "datafile/collection.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/program.h"
#include "gl/render/renderer.h"

FadeOverlay::FadeOverlay(Kvt::DataFile::Collection &resources)
    : quad(get_fullscreen_quad()), program(resources.get<Kvt::GL::Program>("fade.glsl")), color(0, 0, 0, 0) {
  shdata.uniform("color", color.r, color.g, color.b, color.a);
}

void FadeOverlay::set_color(const Kvt::GL::Color &c) {
  color = c;
  // A Fade calls this on each step, so the uniform is rewritten once per step.
  shdata.uniform("color", color.r, color.g, color.b, color.a);
}

void FadeOverlay::render(Kvt::GL::Renderer &renderer, const Kvt::GL::Texture2D &color_texture,
                         const Kvt::GL::Texture2D &) {
  // Pops the state also when the draw throws.
  RenderScope scope(renderer);
  renderer.set_shader_program(&program, &shdata);
  renderer.set_texture(&color_texture);
  quad.draw(renderer);
}

FadeOverlay::Fade::Fade(FadeOverlay &o, const Kvt::GL::Color &target) : ColorFadeAction(target), overlay(o) {}

const Kvt::GL::Color &FadeOverlay::Fade::get_color() const { return overlay.get_color(); }

void FadeOverlay::Fade::set_color(const Kvt::GL::Color &c) { overlay.set_color(c); }
