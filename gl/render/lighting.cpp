/*
 * Keeps a lighting environment and delivers it two ways: as eye-space uniforms for shader
 * programs, or through the fixed-function light units. A static pointer records the one lighting
 * bound to GL. Attaching or detaching a light changes the units at once only while its lighting is
 * the bound one; otherwise the change waits for bind(). bind() sends the ambient colour, binds
 * each numbered light to the unit of the same number, clears units the previous lighting used
 * beyond this one's range, and switches fog. The loader builds owned lights from "light" blocks.
 */
#include "gl/render/lighting.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"
#include "gl/platform/matrix.h"
#include "gl/programs/programdata.h"
#include "gl/render/light.h"
#include "gl/render/lightunit.h"

#include "core/formatter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace Kvt {
namespace GL {

const Lighting *Lighting::bound = nullptr;
// Shared by every lighting so that a lighting with fewer lights can blank the higher numbers
// another one left in the same ProgramData.
unsigned Lighting::highest_written = 0;

Lighting::Lighting()
    : ambient(0.2f, 0.2f, 0.2f, 1.0f), sky_color(1.0f, 1.0f, 1.0f, 1.0f), zenith_direction(0.0f, 0.0f, 1.0f),
      fog_color(0.0f, 0.0f, 0.0f, 0.0f) {}

Lighting::~Lighting() {
  if (bound == this)
    unbind();
  // Only lights created by the loader are deleted here; lights attached by reference still belong
  // to their callers.
  for (Light *l : owned_lights)
    delete l;
}

void Lighting::set_fog_density(float d) {
  // NaN fails every comparison, so it is refused by asking for what is valid.
  if (!(d >= 0.0f) || !std::isfinite(d))
    throw std::invalid_argument("Lighting::set_fog_density");
  fog_density = d;
}

void Lighting::set_fog_half_distance(float d) {
  // At 0 the density would be infinite; a negative distance makes the fog
  // thin out with distance.
  if (!(d > 0.0f) || !std::isfinite(d))
    throw std::invalid_argument("Lighting::set_fog_density");
  // This works out to ln 2 / d. For d = 10: 0.5^0.1 ≈ 0.933, and -ln of that ≈ 0.0693. Under
  // GL_EXP fog, exp(-0.0693 × 10) = 0.5, so half of the scene is hidden at that distance.
  const double density = -std::log(std::pow(0.5, 1.0 / d));
  set_fog_density(static_cast<float>(density));
}

void Lighting::attach(unsigned index, const Light &light) {
  // Number gaps are filled with null entries. For example, attaching at 3 to an empty lighting
  // gives four entries, of which 0 to 2 stay empty.
  if (lights.size() <= index)
    lights.resize(index + 1, nullptr);
  lights[index] = &light;
  if (bound == this)
    light.bind_to(index);
}

void Lighting::detach(unsigned index) {
  if (index >= lights.size())
    return;
  lights[index] = nullptr;
  if (bound == this)
    Light::unbind_from(index);
}

const Light *Lighting::get_attached_light(unsigned index) const {
  return index < lights.size() ? lights[index] : nullptr;
}

void Lighting::update_shader_data(ProgramData &data, const Matrix &v) const {
  // Only the upper-left 3×3 of the view matrix is applied, so the zenith turns with the view but
  // is not moved by its translation; an identity view leaves (0, 0, 1) unchanged.
  Vector3 zenith;
  for (unsigned r = 0; r < 3; ++r)
    zenith[r] = v(r, 0) * zenith_direction[0] + v(r, 1) * zenith_direction[1] + v(r, 2) * zenith_direction[2];
  data.uniform("ambient_color", ambient.r, ambient.g, ambient.b, ambient.a);
  data.uniform("sky_color", sky_color.r, sky_color.g, sky_color.b, sky_color.a);
  data.uniform("eye_zenith_dir", zenith);
  data.uniform("horizon_limit", horizon_angle);
  data.uniform("fog_color", fog_color.r, fog_color.g, fog_color.b, fog_color.a);
  data.uniform("fog_density", fog_density);
  data.uniform("eye_sky_dir", zenith);
  const unsigned n = static_cast<unsigned>(lights.size());
  for (unsigned i = 0; i < n; ++i)
    if (lights[i])
      lights[i]->update_shader_data(data, v, i);
  // Example: after a lighting writes three entries, highest_written is 2. A later lighting with
  // one light writes number 0 and then blanks numbers 1 and 2.
  if (n > 0 && n - 1 > highest_written)
    highest_written = n - 1;
  // The data may hold the lights of a lighting written before under numbers
  // this one leaves empty; they would go on shining in this one's passes.
  for (unsigned i = 0; i <= highest_written; ++i) {
    if (i < n && lights[i])
      continue;
    const std::string base = format("light_sources[%d]", i);
    // Only uniforms the data already holds are zeroed, so numbers it never received are not added.
    if (data.has_uniform(base + ".diffuse"))
      data.uniform(base + ".diffuse", 0.0f, 0.0f, 0.0f, 0.0f);
    if (data.has_uniform(base + ".specular"))
      data.uniform(base + ".specular", 0.0f, 0.0f, 0.0f, 0.0f);
  }
}

void Lighting::bind() const {
  static Require legacy(KVT_legacy_features);
  // The check runs before any state changes, so a throw leaves the previous lighting bound.
  if (lights.size() > LightUnit::get_n_units())
    throw invalid_operation("Lighting::bind");
  if (bound == this)
    return;
  const Lighting *previous = bound;
  bound = this;
  enable(GL_LIGHTING);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient.data());
  const unsigned n = static_cast<unsigned>(lights.size());
  for (unsigned i = 0; i < n; ++i) {
    if (lights[i])
      lights[i]->bind_to(i);
    else
      Light::unbind_from(i);
  }
  // Units at numbers past this lighting's entries, which the previous lighting used, would
  // otherwise keep its lights.
  if (previous)
    for (unsigned i = n; i < previous->lights.size(); ++i)
      Light::unbind_from(i);
  if (fog_density != 0.0f) {
    enable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, fog_density);
    glFogfv(GL_FOG_COLOR, fog_color.data());
  } else if (previous && previous->fog_density != 0.0f) {
    // Else the fog of the lighting before would stay on in this one.
    disable(GL_FOG);
  }
}

void Lighting::unbind() {
  const Lighting *l = bound;
  if (!l)
    return;
  // Cleared first, so current() reports nothing even while the units are being released.
  bound = nullptr;
  for (unsigned i = 0; i < l->lights.size(); ++i)
    if (l->lights[i])
      Light::unbind_from(i);
  disable(GL_LIGHTING);
  if (l->fog_density != 0.0f)
    disable(GL_FOG);
}

Lighting::Loader::Loader(Lighting &lighting) : DataFile::ObjectLoader<Lighting>(lighting) {
  add("ambient", &Loader::ambient);
  add("sky_color", &Loader::sky_color);
  add("zenith_direction", &Loader::zenith_direction);
  add("horizon_angle", &Loader::horizon_angle);
  add("fog_color", &Loader::fog_color);
  add("fog_density", &Loader::fog_density);
  add("fog_half_distance", &Loader::fog_half_distance);
  add("light", &Loader::light);
}

void Lighting::Loader::ambient(float r, float g, float b) { get_object().set_ambient(Color(r, g, b, 1.0f)); }
void Lighting::Loader::sky_color(float r, float g, float b) { get_object().set_sky_color(Color(r, g, b, 1.0f)); }
void Lighting::Loader::zenith_direction(float x, float y, float z) { get_object().set_zenith_direction(x, y, z); }
void Lighting::Loader::horizon_angle(float degrees) {
  get_object().set_horizon_angle(static_cast<float>(degrees / 57.29577951308232));
}
void Lighting::Loader::fog_color(float r, float g, float b) { get_object().set_fog_color(Color(r, g, b, 1.0f)); }
void Lighting::Loader::fog_density(float d) { get_object().set_fog_density(d); }
void Lighting::Loader::fog_half_distance(float d) { get_object().set_fog_half_distance(d); }

void Lighting::Loader::light(unsigned n) {
  // The number sizes the light vector; a huge one from a file would make a
  // huge allocation.
  if (n > MAX_LIGHT_NUMBER)
    throw std::out_of_range(format("light number %d above %d", n, MAX_LIGHT_NUMBER));
  // The unique_ptr frees the light if the block fails to load. It is handed to owned_lights before
  // release, so the destructor deletes it even if attach throws while resizing.
  std::unique_ptr<Light> l(new Light);
  Light::Loader loader(*l);
  load_sub(loader);
  Lighting &lighting = get_object();
  lighting.owned_lights.push_back(l.get());
  Light *light = l.release();
  lighting.attach(n, *light);
}

} // namespace GL
} // namespace Kvt
