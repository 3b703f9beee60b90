#ifndef KVT_GL_PLATFORM_MATRIX_H
#define KVT_GL_PLATFORM_MATRIX_H

#include "core/linal/matrix.h"
#include "core/linal/vector.h"

namespace Kvt {
namespace GL {

// The engine's 4x4 transformation: 16 floats in column-major order, the
// element of row r and column c at 4c + r, the translation in elements 12-14.
// A product a * b applied to a point applies b first.
class Matrix : public LinAl::Matrix<float, 4, 4> {
public:
  using Base = LinAl::Matrix<float, 4, 4>;
  using Vector3 = LinAl::Vector<float, 3>;

  // The identity.
  Matrix();
  Matrix(const Base &m) : Base(m) {}
  // 16 values in column-major order.
  explicit Matrix(const float *values) : Base(values) {}

  // The element with that column-major index; above 15 throws
  // std::out_of_range "Matrix::operator[]".
  float operator[](unsigned index) const;

  Matrix &operator*=(const Matrix &m);

  // This matrix times the transformation on the right; returns this matrix.
  Matrix &translate(const Vector3 &v);
  Matrix &rotate(float angle, const Vector3 &axis);
  Matrix &scale(const Vector3 &v);

  static Matrix translation(const Vector3 &v);
  static Matrix scaling(const Vector3 &v);
  // Counter-clockwise by the right-hand rule about the axis, whose length
  // doesn't matter; angles in radians.
  static Matrix rotation(float angle, const Vector3 &axis);
  // The fixed-function projections. The orthographic ones throw
  // std::invalid_argument "Matrix::ortho" on an empty range, the frustum ones
  // and perspective "Matrix::frustum" on an empty range or near outside
  // (0, far).
  static Matrix ortho(float left, float right, float bottom, float top, float near, float far);
  static Matrix ortho_centered(float width, float height);
  static Matrix ortho_bottomleft(float width, float height);
  static Matrix ortho_topleft(float width, float height);
  static Matrix frustum(float left, float right, float bottom, float top, float near, float far);
  static Matrix frustum_centered(float width, float height, float near, float far);
  // fov is the full vertical angle, aspect the width over the height.
  static Matrix perspective(float fov, float aspect, float near, float far);
};

namespace Detail {

// Four floats in one SSE register; GCC and Clang both know the type.
typedef float Column __attribute__((vector_size(16)));

inline Column load_column(const float *p) {
  Column c;
  __builtin_memcpy(&c, p, sizeof(c));
  return c;
}

} // namespace Detail

// Element (r, c) is the sum over k, from 0 up, of a(r, k) * b(k, c). Inline,
// since products sit on per-object and per-vertex paths.
inline Matrix operator*(const Matrix &a, const Matrix &b) {
  // Column by column: a result column is a's columns weighted by one column
  // of b. The sum runs in increasing k, as the element-wise definition does,
  // so the result is the same to the last bit.
  const float *x = a.data();
  const float *y = b.data();
  using Detail::Column;
  using Detail::load_column;
  const Column a0 = load_column(x), a1 = load_column(x + 4), a2 = load_column(x + 8), a3 = load_column(x + 12);
  Matrix r(b);
  float *out = r.data();
  for (unsigned c = 0; c < 4; ++c) {
    const float *yc = y + 4 * c;
    Column sum = a0 * yc[0];
    sum += a1 * yc[1];
    sum += a2 * yc[2];
    sum += a3 * yc[3];
    __builtin_memcpy(out + 4 * c, &sum, sizeof(sum));
  }
  return r;
}


} // namespace GL
} // namespace Kvt

#endif
