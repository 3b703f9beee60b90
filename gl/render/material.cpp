/*
 * Stores surface colours and keeps two copies of them in step. Each setter stores the value,
 * writes the matching uniform into the material's ProgramData, and, through update_parameter,
 * sends it to GL when this material is the bound one. bind() sends all five fixed-function
 * parameters, but only when the material was not already current. The loader can convert sRGB
 * colours read from a file to linear values before they are stored.
 */
#include "gl/render/material.h"

#include "gl/objects/texturesettings.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <cmath>

namespace Kvt {
namespace GL {

// Members start at 1 and are then set through the setters, so the shader data holds every uniform
// from the start.
Material::Material() : ambient(1, 1, 1, 1), diffuse(1, 1, 1, 1), specular(1, 1, 1, 1), emission(1, 1, 1, 1) {
  set_ambient(Color(0.2f, 0.2f, 0.2f, 1.0f));
  set_diffuse(Color(0.8f, 0.8f, 0.8f, 1.0f));
  set_specular(Color(0.0f, 0.0f, 0.0f, 1.0f));
  set_emission(Color(0.0f, 0.0f, 0.0f, 1.0f));
  set_shininess(0.0f);
  set_reflectivity(0.0f);
}

void Material::set_ambient(const Color &c) {
  ambient = c;
  shader_data.uniform("material.ambient", c.r, c.g, c.b, c.a);
  update_parameter(AMBIENT);
}

void Material::set_diffuse(const Color &c) {
  diffuse = c;
  shader_data.uniform("material.diffuse", c.r, c.g, c.b, c.a);
  update_parameter(DIFFUSE);
}

void Material::set_specular(const Color &c) {
  specular = c;
  shader_data.uniform("material.specular", c.r, c.g, c.b, c.a);
  update_parameter(SPECULAR);
}

void Material::set_emission(const Color &c) {
  emission = c;
  shader_data.uniform("material.emission", c.r, c.g, c.b, c.a);
  update_parameter(EMISSION);
}

void Material::set_shininess(float s) {
  shininess = s;
  shader_data.uniform("material.shininess", s);
  update_parameter(SHININESS);
}

void Material::set_reflectivity(float r) {
  reflectivity = r;
  // There is no fixed-function counterpart, so nothing is sent to GL.
  shader_data.uniform("reflectivity", r);
}

void Material::bind() const {
  static Require legacy(KVT_legacy_features);
  // A false result means the material was already current, so its values are already in GL.
  if (!set_current(this))
    return;
  update_parameter(AMBIENT | DIFFUSE | SPECULAR | EMISSION | SHININESS);
}

// Example: a mask of AMBIENT | SHININESS (0x11) sends those two values and nothing else.
void Material::update_parameter(unsigned mask) const {
  // Only the bound material's values are in GL; the rest wait for bind().
  if (Bindable<Material>::current() != this)
    return;
  if (mask & AMBIENT)
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient.data());
  if (mask & DIFFUSE)
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse.data());
  if (mask & SPECULAR)
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular.data());
  if (mask & EMISSION)
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission.data());
  if (mask & SHININESS)
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

Material::Loader::Loader(Material &m) : material(m), collection(nullptr), srgb(false) { init(); }

Material::Loader::Loader(Material &m, DataFile::Collection &c) : material(m), collection(&c), srgb(false) {
  srgb = TextureSettings::srgb_conversion_of(collection);
  init();
}

void Material::Loader::init() {
  add("ambient", &Loader::ambient);
  add("diffuse", &Loader::diffuse);
  add("specular", &Loader::specular);
  add("emission", &Loader::emission);
  add("shininess", &Loader::shininess);
  add("reflectivity", &Loader::reflectivity);
}

static float srgb_to_linear(float c) {
  const double v = c;
  return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

Color Material::Loader::make_color(float r, float g, float b, float a) const {
  if (!srgb)
    return Color(r, g, b, a);
  // Alpha is stored as given; only the colour channels are converted.
  return Color(srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a);
}

void Material::Loader::ambient(float r, float g, float b, float a) { material.set_ambient(make_color(r, g, b, a)); }
void Material::Loader::diffuse(float r, float g, float b, float a) { material.set_diffuse(make_color(r, g, b, a)); }
void Material::Loader::specular(float r, float g, float b, float a) { material.set_specular(make_color(r, g, b, a)); }
void Material::Loader::emission(float r, float g, float b, float a) { material.set_emission(make_color(r, g, b, a)); }
void Material::Loader::shininess(float s) { material.set_shininess(s); }
void Material::Loader::reflectivity(float r) { material.set_reflectivity(r); }

} // namespace GL
} // namespace Kvt
