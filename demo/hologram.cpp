/*
 * Renders its content through a pipeline into an off-screen target at view size, reduces that into
 * an eighth-size one-channel mask, and composites both over the scene with a tint through a
 * full-screen mesh. Pipelines are built ahead by prepare and kept per content, or built by
 * set_content into unprepared; content_pipeline points at whichever is in use. setup_frame draws
 * content and mask and sets the projected area, then render composites; both do nothing while
 * there is no content or alpha is 0 or below.
 */
#include "demo/hologram.h"

#include "datafile/collection.h"
#include "demo/driverprimer.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/programs/program.h"
#include "gl/render/camera.h"
#include "gl/render/pipelinebuilder.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include <cmath>
#include <cstdint>
#include <random>

// The mask target is an eighth of the view each way, the shift truncating: 1920 by 1080 gives 240
// by 135.
Hologram::Hologram(Kvt::DataFile::Collection &res, const Kvt::GL::View &view)
    : resources(res),
      content_target(view.get_width(), view.get_height(),
                     (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8, Kvt::GL::RENDER_DEPTH)),
      mesh(res.get<Kvt::GL::Mesh>("effect2d.mesh")), program(res.get<Kvt::GL::Program>("hologram.glsl")),
      center(0, 0, 0), width(1), height(1),
      mask_target(view.get_width() >> 3, view.get_height() >> 3,
                  (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::R8)),
      mask_program(res.get<Kvt::GL::Program>("hologram_mask.glsl")), alpha(0) {
  shdata.uniform("tint", 0.0f, 0.5f, 1.0f, 0.8f);
  shdata.uniform("alpha", 0.0f);
  shdata.uniform("scale", 1.0f);
  shdata.uniform("image", 0);
  shdata.uniform("mask", 1);
  // sx is 16 pixels and sy 4 pixels of the view in texture coordinates; the 13 offsets form rows
  // at -sy, 0 and sy of 4, 5 and 4 samples. A view 1600 wide gives sx 0.01.
  float sx = 16.0f / static_cast<float>(view.get_width()), sy = 4.0f / static_cast<float>(view.get_height());
  const float offsets[26] = {-1.5f * sx, -sy, -0.5f * sx, -sy, 0.5f * sx, -sy, 1.5f * sx, -sy,
                             -2 * sx,    0,   -sx,        0,   0,         0,   sx,        0,   2 * sx, 0,
                             -1.5f * sx, sy,  -0.5f * sx, sy,  0.5f * sx, sy,  1.5f * sx, sy};
  shdata.uniform2_array("sample_offsets", 13, offsets);
  shdata.uniform("n_samples", 13);
  // Units 0 and 1 match the "image" and "mask" uniforms set above.
  texturing.attach(0, content_target.get_target_texture(Kvt::GL::RENDER_COLOR));
  texturing.attach(1, mask_target.get_target_texture(Kvt::GL::RENDER_COLOR));
  content_target.set_texture_filter(Kvt::GL::LINEAR);
  mask_target.set_texture_filter(Kvt::GL::LINEAR);
}

Kvt::GL::Pipeline *Hologram::build(Kvt::GL::Renderable &content) {
  Kvt::GL::PipelineBuilder builder(resources.get<Kvt::GL::PipelineTemplate>("hologram.pipe"));
  builder.set_renderable("content", content);
  return builder.build(content_target.get_framebuffer());
}

void Hologram::prepare(Kvt::GL::Renderable &content) {
  // Built before operator[] runs, so a throwing build puts no empty slot into prepared; the old
  // pipeline is destroyed only when kept is reassigned, after content_pipeline has left it.
  std::unique_ptr<Kvt::GL::Pipeline> pipeline(build(content));
  std::unique_ptr<Kvt::GL::Pipeline> &kept = prepared[&content];
  // Shown now: the new one takes its place at once.
  if (kept && content_pipeline == kept.get())
    content_pipeline = pipeline.get();
  kept = std::move(pipeline);
}

const Kvt::GL::Pipeline *Hologram::get_prepared_pipeline(const Kvt::GL::Renderable &content) const {
  auto i = prepared.find(&content);
  return i == prepared.end() ? nullptr : i->second.get();
}

void Hologram::prime_prepared(Kvt::GL::Renderer &renderer, const Kvt::GL::Camera *camera) {
  for (auto &p : prepared)
    prime_content(*p.second, renderer, camera, content_target.get_framebuffer().get_width(),
                  content_target.get_framebuffer().get_height());
}

void Hologram::set_content(Kvt::GL::Renderable &content) {
  // Gone before a new one is built: a failed build leaves no content
  // rather than a pointer to a deleted pipeline.
  content_pipeline = nullptr;
  unprepared.reset();
  auto i = prepared.find(&content);
  if (i != prepared.end()) {
    content_pipeline = i->second.get();
    return;
  }
  // Content without a prepared pipeline gets a new build on every call; the previous one went with
  // the reset above.
  unprepared.reset(build(content));
  content_pipeline = unprepared.get();
}

// The viewport shrinks while the target keeps its size, and scale tells the shaders the share
// drawn: 1280 by 720 at d 2 draws 640 by 360, scale 0.5.
void Hologram::set_resolution_divisor(float d) {
  Kvt::GL::Framebuffer &fb = content_target.get_framebuffer();
  fb.set_viewport(0, 0, static_cast<unsigned>(static_cast<float>(fb.get_width()) / d),
                  static_cast<unsigned>(static_cast<float>(fb.get_height()) / d));
  shdata.uniform("scale", 1 / d);
}

void Hologram::set_area(const Vector3 &c, float w, float h) {
  center = c;
  width = w;
  height = h;
}

void Hologram::set_alpha(float a) {
  alpha = a;
  shdata.uniform("alpha", alpha);
}

void Hologram::setup_frame(Kvt::GL::Renderer &renderer) {
  if (!active())
    return;
  // The content is drawn first into its cleared target; the mask pass then reads that colour
  // texture.
  content_pipeline->setup_frame(renderer);
  content_target.get_framebuffer().bind();
  content_target.get_framebuffer().clear(Kvt::GL::BufferBits(Kvt::GL::COLOR_BUFFER_BIT | Kvt::GL::DEPTH_BUFFER_BIT));
  content_pipeline->render(renderer, Kvt::GL::Tag());

  mask_target.get_framebuffer().bind();
  renderer.push_state();
  try {
    renderer.set_shader_program(&mask_program, &shdata);
    renderer.set_texture(&content_target.get_target_texture(Kvt::GL::RENDER_COLOR));
    mesh.draw(renderer);
    // These are set after the mask draw: the mask pass sees the centre and radius of the frame
    // before, render those of this one.
    if (const Kvt::GL::Camera *camera = renderer.get_camera()) {
      Vector3 p = camera->project(center);
      shdata.uniform("center", p[0], p[1], p[2]);
      Vector3 d = center - camera->get_position();
      const Vector3 &look = camera->get_look_direction();
      // depth is the centre's distance along the view direction; k divides by tan(fov/2) times
      // depth, the half-extent seen at that depth. With a 90 degree field, depth 10 and an area 2
      // by 2, k is 0.1 and the radius 0.2 over the aspect by 0.2.
      float depth = d[0] * look[0] + d[1] * look[1] + d[2] * look[2];
      float k = 1 / (std::tan(camera->get_field_of_view() / 2) * depth);
      shdata.uniform("radius", k * width / camera->get_aspect_ratio(), k * height);
    }
  } catch (...) {
    renderer.pop_state();
    Kvt::GL::Framebuffer::unbind();
    throw;
  }
  renderer.pop_state();
  Kvt::GL::Framebuffer::unbind();
}

void Hologram::finish_frame() {
  if (active())
    content_pipeline->finish_frame();
}

void Hologram::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag) const {
  if (!active())
    return;
  renderer.push_state();
  renderer.set_shader_program(&program, &shdata);
  renderer.set_texturing(&texturing);
  mesh.draw(renderer);
  renderer.pop_state();
}

Hologram::SetArea::SetArea(Hologram &h, const Vector3 &c, float w, float hh)
    : hologram(h), center(c), width(w), height(hh) {}

void Hologram::SetArea::start(float, float) { hologram.set_area(center, width, height); }

Hologram::SetContent::SetContent(Hologram &h, Kvt::GL::Renderable &c, float d) : hologram(h), content(c), divisor(d) {
  hologram.prepare(content);
}

void Hologram::SetContent::start(float, float) {
  hologram.set_content(content);
  hologram.set_resolution_divisor(divisor);
}

Hologram::Fade::Fade(Hologram &h, float t) : InterpolationAction(false), hologram(h), start_alpha(0), target(t) {}

// The fade starts from whatever alpha the hologram has when it starts.
void Hologram::Fade::start(float beat, float len) {
  start_alpha = hologram.get_alpha();
  InterpolationAction::start(beat, len);
}

float Hologram::Fade::flicker(float start_alpha, float target, float start_beat, float length, float t) {
  // Linear from start_alpha to target; only a fade in can flicker, and s counts sixteenths of a
  // beat.
  float a = start_alpha * (1 - t) + target * t;
  if (target > start_alpha) {
    float s = (start_beat + t * length) * 16;
    // The third draw of the minimal standard generator seeded with the
    // sixteenth. The library's seeding would make 0 a 1 and take a negative
    // seed modulo 2^64; here 0 keeps drawing 0 and a negative seed draws the
    // negated sequence of its magnitude, as the remainders of signed
    // products give them.
    const std::int64_t seed = static_cast<std::int64_t>(s) % 2147483647;
    std::int64_t x = 0;
    if (seed != 0) {
      std::minstd_rand random(static_cast<std::minstd_rand::result_type>(seed < 0 ? -seed : seed));
      random.discard(2);
      x = static_cast<std::int64_t>(random());
      if (seed < 0)
        x = -x;
    }
    // For x of 0 or more, x % 16 times an eighth lies in 0..1.875, while the bar rises from 1 to 2
    // with t: at t 0.5 only remainders 13 to 15 flicker, and from t 0.875 on none can.
    if (static_cast<float>(x % 16) * 0.125f > 1 + t) {
      float f = s - std::floor(s);
      // f is how far into the sixteenth the fade is; alpha drops by target minus a at its start
      // and returns as f squared grows. From 0 to 1 at a 0.5 it falls to 0 and comes back to 0.5.
      a = f * f * a + (1 - f * f) * (2 * a - target);
      if (a < 0)
        a = 0;
    }
  }
  return a;
}

void Hologram::Fade::interpolate(float t, float) {
  hologram.set_alpha(flicker(start_alpha, target, start_beat, length, t));
}
