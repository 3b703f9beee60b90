/*
 * Draws a twisting bar with a scrolling text texture. The constructor sets every shader uniform
 * once. Each tick advances the twist phases and the scroll and sends them again, and render draws
 * the 2D effect mesh with the program. The tint setters keep the Color fields and their uniforms
 * in step, and the fade actions read the current colour back through the getters. The palette is
 * attached to unit 1 only when a SetPalette action starts, so before that the bar has none.
 */
#include "demo/twister.h"

#include "datafile/collection.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture1d.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/program.h"
#include "gl/render/renderer.h"

// Each twist is {a, phase, c, speed}. a doubles and c halves from one twist to the next, so a * c
// is 2.25 for all three. Both tints start with alpha 0.
Twister::Twister(Kvt::DataFile::Collection &resources)
    : twists{{1.5f, 0, 1.5f, 0.5f}, {3.0f, 0, 0.75f, -0.7071068f}, {6.0f, 0, 0.375f, 1.0f}},
      mesh(resources.get<Kvt::GL::Mesh>("effect2d.mesh")), program(resources.get<Kvt::GL::Program>("twister.glsl")),
      tint(1, 1, 1, 0), scroller_tint(1, 1, 1, 0), scroll(0) {
  const Kvt::GL::Texture2D &scroller = resources.get<Kvt::GL::Texture2D>("scroller.tex2d");
  texturing.attach(0, scroller);
  // Three floats per twist (a, phase, c); the speed never reaches the shader.
  twist_values.resize(twists.size() * 3);
  shdata.uniform("n_twists", static_cast<int>(twists.size()));
  shdata.uniform("width", 0.3f);
  shdata.uniform("scale", 0.707f, 1.0f);
  shdata.uniform("tint", tint.r, tint.g, tint.b, tint.a);
  // The sampler uniforms name texture units 0 and 1, matching the attach indices used for the
  // scroller and the palette.
  shdata.uniform("scroller", 0);
  shdata.uniform("palette", 1);
  // The scroller's width-to-height ratio, computed in float and then widened.
  double r = static_cast<double>(static_cast<float>(scroller.get_width()) / static_cast<float>(scroller.get_height()));
  // For a 1024 x 128 texture, r is 8, so the x scale is 1 / (8 * 0.29995), about 0.4167.
  shdata.uniform("scroller_scale", static_cast<float>(1 / (r * 0.2999518392019203)), 1.0f);
  shdata.uniform("text_color", 0.0f, 0.0f, 0.0f, 1.0f);
  shdata.uniform("scroller_tint", scroller_tint.r, scroller_tint.g, scroller_tint.b, scroller_tint.a);
  shdata.uniform("scroll_offset", 0.0f);
  shdata.uniform("palette_scale", 0.5f);
}

void Twister::set_tint(const Kvt::GL::Color &color) {
  tint = color;
  shdata.uniform("tint", tint.r, tint.g, tint.b, tint.a);
}

void Twister::set_scroller_tint(const Kvt::GL::Color &color) {
  scroller_tint = color;
  shdata.uniform("scroller_tint", scroller_tint.r, scroller_tint.g, scroller_tint.b, scroller_tint.a);
}

// The beat is ignored; only the elapsed delta moves the twists and the scroll.
void Twister::tick(float, float delta) {
  for (std::size_t i = 0; i < twists.size(); ++i) {
    Twist &t = twists[i];
    // The phase grows without wrapping.
    t.phase += delta * t.speed;
    float *v = &twist_values[i * 3];
    v[0] = t.a;
    v[1] = t.phase;
    v[2] = t.c;
  }
  // All twists go to the shader in one call, as an array of three-float vectors.
  shdata.uniform3_array("twists", static_cast<unsigned>(twists.size()), twist_values.data());
  scroll += delta;
  // The text moves 0.1 per unit of delta: after 10 units the offset is 1.
  shdata.uniform("scroll_offset", scroll * 0.1f);
}

void Twister::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag) const {
  // The program and texturing set here are popped after drawing, so they don't carry over to later
  // renderables.
  renderer.push_state();
  renderer.set_shader_program(&program, &shdata);
  renderer.set_texturing(&texturing);
  mesh.draw(renderer);
  renderer.pop_state();
}

Twister::SetPalette::SetPalette(Twister &t, const Kvt::GL::Texture1D &p) : twister(t), palette(p) {}

void Twister::SetPalette::start(float, float) { twister.texturing.attach(1, palette); }

Twister::Fade::Fade(Twister &t, const Kvt::GL::Color &target) : ColorFadeAction(target), twister(t) {}

const Kvt::GL::Color &Twister::Fade::get_color() const { return twister.get_tint(); }

void Twister::Fade::set_color(const Kvt::GL::Color &color) { twister.set_tint(color); }

Twister::FadeScroller::FadeScroller(Twister &t, const Kvt::GL::Color &target) : ColorFadeAction(target), twister(t) {}

const Kvt::GL::Color &Twister::FadeScroller::get_color() const { return twister.get_scroller_tint(); }

void Twister::FadeScroller::set_color(const Kvt::GL::Color &color) { twister.set_scroller_tint(color); }
