#ifndef KVT_GL_RENDER_LIGHTING_H
#define KVT_GL_RENDER_LIGHTING_H

#include "core/linal/vector.h"
#include "datafile/objectloader.h"
#include "gl/platform/color.h"

#include <vector>

namespace Kvt {
namespace GL {

class Light;
class Matrix;
class ProgramData;

// A lighting environment: ambient colour, a sky model, exponential fog and
// numbered lights. Shaders get it as eye-space uniforms through
// update_shader_data; the fixed-function path through bind. Attached lights
// are not owned, lights read from an item file are.
class Lighting {
public:
  class Loader;
  using Vector3 = LinAl::Vector<float, 3>;

  // The highest light number an item file may use.
  static constexpr unsigned MAX_LIGHT_NUMBER = 1023;

  Lighting();
  Lighting(const Lighting &) = delete;
  Lighting &operator=(const Lighting &) = delete;
  // Unbinds first when bound.
  ~Lighting();

  void set_ambient(const Color &c) { ambient = c; }
  void set_sky_color(const Color &c) { sky_color = c; }
  void set_zenith_direction(float x, float y, float z) { zenith_direction = Vector3(x, y, z); }
  void set_zenith_direction(const Vector3 &d) { zenith_direction = d; }
  // Radians.
  void set_horizon_angle(float a) { horizon_angle = a; }
  void set_fog_color(const Color &c) { fog_color = c; }
  // 0 is no fog. A negative or non-finite density throws
  // std::invalid_argument "Lighting::set_fog_density".
  void set_fog_density(float d);
  // The distance at which the fog hides half of what lies behind; it must be
  // positive and finite, else std::invalid_argument
  // "Lighting::set_fog_density".
  void set_fog_half_distance(float d);

  const Color &get_ambient() const { return ambient; }
  const Color &get_sky_color() const { return sky_color; }
  const Vector3 &get_zenith_direction() const { return zenith_direction; }
  float get_horizon_angle() const { return horizon_angle; }
  const Color &get_fog_color() const { return fog_color; }
  float get_fog_density() const { return fog_density; }

  // Replaces the light at the number; bound at once while this lighting is.
  void attach(unsigned index, const Light &light);
  // A number past the end does nothing.
  void detach(unsigned index);
  // Null past the end and for an empty entry.
  const Light *get_attached_light(unsigned index) const;
  unsigned get_n_entries() const { return static_cast<unsigned>(lights.size()); }

  // Writes the environment and every light as uniforms in eye space by the
  // view matrix. Lights that earlier lightings wrote into the same data
  // under numbers this one leaves empty go dark.
  void update_shader_data(ProgramData &data, const Matrix &view_matrix) const;

  // Throws Kvt::GL::unsupported_extension without GL_KVT_legacy_features and
  // Kvt::GL::invalid_operation "Lighting::bind" with more entries than
  // light units. Binding the bound lighting again sends nothing.
  void bind() const;
  static void unbind();
  static const Lighting *current() { return bound; }

private:
  Color ambient;
  Color sky_color;
  Vector3 zenith_direction;
  float horizon_angle = 0.0f;
  Color fog_color;
  float fog_density = 0.0f;
  std::vector<const Light *> lights;
  std::vector<Light *> owned_lights;

  static const Lighting *bound;
  // The highest light number any lighting has written into shader data.
  static unsigned highest_written;
};

// Reads ".lightn" items and lighting blocks: "ambient", "sky_color" and
// "fog_color" r g b; "zenith_direction" x y z; "horizon_angle" degrees;
// "fog_density" d; "fog_half_distance" d; "light" n { ... }.
class Lighting::Loader : public DataFile::ObjectLoader<Lighting> {
public:
  explicit Loader(Lighting &lighting);

private:
  void ambient(float r, float g, float b);
  void sky_color(float r, float g, float b);
  void zenith_direction(float x, float y, float z);
  void horizon_angle(float degrees);
  void fog_color(float r, float g, float b);
  void fog_density(float d);
  void fog_half_distance(float d);
  void light(unsigned n);
};

} // namespace GL
} // namespace Kvt

#endif
