#ifndef KVT_GL_RENDER_LIGHT_H
#define KVT_GL_RENDER_LIGHT_H

#include "core/linal/vector.h"
#include "datafile/objectloader.h"
#include "gl/platform/color.h"
#include "gl/render/placeable.h"

namespace Kvt {
namespace GL {

class ProgramData;

// A light source: a direction (position w 0) or a position, colours, a spot
// cone and attenuation. Its placement matrix looks along the light's
// direction with the position in its fourth column. While bound to a
// fixed-function unit, every change is sent to the first unit holding it.
class Light : public Placeable {
public:
  class Loader;
  using Vector3 = LinAl::Vector<float, 3>;
  using Vector4 = LinAl::Vector<float, 4>;

  Light();
  Light(const Light &) = delete;
  Light &operator=(const Light &) = delete;
  // Releases every unit holding the light.
  ~Light() override;

  void set_diffuse(const Color &c);
  void set_specular(const Color &c);
  void set_position(float x, float y, float z, float w);
  void set_position(const Vector4 &p) { set_position(p[0], p[1], p[2], p[3]); }
  // Normalised on store.
  void set_spot_direction(float x, float y, float z);
  void set_spot_direction(const Vector3 &d) { set_spot_direction(d[0], d[1], d[2]); }
  // std::invalid_argument "Light::set_spot_exponent" when negative.
  void set_spot_exponent(float e);
  // From 0 to 90 degrees, or 180 for no cone; else std::invalid_argument
  // "Light::set_spot_cutoff".
  void set_spot_cutoff(float degrees);
  void set_spot_cutoff_radians(float radians);
  void disable_spot_cutoff();
  void set_attenuation(float constant, float linear, float quadratic);

  const Color &get_diffuse() const { return diffuse; }
  const Color &get_specular() const { return specular; }
  const Vector4 &get_position() const { return position; }
  const Vector3 &get_spot_direction() const { return spot_direction; }
  float get_spot_exponent() const { return spot_exponent; }
  // Radians.
  float get_spot_cutoff() const { return spot_cutoff; }
  const float *get_attenuation() const { return attenuation; }

  // Position and spot direction from the matrix: its fourth column and its
  // negated third.
  void set_matrix(const Matrix &m) override;

  // "light_sources[index].position" (in eye space by view_matrix),
  // ".diffuse" and ".specular".
  void update_shader_data(ProgramData &data, const Matrix &view_matrix, unsigned index) const;

  // Throw Kvt::GL::unsupported_extension without GL_KVT_legacy_features and
  // std::out_of_range "LightUnit::get_unit" past the units.
  void bind_to(unsigned unit) const;
  static void unbind_from(unsigned unit);
  static const Light *current(unsigned unit);

private:
  Color diffuse;
  Color specular;
  Vector4 position;
  Vector3 spot_direction;
  Vector3 direction;
  float spot_exponent = 0.0f;
  float spot_cutoff;
  float attenuation[3] = {1.0f, 0.0f, 0.0f};

  void rebuild_matrix();
  // The GL unit number of the first unit holding this light, or -1.
  int bound_unit() const;
  void send_all(unsigned unit) const;
};

// Reads a light block: "diffuse" and "specular" r g b, "position" x y z w,
// "spot_direction" x y z, "spot_exponent" e, "spot_cutoff" degrees,
// "attenuation" constant linear quadratic.
class Light::Loader : public DataFile::ObjectLoader<Light> {
public:
  explicit Loader(Light &light);

private:
  void diffuse(float r, float g, float b);
  void specular(float r, float g, float b);
  void position(float x, float y, float z, float w);
  void spot_direction(float x, float y, float z);
  void spot_exponent(float e);
  void spot_cutoff(float degrees);
  void attenuation(float c, float l, float q);
};

} // namespace GL
} // namespace Kvt

#endif
