#ifndef KVT_TESTS_GL_PROGRAMS_REFERENCEVEC3_H
#define KVT_TESTS_GL_PROGRAMS_REFERENCEVEC3_H

// The little vector arithmetic that CPU references of lit pixels need,
// written apart from the engine's own so that a fault there can't hide in
// both sides of a comparison.

#include <cmath>

namespace KvtTest {

struct Vec3 {
  float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 normalize(Vec3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

} // namespace KvtTest

#endif
