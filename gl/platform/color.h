#ifndef KVT_GL_PLATFORM_COLOR_H
#define KVT_GL_PLATFORM_COLOR_H

namespace Kvt {
namespace GL {

// An RGBA colour, each component normally from 0 to 1; opaque white unless
// given.
struct Color {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;

  Color() = default;
  Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

  const float *data() const { return &r; }
};

bool operator==(const Color &x, const Color &y);
inline bool operator!=(const Color &x, const Color &y) { return !(x == y); }

} // namespace GL
} // namespace Kvt

#endif
