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

inline float *put(float *out, const float *values, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    out[i] = values[i];
  return out + n;
}

} // namespace

VertexArrayBuilder::VertexArrayBuilder(VertexArray &a) : array(a) {}

void VertexArrayBuilder::emit_vertex(const Vector4 &position) {
  float *out = array.append();
  for (unsigned char code : array.get_format()) {
    const VertexComponent comp = static_cast<VertexComponent>(code);
    const unsigned size = get_component_size(comp);
    const unsigned semantic = get_component_semantic(comp);
    if (comp == COLOR4_UBYTE) {
      const std::uint32_t word = channel_byte(cur_color[0]) | channel_byte(cur_color[1]) << 8 |
                                 channel_byte(cur_color[2]) << 16 | channel_byte(cur_color[3]) << 24;
      std::memcpy(out, &word, 4);
      ++out;
    } else if (comp == NORMAL3)
      out = put(out, cur_normal.data(), 3);
    else if (semantic == 3)
      out = put(out, cur_color, size);
    else if (semantic == 0)
      out = put(out, position.data(), size);
    else if (semantic >= 8 && semantic < 12)
      out = put(out, cur_texcoords[semantic - 8].data(), size);
    else
      out = put(out, cur_attributes[get_component_attribute(comp)].data(), size);
  }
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
