/*
 * Builds column-major 4x4 transforms. translate, rotate and scale multiply on the right, so the
 * step added last applies to points first. The projections fill an identity matrix and reject
 * ranges that would divide by zero.
 */
#include "gl/platform/matrix.h"

#include <cmath>
#include <stdexcept>

namespace Kvt {
namespace GL {

Matrix::Matrix() : Base(Base::identity()) {}

float Matrix::operator[](unsigned index) const {
  // The index is unsigned, so only the upper bound needs checking.
  if (index > 15)
    throw std::out_of_range("Matrix::operator[]");
  return data()[index];
}

Matrix &Matrix::operator*=(const Matrix &m) {
  // m is on the right: after translate then scale, points are scaled first and then moved.
  return *this = *this * m;
}

Matrix &Matrix::translate(const Vector3 &v) {
  return *this *= translation(v);
}

Matrix &Matrix::rotate(float angle, const Vector3 &axis) {
  return *this *= rotation(angle, axis);
}

Matrix &Matrix::scale(const Vector3 &v) {
  return *this *= scaling(v);
}

Matrix Matrix::translation(const Vector3 &v) {
  Matrix m;
  float *e = m.data();
  // The translation goes in column 3, elements 12 to 14.
  e[12] = v.x;
  e[13] = v.y;
  e[14] = v.z;
  return m;
}

Matrix Matrix::scaling(const Vector3 &v) {
  Matrix m;
  float *e = m.data();
  e[0] = v.x;
  e[5] = v.y;
  e[10] = v.z;
  return m;
}

Matrix Matrix::rotation(float angle, const Vector3 &axis) {
  // A zero axis has no direction; dividing by its length would fill the
  // matrix with NaN, so it rotates about nothing and gives the identity.
  float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (len == 0)
    return Matrix();
  float x = axis.x / len, y = axis.y / len, z = axis.z / len;
  float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Matrix m;
  float *e = m.data();
  // The axis-angle formula, written column by column. A quarter turn (pi/2) about z gives e[1] = 1
  // and e[4] = -1, which sends the x axis onto y.
  e[0] = c + t * x * x;
  e[1] = t * x * y + s * z;
  e[2] = t * x * z - s * y;
  e[4] = t * x * y - s * z;
  e[5] = c + t * y * y;
  e[6] = t * y * z + s * x;
  e[8] = t * x * z + s * y;
  e[9] = t * y * z - s * x;
  e[10] = c + t * z * z;
  return m;
}

Matrix Matrix::ortho(float l, float r, float b, float t, float n, float f) {
  // Equal bounds would divide by zero.
  if (l == r || b == t || n == f)
    throw std::invalid_argument("Matrix::ortho");
  Matrix m;
  float *e = m.data();
  e[0] = 2 / (r - l);
  e[5] = 2 / (t - b);
  // The negative sign sends eye-space z = -n to -1 and z = -f to +1.
  e[10] = -2 / (f - n);
  e[12] = -(r + l) / (r - l);
  e[13] = -(t + b) / (t - b);
  e[14] = -(f + n) / (f - n);
  return m;
}

Matrix Matrix::ortho_centered(float w, float h) {
  return ortho(-w / 2, w / 2, -h / 2, h / 2, -1, 1);
}

Matrix Matrix::ortho_bottomleft(float w, float h) {
  return ortho(0, w, 0, h, -1, 1);
}

Matrix Matrix::ortho_topleft(float w, float h) {
  // bottom is h and top is 0, so y grows downwards: y = 0 maps to +1, the top of the screen.
  return ortho(0, w, h, 0, -1, 1);
}

Matrix Matrix::frustum(float l, float r, float b, float t, float n, float f) {
  // The depth mapping needs 0 < near < far; a zero near would put every depth at one value.
  if (l == r || b == t || n <= 0 || n >= f)
    throw std::invalid_argument("Matrix::frustum");
  Matrix m;
  float *e = m.data();
  e[0] = 2 * n / (r - l);
  e[5] = 2 * n / (t - b);
  e[8] = (r + l) / (r - l);
  e[9] = (t + b) / (t - b);
  e[10] = -(f + n) / (f - n);
  // e[11] = -1 copies -z into w for the perspective divide, and e[15] clears the identity's 1.
  e[11] = -1;
  e[14] = -2 * f * n / (f - n);
  e[15] = 0;
  return m;
}

Matrix Matrix::frustum_centered(float w, float h, float n, float f) {
  return frustum(-w / 2, w / 2, -h / 2, h / 2, n, f);
}

Matrix Matrix::perspective(float fov, float aspect, float n, float f) {
  // With fov pi/2, aspect 2 and near 1, top is tan(pi/4) = 1 and right is 2.
  float top = std::tan(fov / 2) * n;
  float right = top * aspect;
  return frustum(-right, right, -top, top, n, f);
}

} // namespace GL
} // namespace Kvt
