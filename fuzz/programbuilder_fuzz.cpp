// Feeds random feature sets and custom variable texts to the standard-shader
// builder and writes both stages (no GL). The first four bytes choose the
// switches, the light and clip-plane counts and whether values are inlined
// and uniform blocks used; the rest is the custom text. The only failures
// allowed are a refused definition and a struct uniform without its type;
// anything else, a crash or a hang is a fault.
#include "gl/platform/except.h"
#include "gl/programs/programbuilder.h"
#include "gl/programs/standardfeatures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  unsigned bits = data[0] | (data[1] << 8);
  Kvt::GL::ProgramBuilder::StandardFeatures f((bits & 0x2000) != 0);
  f.texture = bits & 1;
  f.material = bits & 2;
  f.lighting = bits & 4;
  f.skylight = bits & 8;
  f.fog = bits & 0x10;
  f.specular = bits & 0x20;
  f.normal_map = bits & 0x40;
  f.shadow = bits & 0x80;
  f.reflection = bits & 0x100;
  f.clipping = bits & 0x200;
  f.geometry = bits & 0x400;
  f.max_lights = data[2] & 7;
  f.max_clip_planes = (data[2] >> 3) & 7;
  f.custom.assign(reinterpret_cast<const char *>(data + 4), size - 4);
  try {
    Kvt::GL::ProgramBuilder builder(f);
    builder.set_optimized_variables((data[3] & 1) == 0);
    builder.set_uniform_blocks((data[3] & 2) != 0);
    auto sources = builder.create_sources();
    if (sources.first.empty() || sources.second.empty() || sources.first.back() != '}' ||
        sources.second.back() != '}')
      std::abort();
  } catch (const Kvt::GL::invalid_variable_definition &) {
  } catch (const std::logic_error &e) {
    if (std::strcmp(e.what(), "no type") != 0)
      std::abort();
  }
  return 0;
}
