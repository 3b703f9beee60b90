/*
 * The constructor builds the flat band grid and the text mesh once and keeps each band vertex's
 * place along the band. start re-bends those vertices along the magazine's lifted curve and maps
 * them onto the text's picture. tick drives the text and the waves through uniforms, setup_frame
 * draws the text into its target, and render draws the band textured with it.
 */
#include "demo/bigscroller.h"

#include "datafile/collection.h"
#include "demo/bigscrollergeometry.h"
#include "demo/driverprimer.h"
#include "demo/magazine.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/gridbuilder.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/program.h"
#include "gl/render/font.h"
#include "gl/render/renderer.h"
#include "stringcodec/utf8.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Points sampled from the surface curve. The extension adds ten points 0.03 apart on each side,
// 0.3 past each end, and LIFT is how far the band sits off the curve.
const unsigned CURVE_POINTS = 101;
const unsigned EXTENSION = 10;
const float EXTENSION_STEP = 0.03f;
const float LIFT = 0.01f;

} // namespace

BigScroller::BigScroller(Kvt::DataFile::Collection &resources, const Magazine &magazine_,
                         const std::string &text, float half_height)
    : magazine(magazine_), height(2 * half_height),
      band_mesh((Kvt::GL::TEXCOORD2, Kvt::GL::VERTEX3)),
      band_program(resources.get<Kvt::GL::Program>("bigscroller.glsl")),
      text_mesh((Kvt::GL::TEXCOORD2, Kvt::GL::VERTEX2)),
      font(resources.get<Kvt::GL::Font>("mail_ray_stuff-distfield.font")),
      text_program(resources.get<Kvt::GL::Program>("compose_text.glsl")), text_width(0) {
  Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
  text_width = font.get_string_width(text, decoder);

  using V = Kvt::GL::GridBuilder::Vector3;
  Kvt::GL::GridBuilder(V(-1, -height / 2, 0), V(2, 0, 0), V(0, height, 0), 100, 10).build(band_mesh);
  const int s = band_mesh.get_vertices().get_format().offset(Kvt::GL::TEXCOORD2);
  band_s.reserve(band_mesh.get_n_vertices());
  for (unsigned i = 0; i < band_mesh.get_n_vertices(); ++i)
    band_s.push_back(band_mesh.get_vertices().get_data()[i * band_mesh.get_vertices().get_format().stride() + s]);

  Kvt::GL::MeshBuilder builder(text_mesh);
  font.build_string(text, decoder, builder);

  text_target.reset(new Kvt::GL::RenderTarget(text_target_width(height), 1024,
                                              (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8)));
  // In GL now: the first frame that shows the scroller gives them no
  // storage. The band's later changes keep its size.
  upload_mesh(band_mesh);
  upload_mesh(text_mesh);
}

unsigned BigScroller::text_target_width(float h) {
  const float room = 2 * Magazine::WIDTH * 1.25f + 2 * EXTENSION * EXTENSION_STEP;
  return static_cast<unsigned>(std::ceil(room * 1024 / h));
}

BigScroller::~BigScroller() = default;

void BigScroller::start(float beat, float length) {
  using BigScrollerGeometry::Vector2;
  std::vector<Vector2> curve = magazine.get_surface_curve(CURVE_POINTS);
  if (curve.size() < 2)
    throw std::invalid_argument("BigScroller: the surface curve has fewer than two points");
  std::vector<Vector2> extended;
  extended.reserve(curve.size() + 2 * EXTENSION);
  // Counting i down keeps the added points in increasing x before the curve's first point; each
  // copies the end point's height.
  for (unsigned i = EXTENSION; i > 0; --i)
    extended.emplace_back(curve.front().x - i * EXTENSION_STEP, curve.front().y);
  extended.insert(extended.end(), curve.begin(), curve.end());
  for (unsigned i = 1; i <= EXTENSION; ++i)
    extended.emplace_back(curve.back().x + i * EXTENSION_STEP, curve.back().y);
  BigScrollerGeometry::offset_polyline(extended, LIFT);
  BigScrollerGeometry::remove_middle_loop(extended);

  const std::size_t n = extended.size();
  std::vector<float> lengths(n, 0.0f);
  for (std::size_t i = 1; i < n; ++i)
    lengths[i] = lengths[i - 1] + Kvt::LinAl::length(extended[i] - extended[i - 1]);
  const float total = lengths.back();

  // The picture's width follows the first curve's length at 1024 texels per height, at least 1 and
  // at most the target's width; the viewport confines the text's drawing to it.
  if (!picture_width) {
    picture_width = std::max(1u, std::min(static_cast<unsigned>(total * 1024 / height), text_target->get_width()));
    text_target->get_framebuffer().set_viewport(0, 0, picture_width, 1024);
  }
  // The picture's share of the target's width.
  const float share = static_cast<float>(picture_width) / static_cast<float>(text_target->get_width());

  const Kvt::GL::VertexFormat &format = band_mesh.get_vertices().get_format();
  const int s_offset = format.offset(Kvt::GL::TEXCOORD2);
  const int position = format.offset(Kvt::GL::VERTEX3);
  for (unsigned i = 0; i < band_mesh.get_n_vertices(); ++i) {
    // Truncation takes the curve point at or below the vertex's place: with 121 points and s =
    // 0.5, k = 60. The curve's y becomes the vertex's z, and the vertex's own y, across the band,
    // stays.
    const std::size_t k = std::min(static_cast<std::size_t>((n - 1) * band_s[i]), n - 1);
    float *v = band_mesh.modify_vertex(i);
    v[position] = extended[k].x;
    v[position + 2] = extended[k].y;
    // s is the arc-length fraction scaled by share, so the band reads only the part of the target
    // the text is drawn into.
    v[s_offset] = lengths[k] / total * share;
  }

  const float ascent = font.get_ascent();
  // x is scaled by height / total against y, so glyphs keep their shape once the picture is
  // stretched over the whole curve.
  text_data.uniform("size", height / (ascent * total), 1 / ascent);
  text_data.uniform("color", 0.5f, 0.5f, 0.5f, 1.0f);
  start_beat = beat;
  // The text travels from x = 1 until its right end passes -1. That distance is its width in
  // target units, text_width times the x size, plus the 2 of the target's span, covered in length
  // beats.
  speed = ((1 / ascent) * text_width * height / total + 2) / length;
}

void BigScroller::beat(int b) {
  if (b % 2 == 0)
    waves[1].rate = -6.28f;
}

void BigScroller::tick(float beat, float delta) {
  text_data.uniform("position", 1 - (beat - start_beat) * speed, -0.5f);
  // Half a beat after a kick of -6.28 the rate is about -1.99.
  waves[1].rate *= std::pow(0.1f, delta);
  float distort[6];
  for (unsigned i = 0; i < 2; ++i) {
    waves[i].phase += delta * waves[i].rate;
    distort[3 * i] = waves[i].a;
    distort[3 * i + 1] = waves[i].phase;
    distort[3 * i + 2] = waves[i].b;
  }
  // Each wave reaches the shader as (a, phase, b); the first wave's rate never changes.
  band_data.uniform3_array("distort", 2, distort);
}

void BigScroller::setup_frame(Kvt::GL::Renderer &renderer) {
  if (!picture_width)
    return;
  // Bound again at the end so the frame's own drawing goes on where it was.
  const Kvt::GL::Framebuffer *previous = Kvt::GL::Framebuffer::current();
  Kvt::GL::Framebuffer &target = text_target->get_framebuffer();
  target.clear(Kvt::GL::COLOR_BUFFER_BIT);
  target.bind();
  renderer.push_state();
  renderer.set_shader_program(&text_program, &text_data);
  renderer.set_texture(&font.get_texture());
  text_mesh.draw(renderer);
  renderer.pop_state();
  previous->bind();
}

void BigScroller::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag) const {
  if (!picture_width)
    return;
  renderer.push_state();
  renderer.set_shader_program(&band_program, &band_data);
  renderer.set_texture(&text_target->get_target_texture(0));
  band_mesh.draw(renderer);
  renderer.pop_state();
}
