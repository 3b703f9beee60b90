#ifndef KVT_GL_PROGRAMS_STANDARDFEATURES_H
#define KVT_GL_PROGRAMS_STANDARDFEATURES_H

#include "datafile/objectloader.h"
#include "gl/programs/programbuilder.h"

#include <string>

namespace Kvt {
namespace GL {

// The switches of a standard shader. Skylight, specular and normal maps
// only count with lighting.
struct ProgramBuilder::StandardFeatures {
  class Loader;

  bool texture = false;
  bool material = false;
  bool lighting = false;
  unsigned max_lights = 1;
  bool skylight = false;
  bool fog = false;
  bool specular = false;
  bool normal_map = false;
  bool shadow = false;
  bool reflection = false;
  bool clipping = false;
  unsigned max_clip_planes = 1;
  bool geometry = false;
  // GLSL below 1.30: the built-in variables of old GLSL may stand for
  // uniforms and attributes.
  bool legacy = false;
  // Extra variable definitions: "scope type name = expression;" or
  // "function type name (parameters);".
  std::string custom;

  // Legacy from the current context's GLSL version.
  StandardFeatures();
  // For making texts without a context.
  explicit StandardFeatures(bool legacy_);

  // The feature letters in the order t m l y p n f s e c g.
  std::string create_flags() const;
};

// The keywords of a "standard" block: one per field, and "normalmap" for
// normal_map.
class ProgramBuilder::StandardFeatures::Loader : public DataFile::ObjectLoader<StandardFeatures> {
public:
  explicit Loader(StandardFeatures &features);
};

} // namespace GL
} // namespace Kvt

#endif
