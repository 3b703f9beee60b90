#include "gl/objects/vertexarraybuilder.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Kvt {
namespace GL {

namespace {

// A colour channel as a normalised byte: times 255, truncated toward zero to
// a 16-bit integer, its low 8 bits. Values beyond the 16-bit range are held
// at its ends rather than converted out of range.
std::uint32_t channel_byte(float value) {
  double v = value * 255.0;
  if (std::isnan(v))
    v = 0;
  else if (v < -32768.0)
    v = -32768.0;
  else if (v > 32767.0)
    v = 32767.0;
  return static_cast<std::uint32_t>(static_cast<std::int16_t>(v)) & 0xFF;
}

// Sizes are 1 to 4; a fixed copy per size beats a counted loop here.
inline float *put(float *out, const float *values, unsigned n) {
  switch (n) {
  case 4: std::memcpy(out, values, 16); break;
  case 3: std::memcpy(out, values, 12); break;
  case 2: std::memcpy(out, values, 8); break;
  default: *out = *values; break;
  }
  return out + n;
}

} // namespace

VertexArrayBuilder::VertexArrayBuilder(VertexArray &a) : array(a) {}

VertexArrayBuilder::VertexArrayBuilder(VertexArray &a, const VertexBuilder &v) : array(a), values(&v) {}

// The steps point into the other builder; this one plans afresh, from the
// values the other one reads.
VertexArrayBuilder::VertexArrayBuilder(const VertexArrayBuilder &other)
    : VertexBuilder(other), array(other.array), values(other.values == &other ? this : other.values) {}

void VertexArrayBuilder::plan() {
  planned_format = array.get_format();
  planned = true;
  has_ubyte_color = false;
  step_count = 0;
  wide_steps = 0;
  const unsigned stride = planned_format.stride();
  unsigned offset = 0;
  for (unsigned char code : planned_format) {
    const VertexComponent comp = static_cast<VertexComponent>(code);
    const unsigned semantic = get_component_semantic(comp);
    Step &step = steps[step_count++];
    step.size = get_component_size(comp);
    if (offset + 4 <= stride && wide_steps + 1 == step_count)
      wide_steps = step_count;
    offset += step.size;
    if (comp == COLOR4_UBYTE) {
      has_ubyte_color = true;
      step.source = nullptr;
    } else if (comp == NORMAL3)
      step.source = values->cur_normal.data();
    else if (semantic == 3)
      step.source = values->cur_color.data();
    else if (semantic == 0)
      step.source = cur_position.data();
    else if (semantic >= 8 && semantic < 12)
      step.source = values->cur_texcoords[semantic - 8].data();
    else
      step.source = values->cur_attributes[get_component_attribute(comp)].data();
  }
}

void VertexArrayBuilder::emit_vertex(const Vector4 &position) {
  static_assert(sizeof(VertexFormat) == 16, "a format is compared as 16 bytes");
  if (!planned || std::memcmp(&planned_format, &array.get_format(), sizeof(VertexFormat)) != 0)
    plan();
  cur_position = position;
  float *out = array.extend();
  if (has_ubyte_color) {
    const Vector4 &color = values->cur_color;
    const std::uint32_t word = channel_byte(color[0]) | channel_byte(color[1]) << 8 |
                               channel_byte(color[2]) << 16 | channel_byte(color[3]) << 24;
    for (unsigned i = 0; i < step_count; ++i) {
      if (steps[i].source)
        out = put(out, steps[i].source, steps[i].size);
      else {
        std::memcpy(out, &word, 4);
        ++out;
      }
    }
    return;
  }
  // A whole 16-byte copy is cheapest; what it writes past the component's
  // end belongs to later components, which are written after it.
  // The loops stay loops: immediate drawing runs the driver between
  // primitives, and unrolled copies for every possible format only push
  // more of this code out of the instruction cache (measured slower).
  unsigned i = 0;
#pragma GCC unroll 1
  for (; i < wide_steps; ++i) {
    std::memcpy(out, steps[i].source, 16);
    out += steps[i].size;
  }
#pragma GCC unroll 1
  for (; i < step_count; ++i)
    out = put(out, steps[i].source, steps[i].size);
}

VertexArray::Loader::Loader(VertexArray &a) : VertexArrayBuilder(a) {
  add("vertex2", &Loader::vertex2);
  add("vertex3", &Loader::vertex3);
  add("vertex4", &Loader::vertex4);
  add("normal3", &Loader::normal3);
  add("texcoord1", &Loader::texcoord1);
  add("texcoord2", &Loader::texcoord2);
  add("texcoord3", &Loader::texcoord3);
  add("texcoord4", &Loader::texcoord4);
  add("multitexcoord1", &Loader::multitexcoord1);
  add("multitexcoord2", &Loader::multitexcoord2);
  add("multitexcoord3", &Loader::multitexcoord3);
  add("multitexcoord4", &Loader::multitexcoord4);
  add("color3", &Loader::color3);
  add("color4", &Loader::color4);
  add("attrib1", &Loader::attrib1);
  add("attrib2", &Loader::attrib2);
  add("attrib3", &Loader::attrib3);
  add("attrib4", &Loader::attrib4);
  add("tangent3", &Loader::tangent3);
  add("binormal3", &Loader::binormal3);
}

} // namespace GL
} // namespace Kvt
