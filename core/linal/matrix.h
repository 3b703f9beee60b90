#ifndef KVT_CORE_LINAL_MATRIX_H
#define KVT_CORE_LINAL_MATRIX_H

#include "core/except.h"
#include "core/linal/vector.h"

#include <cmath>
#include <type_traits>

namespace Kvt {
namespace LinAl {

// M rows by N columns, stored column by column: element (r, c) is at index
// r + M * c. That is the layout GL's matrix functions take, so a 4x4 float
// matrix has its translation in elements 12 to 14.
template <typename T, unsigned M, unsigned N>
class Matrix {
public:
  // All elements zero.
  Matrix() : elements_() {}

  // M * N values in column-major order.
  explicit Matrix(const T *values) {
    for (unsigned i = 0; i < M * N; ++i)
      elements_[i] = values[i];
  }

  template <unsigned R = M, typename = std::enable_if_t<R == N>>
  static Matrix identity() {
    Matrix m;
    for (unsigned i = 0; i < N; ++i)
      m(i, i) = T(1);
    return m;
  }

  static constexpr unsigned rows() { return M; }
  static constexpr unsigned columns() { return N; }

  T &operator()(unsigned r, unsigned c) { return elements_[r + M * c]; }
  const T &operator()(unsigned r, unsigned c) const { return elements_[r + M * c]; }
  T &element(unsigned r, unsigned c) { return elements_[r + M * c]; }
  const T &element(unsigned r, unsigned c) const { return elements_[r + M * c]; }

  // Elements by their column-major index.
  T &operator[](unsigned i) { return elements_[i]; }
  const T &operator[](unsigned i) const { return elements_[i]; }

  T *data() { return elements_; }
  const T *data() const { return elements_; }

  Vector<T, N> row(unsigned r) const {
    Vector<T, N> v;
    for (unsigned c = 0; c < N; ++c)
      v[c] = (*this)(r, c);
    return v;
  }

  Vector<T, M> column(unsigned c) const { return Vector<T, M>(elements_ + M * c); }

  // This (left) times m (right), from the old values of both, so that
  // m *= m squares m.
  template <unsigned R = M, typename = std::enable_if_t<R == N>>
  Matrix &operator*=(const Matrix &m) {
    return *this = *this * m;
  }

  Matrix &operator*=(T s) {
    for (unsigned i = 0; i < M * N; ++i)
      elements_[i] *= s;
    return *this;
  }

  Matrix &operator+=(const Matrix &m) {
    for (unsigned i = 0; i < M * N; ++i)
      elements_[i] += m.elements_[i];
    return *this;
  }

  Matrix &operator-=(const Matrix &m) {
    for (unsigned i = 0; i < M * N; ++i)
      elements_[i] -= m.elements_[i];
    return *this;
  }

private:
  T elements_[M * N];
};

// Element (r, c) is the sum over k of a(r, k) * b(k, c), accumulated from zero
// in increasing k.
template <typename T, unsigned M, unsigned N, unsigned P>
Matrix<T, M, P> operator*(const Matrix<T, M, N> &a, const Matrix<T, N, P> &b) {
  T r[M * P];
  for (unsigned c = 0; c < P; ++c)
    for (unsigned i = 0; i < M; ++i) {
      T sum = T();
      for (unsigned k = 0; k < N; ++k)
        sum += a(i, k) * b(k, c);
      r[i + M * c] = sum;
    }
  return Matrix<T, M, P>(r);
}

// The matrix applied to a column vector.
template <typename T, unsigned M, unsigned N>
Vector<T, M> operator*(const Matrix<T, M, N> &a, const Vector<T, N> &v) {
  Vector<T, M> r;
  for (unsigned k = 0; k < N; ++k)
    for (unsigned i = 0; i < M; ++i)
      r[i] += a(i, k) * v[k];
  return r;
}

template <typename T, unsigned M, unsigned N>
Matrix<T, M, N> operator*(Matrix<T, M, N> a, T s) {
  return a *= s;
}

template <typename T, unsigned M, unsigned N>
Matrix<T, M, N> operator+(Matrix<T, M, N> a, const Matrix<T, M, N> &b) {
  return a += b;
}

template <typename T, unsigned M, unsigned N>
Matrix<T, M, N> operator-(Matrix<T, M, N> a, const Matrix<T, M, N> &b) {
  return a -= b;
}

template <typename T, unsigned M, unsigned N>
bool operator==(const Matrix<T, M, N> &a, const Matrix<T, M, N> &b) {
  for (unsigned i = 0; i < M * N; ++i)
    if (!(a[i] == b[i]))
      return false;
  return true;
}

template <typename T, unsigned M, unsigned N>
bool operator!=(const Matrix<T, M, N> &a, const Matrix<T, M, N> &b) {
  return !(a == b);
}

template <typename T, unsigned M, unsigned N>
Matrix<T, N, M> transpose(const Matrix<T, M, N> &m) {
  Matrix<T, N, M> r;
  for (unsigned c = 0; c < N; ++c)
    for (unsigned i = 0; i < M; ++i)
      r(c, i) = m(i, c);
  return r;
}

// Gauss-Jordan elimination with partial pivoting: every row operation on a
// copy of m is repeated on a matrix that starts as the identity and ends as
// the inverse. Throws not_invertible when a pivot is exactly zero; a tiny
// pivot is accepted.
template <typename T, unsigned N>
Matrix<T, N, N> inverse(const Matrix<T, N, N> &m) {
  // Row operations run on row-major copies, where a row is contiguous.
  T a[N][N], r[N][N];
  for (unsigned i = 0; i < N; ++i)
    for (unsigned c = 0; c < N; ++c) {
      a[i][c] = m(i, c);
      r[i][c] = i == c ? T(1) : T(0);
    }
  for (unsigned k = 0; k < N; ++k) {
    using std::abs;
    unsigned p = k;
    T best = abs(a[k][k]);
    for (unsigned i = k + 1; i < N; ++i) {
      T v = abs(a[i][k]);
      // Strictly greater, so the upper row wins a tie.
      if (v > best) {
        best = v;
        p = i;
      }
    }
    if (best == T(0))
      throw not_invertible();
    if (p != k) {
      for (unsigned c = 0; c < N; ++c) {
        T t = a[k][c];
        a[k][c] = a[p][c];
        a[p][c] = t;
        t = r[k][c];
        r[k][c] = r[p][c];
        r[p][c] = t;
      }
    }
    const T pivot = a[k][k];
    for (unsigned i = k + 1; i < N; ++i) {
      const T f = -(a[i][k] / pivot);
      for (unsigned c = 0; c < N; ++c) {
        a[i][c] += f * a[k][c];
        r[i][c] += f * r[k][c];
      }
    }
    const T scale = T(1) / pivot;
    for (unsigned c = 0; c < N; ++c) {
      a[k][c] *= scale;
      r[k][c] *= scale;
    }
  }
  for (unsigned k = N - 1; k > 0; --k) {
    for (unsigned i = k; i-- > 0;) {
      const T f = -a[i][k];
      for (unsigned c = 0; c < N; ++c)
        r[i][c] += f * r[k][c];
    }
  }
  Matrix<T, N, N> result;
  for (unsigned i = 0; i < N; ++i)
    for (unsigned c = 0; c < N; ++c)
      result(i, c) = r[i][c];
  return result;
}

} // namespace LinAl
} // namespace Kvt

#endif
