#ifndef KVT_GL_RENDER_MATERIAL_H
#define KVT_GL_RENDER_MATERIAL_H

#include "datafile/loader.h"
#include "gl/platform/bindable.h"
#include "gl/platform/color.h"
#include "gl/programs/programdata.h"

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {

// The surface colours that lighting uses. Shader programs read them as the
// uniforms of get_shader_data(); the fixed-function path gets them through
// bind(), and a bound material keeps GL in step as its values change.
// Destroying the bound material binds the default one.
class Material : public BindableWithDefault<Material> {
public:
  class Loader;

  Material();
  Material(const Material &) = delete;
  Material &operator=(const Material &) = delete;

  void set_ambient(const Color &c);
  void set_diffuse(const Color &c);
  void set_specular(const Color &c);
  void set_emission(const Color &c);
  void set_shininess(float s);
  // Shader path only.
  void set_reflectivity(float r);

  const Color &get_ambient() const { return ambient; }
  const Color &get_diffuse() const { return diffuse; }
  const Color &get_specular() const { return specular; }
  const Color &get_emission() const { return emission; }
  float get_shininess() const { return shininess; }
  float get_reflectivity() const { return reflectivity; }

  // "material.ambient", "material.diffuse", "material.specular",
  // "material.emission", "material.shininess" and "reflectivity".
  const ProgramData &get_shader_data() const { return shader_data; }

  // Throws Kvt::GL::unsupported_extension without GL_KVT_legacy_features.
  // Binding the bound material again sends nothing.
  void bind() const;

  enum Parameter : unsigned { AMBIENT = 1, DIFFUSE = 2, SPECULAR = 4, EMISSION = 8, SHININESS = 0x10 };
  // Sends the parameters of the mask again while this material is bound.
  void update_parameter(unsigned mask) const;

private:
  Color ambient;
  Color diffuse;
  Color specular;
  Color emission;
  float shininess = 0.0f;
  float reflectivity = 0.0f;
  ProgramData shader_data;
};

// Reads ".mat" items: "ambient", "diffuse", "specular" and "emission" with
// four numbers, "shininess" and "reflectivity" with one. Colours are read as
// sRGB and stored linear when the collection's texture settings say so (the
// engine's resource collection with sRGB conversion on).
class Material::Loader : virtual public DataFile::Loader {
public:
  explicit Loader(Material &material);
  Loader(Material &material, DataFile::Collection &collection);

  Material &get_object() const { return material; }
  Color make_color(float r, float g, float b, float a) const;

private:
  Material &material;
  DataFile::Collection *collection;
  bool srgb;

  void init();
  void ambient(float r, float g, float b, float a);
  void diffuse(float r, float g, float b, float a);
  void specular(float r, float g, float b, float a);
  void emission(float r, float g, float b, float a);
  void shininess(float s);
  void reflectivity(float r);
};

} // namespace GL
} // namespace Kvt

#endif
