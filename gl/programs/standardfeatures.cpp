/*
 * Gives the standard shader's switches their legacy default, turns them into a short letter code,
 * and ties the keywords of a data block to the fields. Legacy is fixed at construction, from the
 * context or by the caller.
 */
#include "gl/programs/standardfeatures.h"

#include "gl/platform/version.h"

namespace Kvt {
namespace GL {

// Reads the GLSL version, so a context has to be current; a version below 1.30 counts as legacy.
ProgramBuilder::StandardFeatures::StandardFeatures() : legacy(get_glsl_version() < Version(1, 30)) {}

ProgramBuilder::StandardFeatures::StandardFeatures(bool legacy_) : legacy(legacy_) {}

std::string ProgramBuilder::StandardFeatures::create_flags() const {
  std::string letters;
  if (texture)
    letters += 't';
  if (material)
    letters += 'm';
  // The letters y, p and n are added only inside lighting: texture with specular but no lighting
  // gives "t", while lighting, specular and fog give "lpf".
  if (lighting) {
    letters += 'l';
    if (skylight)
      letters += 'y';
    if (specular)
      letters += 'p';
    if (normal_map)
      letters += 'n';
  }
  if (fog)
    letters += 'f';
  if (shadow)
    letters += 's';
  if (reflection)
    letters += 'e';
  if (clipping)
    letters += 'c';
  if (legacy)
    letters += 'g';
  return letters;
}

ProgramBuilder::StandardFeatures::Loader::Loader(StandardFeatures &features)
    : ObjectLoader<StandardFeatures>(features) {
  add("texture", &StandardFeatures::texture);
  add("material", &StandardFeatures::material);
  add("lighting", &StandardFeatures::lighting);
  add("max_lights", &StandardFeatures::max_lights);
  add("skylight", &StandardFeatures::skylight);
  add("fog", &StandardFeatures::fog);
  add("specular", &StandardFeatures::specular);
  add("normal_map", &StandardFeatures::normal_map);
  // An alias: both keywords set normal_map. Legacy gets no keyword here.
  add("normalmap", &StandardFeatures::normal_map);
  add("shadow", &StandardFeatures::shadow);
  add("reflection", &StandardFeatures::reflection);
  add("clipping", &StandardFeatures::clipping);
  add("max_clip_planes", &StandardFeatures::max_clip_planes);
  add("geometry", &StandardFeatures::geometry);
  add("custom", &StandardFeatures::custom);
}

} // namespace GL
} // namespace Kvt
