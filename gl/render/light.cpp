/*
 * Implements a fixed-function light that stores its parameters and mirrors each change to the GL
 * light of the unit LightUnit finds it bound to, if any. Positions and spot directions also feed
 * direction, from which rebuild_matrix derives an orthonormal frame stored in matrix. bind_to
 * sends the whole state to a unit and enables it. update_shader_data writes the eye-space position
 * and the colours as uniforms for shader-based lighting.
 */
#include "gl/render/light.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"
#include "gl/programs/programdata.h"
#include "gl/render/lightunit.h"

#include "core/formatter.h"

#include <cmath>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

const double DEGREES_PER_RADIAN = 57.29577951308232;
const float PI_F = 3.14159265358979323846f;
const float HALF_PI_F = 1.57079632679489661923f;

} // namespace

// A directional light from +z with a spot cutoff of pi, sent to GL as its special value of 180
// degrees.
Light::Light()
    : position(0.0f, 0.0f, 1.0f, 0.0f), spot_direction(0.0f, 0.0f, -1.0f), direction(0.0f, 0.0f, 0.0f),
      spot_cutoff(PI_F) {}

Light::~Light() {
  // A light can sit on several units, so the loop detaches and disables each until find_unit finds
  // no more.
  while (LightUnit *u = LightUnit::find_unit(this)) {
    u->set_light(nullptr);
    disable(GL_LIGHT0 + u->get_index());
  }
}

int Light::bound_unit() const {
  const LightUnit *u = LightUnit::find_unit(this);
  return u ? static_cast<int>(u->get_index()) : -1;
}

void Light::set_diffuse(const Color &c) {
  diffuse = c;
  // Only the unit find_unit reports gets the new value; an unbound light just stores it.
  int u = bound_unit();
  if (u >= 0)
    glLightfv(GL_LIGHT0 + u, GL_DIFFUSE, diffuse.data());
}

void Light::set_specular(const Color &c) {
  specular = c;
  int u = bound_unit();
  if (u >= 0)
    glLightfv(GL_LIGHT0 + u, GL_SPECULAR, specular.data());
}

void Light::set_position(float x, float y, float z, float w) {
  position = Vector4(x, y, z, w);
  int u = bound_unit();
  if (u >= 0)
    glLightfv(GL_LIGHT0 + u, GL_POSITION, position.data());
  // A directional light shines from the given vector towards the origin: (0, 0, 1, 0) gives (0, 0,
  // -1).
  if (w == 0.0f)
    direction = -normalize(Vector3(x, y, z));
  rebuild_matrix();
}

void Light::set_spot_direction(float x, float y, float z) {
  spot_direction = normalize(Vector3(x, y, z));
  // A positional light's frame follows its spot direction; a directional one keeps the direction
  // taken from its position.
  if (position[3] != 0.0f)
    direction = spot_direction;
  int u = bound_unit();
  if (u >= 0)
    glLightfv(GL_LIGHT0 + u, GL_SPOT_DIRECTION, spot_direction.data());
  rebuild_matrix();
}

void Light::set_spot_exponent(float e) {
  // The negated test rejects NaN too.
  if (!(e >= 0.0f))
    throw std::invalid_argument("Light::set_spot_exponent");
  spot_exponent = e;
  int u = bound_unit();
  if (u >= 0)
    glLightf(GL_LIGHT0 + u, GL_SPOT_EXPONENT, spot_exponent);
}

void Light::set_spot_cutoff(float degrees) {
  // 45 degrees becomes 45 / 57.2958 = 0.7854 radians; 180 maps to the float pi and passes the
  // range test.
  set_spot_cutoff_radians(static_cast<float>(degrees / DEGREES_PER_RADIAN));
}

void Light::set_spot_cutoff_radians(float radians) {
  // GL accepts spot cutoffs of 0 to 90 degrees or exactly 180, and these are the same limits in
  // radians.
  if (!((radians >= 0.0f && radians <= HALF_PI_F) || radians == PI_F))
    throw std::invalid_argument("Light::set_spot_cutoff");
  spot_cutoff = radians;
  int u = bound_unit();
  if (u >= 0)
    glLightf(GL_LIGHT0 + u, GL_SPOT_CUTOFF, static_cast<float>(spot_cutoff * DEGREES_PER_RADIAN));
}

void Light::disable_spot_cutoff() { set_spot_cutoff_radians(PI_F); }

void Light::set_attenuation(float c, float l, float q) {
  attenuation[0] = c;
  attenuation[1] = l;
  attenuation[2] = q;
  int u = bound_unit();
  if (u >= 0) {
    glLightf(GL_LIGHT0 + u, GL_CONSTANT_ATTENUATION, c);
    glLightf(GL_LIGHT0 + u, GL_LINEAR_ATTENUATION, l);
    glLightf(GL_LIGHT0 + u, GL_QUADRATIC_ATTENUATION, q);
  }
}

void Light::set_matrix(const Matrix &m) {
  matrix = m;
  // Column 3 gives the position, w included, and the negated column 2 the spot direction, so the
  // light looks along its local -z.
  position = Vector4(m(0, 3), m(1, 3), m(2, 3), m(3, 3));
  spot_direction = normalize(Vector3(-m(0, 2), -m(1, 2), -m(2, 2)));
  if (position[3] != 0.0f)
    direction = spot_direction;
  else
    direction = -normalize(Vector3(position[0], position[1], position[2]));
  int u = bound_unit();
  if (u >= 0) {
    glLightfv(GL_LIGHT0 + u, GL_POSITION, position.data());
    glLightfv(GL_LIGHT0 + u, GL_SPOT_DIRECTION, spot_direction.data());
  }
  rebuild_matrix();
}

void Light::rebuild_matrix() {
  const Vector3 &d = direction;
  Vector3 side;
  // The helper axis must not be parallel to d: y when d lies mostly along z (|z| * 20 > |x| +
  // |y|), otherwise z. For d = (0, 0, -1) this gives side (1, 0, 0) and up (0, 1, 0).
  if (std::fabs(d[2]) * 20.0f > std::fabs(d[0]) + std::fabs(d[1]))
    side = cross(d, Vector3(0.0f, 1.0f, 0.0f));
  else
    side = cross(d, Vector3(0.0f, 0.0f, 1.0f));
  side = normalize(side);
  const Vector3 up = cross(side, d);
  // Columns in order: side, up, -d and the position, so the frame's -z axis is the light
  // direction.
  const float m[16] = {side[0], side[1], side[2], 0.0f, up[0],       up[1],       up[2],       0.0f,
                       -d[0],   -d[1],   -d[2],   0.0f, position[0], position[1], position[2], position[3]};
  matrix = Matrix(m);
}

void Light::update_shader_data(ProgramData &data, const Matrix &v, unsigned index) const {
  // Index 2 gives names such as "light_sources[2].position".
  const std::string base = format("light_sources[%d]", index);
  Vector4 eye;
  for (unsigned r = 0; r < 4; ++r)
    eye[r] = v(r, 0) * position[0] + v(r, 1) * position[1] + v(r, 2) * position[2] + v(r, 3) * position[3];
  data.uniform(base + ".position", eye);
  data.uniform(base + ".diffuse", diffuse.r, diffuse.g, diffuse.b, diffuse.a);
  data.uniform(base + ".specular", specular.r, specular.g, specular.b, specular.a);
}

void Light::send_all(unsigned unit) const {
  const GLenum l = GL_LIGHT0 + unit;
  glLightfv(l, GL_DIFFUSE, diffuse.data());
  glLightfv(l, GL_SPECULAR, specular.data());
  glLightfv(l, GL_POSITION, position.data());
  glLightfv(l, GL_SPOT_DIRECTION, spot_direction.data());
  glLightf(l, GL_SPOT_EXPONENT, spot_exponent);
  glLightf(l, GL_SPOT_CUTOFF, static_cast<float>(spot_cutoff * DEGREES_PER_RADIAN));
  glLightf(l, GL_CONSTANT_ATTENUATION, attenuation[0]);
  glLightf(l, GL_LINEAR_ATTENUATION, attenuation[1]);
  glLightf(l, GL_QUADRATIC_ATTENUATION, attenuation[2]);
}

void Light::bind_to(unsigned unit) const {
  // The static is built on the first call only, so the legacy-features requirement is checked
  // once.
  static Require legacy(KVT_legacy_features);
  LightUnit &u = LightUnit::get_unit(unit);
  // When set_light returns false, nothing is enabled or sent.
  if (!u.set_light(this))
    return;
  enable(GL_LIGHT0 + unit);
  send_all(unit);
}

void Light::unbind_from(unsigned unit) {
  if (LightUnit::get_unit(unit).set_light(nullptr))
    disable(GL_LIGHT0 + unit);
}

const Light *Light::current(unsigned unit) {
  // Out-of-range units give null instead of reaching get_unit.
  if (unit >= LightUnit::get_n_units())
    return nullptr;
  return LightUnit::get_unit(unit).get_light();
}

Light::Loader::Loader(Light &light) : DataFile::ObjectLoader<Light>(light) {
  add("diffuse", &Loader::diffuse);
  add("specular", &Loader::specular);
  add("position", &Loader::position);
  add("spot_direction", &Loader::spot_direction);
  add("spot_exponent", &Loader::spot_exponent);
  add("spot_cutoff", &Loader::spot_cutoff);
  add("attenuation", &Loader::attenuation);
}

// Loaded colours are opaque, and spot_cutoff is read in degrees.
void Light::Loader::diffuse(float r, float g, float b) { get_object().set_diffuse(Color(r, g, b, 1.0f)); }
void Light::Loader::specular(float r, float g, float b) { get_object().set_specular(Color(r, g, b, 1.0f)); }
void Light::Loader::position(float x, float y, float z, float w) { get_object().set_position(x, y, z, w); }
void Light::Loader::spot_direction(float x, float y, float z) { get_object().set_spot_direction(x, y, z); }
void Light::Loader::spot_exponent(float e) { get_object().set_spot_exponent(e); }
void Light::Loader::spot_cutoff(float degrees) { get_object().set_spot_cutoff(degrees); }
void Light::Loader::attenuation(float c, float l, float q) { get_object().set_attenuation(c, l, q); }

} // namespace GL
} // namespace Kvt
