#ifndef KVT_TESTS_GL_PROGRAMS_STANDARDSETS_H
#define KVT_TESTS_GL_PROGRAMS_STANDARDSETS_H

// The feature sets whose standard shaders are pinned as golden texts in
// reference/, each made for GLSL 1.30 with uniform blocks and for legacy
// GLSL.

#include "gl/programs/standardfeatures.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KvtTest {

struct StandardSet {
  const char *name;
  const char *letters;
  unsigned lights;
  unsigned planes;
};

// Letters as in the feature string (without the legacy g); lights and
// planes as max_lights and max_clip_planes.
inline const std::vector<StandardSet> &standard_sets() {
  static const std::vector<StandardSet> sets = {
      {"none", "", 1, 1},         {"t", "t", 1, 1},         {"tm", "tm", 1, 1},
      {"tml", "tml", 1, 1},       {"tmlp", "tmlp", 1, 1},   {"tmlpy", "tmlpy", 1, 1},
      {"tmlf", "tmlf", 1, 1},     {"tmln", "tmln", 1, 1},   {"me", "me", 1, 1},
      {"s", "s", 1, 1},           {"c2", "c", 1, 2},        {"tmlp3", "tmlp", 3, 1},
      {"tmlpyfc", "tmlpyfc", 2, 2}, {"tmlpnse", "tmlpnse", 2, 1}};
  return sets;
}

inline Kvt::GL::ProgramBuilder::StandardFeatures make_features(const std::string &letters, bool legacy,
                                                               unsigned lights = 1, unsigned planes = 1) {
  Kvt::GL::ProgramBuilder::StandardFeatures f(legacy);
  for (char c : letters) {
    switch (c) {
    case 't': f.texture = true; break;
    case 'm': f.material = true; break;
    case 'l': f.lighting = true; break;
    case 'y': f.skylight = true; break;
    case 'p': f.specular = true; break;
    case 'n': f.normal_map = true; break;
    case 'f': f.fog = true; break;
    case 's': f.shadow = true; break;
    case 'e': f.reflection = true; break;
    case 'c': f.clipping = true; break;
    default: break;
    }
  }
  f.max_lights = lights;
  f.max_clip_planes = planes;
  return f;
}

inline std::string reference_path(const StandardSet &set, bool legacy) {
  return std::string(KVT_TEST_SOURCE_DIR) + "/reference/" + set.name + (legacy ? ".110.glsl" : ".130.glsl");
}

// One file per set and dialect: the vertex stage, a marker line, the
// fragment stage.
const char stage_marker[] = "\n//// fragment\n";

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace KvtTest

#endif
