/*
 * Builds each greeting into its own mesh of glyphs and animates it in the terrain's world.
 * make_entry measures the text, lays its glyphs out through a builder matrix and hands the mesh to
 * GL; show moves the entry into texts and starts the player on its instance. Greet makes its entry
 * when constructed and spends it on its first start. render draws every entry inside one pushed
 * renderer state.
 */
#include "demo/greetings.h"

#include "datafile/collection.h"
#include "demo/driverprimer.h"
#include "demo/fractalterrain.h"
#include "gl/animation/animation.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/matrix.h"
#include "gl/render/camera.h"
#include "gl/render/font.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "stringcodec/utf8.h"

#include <cmath>
#include <cstdint>

using Vector3 = Kvt::GL::Matrix::Vector3;

// Members are initialised in declaration order, so the mesh exists before the object takes its
// address, and the object before the instance wraps it.
Greetings::Entry::Entry(const Kvt::GL::Technique &technique)
    : mesh((Kvt::GL::TEXCOORD2, Kvt::GL::VERTEX3)), object(&mesh, &technique), instance(object) {}

Greetings::Greetings(Kvt::DataFile::Collection &resources, const FractalTerrain &terrain)
    : font(&resources.get<Kvt::GL::Font>("mail_ray_stuff-distfield.font")),
      technique(new Kvt::GL::Technique(resources.get<Kvt::GL::Technique>("greetings.tech"))),
      terrain_data(&terrain.get_shader_data()), player(new Kvt::GL::AnimationPlayer) {
  technique->replace_texture("font", font->get_texture());
  technique->replace_texture("clouds", terrain.get_cloud_texture());
}

Greetings::~Greetings() {
  for (const auto &entry : texts)
    player->stop(entry->instance);
}

std::unique_ptr<Greetings::Entry> Greetings::make_entry(const std::string &text) const {
  Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
  // Measured first: malformed text leaves no entry behind.
  const float width = font->get_string_width(text, decoder);
  std::unique_ptr<Entry> entry(new Entry(*technique));
  {
    Kvt::GL::MeshBuilder builder(entry->mesh);
    // The three factors reach the glyph coordinates from the last: scaled by 10, shifted back by
    // half the scaled width and cap height, then turned a quarter about x, so the text's up
    // becomes z. A width of 3 spans 0 to 30 and is shifted to -15..15.
    builder.matrix *= Kvt::GL::Matrix::rotation(float(M_PI / 2), Vector3(1, 0, 0));
    builder.matrix *= Kvt::GL::Matrix::translation(Vector3(-5 * width, -5 * font->get_cap_height(), 0));
    builder.matrix *= Kvt::GL::Matrix::scaling(Vector3(10, 10, 10));
    font->build_string(text, decoder, builder);
  }
  entry->object.update_bounding_sphere();
  // Into GL now, indices and vertices: the first frame that draws the text
  // then makes no buffer storage.
  upload_mesh(entry->mesh);
  return entry;
}

// Each entry sits behind its own pointer, so the instance handed to the player keeps its address
// as texts grows.
void Greetings::show(std::unique_ptr<Entry> entry, const Kvt::GL::Animation &animation, float speed) {
  texts.push_back(std::move(entry));
  player->play(texts.back()->instance, animation, speed);
}

void Greetings::add_text(const std::string &text, const Kvt::GL::Animation &animation, float speed) {
  show(make_entry(text), animation, speed);
}

// A delta of 0.0166 becomes 16600 microseconds, truncated toward zero.
void Greetings::tick(float, float delta) {
  player->tick(Kvt::Time::TimeDelta(static_cast<std::int64_t>(1000000.0 * delta)));
}

// Without a camera, the matrix set by an earlier render stays in shader_data.
void Greetings::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  if (const Kvt::GL::Camera *camera = renderer.get_camera())
    shader_data.uniform("world_eye_matrix", camera->get_object_matrix());
  renderer.push_state();
  renderer.add_shader_data(shader_data);
  renderer.add_shader_data(*terrain_data);
  for (const auto &entry : texts)
    entry->instance.render(renderer, tag);
  renderer.pop_state();
}

// The entry is made here, so a malformed text throws when the action is built, not when it starts.
Greetings::Greet::Greet(Greetings &g, const std::string &t, const Kvt::GL::Animation &a)
    : greetings(g), text(t), animation(a), prepared(g.make_entry(t)) {}

Greetings::Greet::~Greet() = default;

// An animation of 4 seconds over a span of 2 beats plays at speed 2; the zero check keeps a zero
// span out of the division.
float Greetings::Greet::speed_for(const Kvt::GL::Animation &animation, float length) {
  if (length == 0)
    return 1.0f;
  return static_cast<float>(animation.get_duration().raw() / 1e6) / length;
}

// The first start moves prepared out, leaving it null, so every later start goes through add_text.
void Greetings::Greet::start(float, float length) {
  if (prepared)
    greetings.show(std::move(prepared), animation, speed_for(animation, length));
  else
    greetings.add_text(text, animation, speed_for(animation, length));
}
