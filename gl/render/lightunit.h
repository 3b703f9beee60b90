#ifndef KVT_GL_RENDER_LIGHTUNIT_H
#define KVT_GL_RENDER_LIGHTUNIT_H

namespace Kvt {
namespace GL {

class Light;

// Which light each fixed-function light unit holds.
class LightUnit {
public:
  // GL_MAX_LIGHTS with GL_KVT_legacy_features, else 0; asked once.
  static unsigned get_n_units();
  // std::out_of_range "LightUnit::get_unit" at or past the unit count.
  static LightUnit &get_unit(unsigned index);
  // The first unit holding the light, or null.
  static LightUnit *find_unit(const Light *light);

  unsigned get_index() const { return index; }
  const Light *get_light() const { return light; }
  // Whether the light differs from the one held before.
  bool set_light(const Light *l);

private:
  unsigned index = 0;
  const Light *light = nullptr;
};

} // namespace GL
} // namespace Kvt

#endif
