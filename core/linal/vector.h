#ifndef KVT_CORE_LINAL_VECTOR_H
#define KVT_CORE_LINAL_VECTOR_H

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace Kvt {
namespace LinAl {

// The N components of a vector, stored contiguously. Sizes 2 to 4 name them
// x, y, z and w, and index them through the whole object (standard layout
// without padding), so that an index reaches every member rather than
// reading past the first one.
template <typename T, unsigned N>
struct VectorComponents {
  T components[N];

  T &operator[](unsigned i) { return components[i]; }
  const T &operator[](unsigned i) const { return components[i]; }
};

template <typename T>
struct VectorComponents<T, 2> {
  T x, y;

  T &operator[](unsigned i) { return reinterpret_cast<T *>(this)[i]; }
  const T &operator[](unsigned i) const { return reinterpret_cast<const T *>(this)[i]; }
};

template <typename T>
struct VectorComponents<T, 3> {
  T x, y, z;

  T &operator[](unsigned i) { return reinterpret_cast<T *>(this)[i]; }
  const T &operator[](unsigned i) const { return reinterpret_cast<const T *>(this)[i]; }
};

template <typename T>
struct VectorComponents<T, 4> {
  T x, y, z, w;

  T &operator[](unsigned i) { return reinterpret_cast<T *>(this)[i]; }
  const T &operator[](unsigned i) const { return reinterpret_cast<const T *>(this)[i]; }
};

// A fixed-size vector; plain data, so arrays of them can go to GL as they are.
template <typename T, unsigned N>
class Vector : public VectorComponents<T, N> {
public:
  static_assert(N > 0, "a vector has at least one component");
  static_assert(std::is_standard_layout<VectorComponents<T, N>>::value &&
                    sizeof(VectorComponents<T, N>) == N * sizeof(T),
                "components are contiguous without padding");

  // All components zero.
  Vector() : VectorComponents<T, N>() {}

  // One value per component: Vector<float, 3>(1, 2, 3).
  template <typename... Args, typename = std::enable_if_t<sizeof...(Args) == N && (N > 1)>>
  Vector(Args... args) {
    const T values[N] = {static_cast<T>(args)...};
    for (unsigned i = 0; i < N; ++i)
      (*this)[i] = values[i];
  }

  // The first N components of an array.
  explicit Vector(const T *values) {
    for (unsigned i = 0; i < N; ++i)
      (*this)[i] = values[i];
  }

  // A vector one shorter, extended by one last component: (v.x, v.y, v.z, w).
  template <unsigned M = N, typename = std::enable_if_t<(M > 1)>>
  Vector(const Vector<T, N - 1> &v, T last) {
    for (unsigned i = 0; i + 1 < N; ++i)
      (*this)[i] = v[i];
    (*this)[N - 1] = last;
  }

  // The first N components of a longer vector.
  template <unsigned M, typename = std::enable_if_t<(M > N)>>
  explicit Vector(const Vector<T, M> &v) {
    for (unsigned i = 0; i < N; ++i)
      (*this)[i] = v[i];
  }

  static constexpr unsigned size() { return N; }
  T *data() { return &(*this)[0]; }
  const T *data() const { return &(*this)[0]; }

  Vector &operator+=(const Vector &v) {
    for (unsigned i = 0; i < N; ++i)
      (*this)[i] += v[i];
    return *this;
  }

  Vector &operator-=(const Vector &v) {
    for (unsigned i = 0; i < N; ++i)
      (*this)[i] -= v[i];
    return *this;
  }

  Vector &operator*=(T s) {
    for (unsigned i = 0; i < N; ++i)
      (*this)[i] *= s;
    return *this;
  }

  Vector &operator/=(T s) {
    for (unsigned i = 0; i < N; ++i)
      (*this)[i] /= s;
    return *this;
  }
};

template <typename T, unsigned N>
Vector<T, N> operator+(Vector<T, N> a, const Vector<T, N> &b) {
  return a += b;
}

template <typename T, unsigned N>
Vector<T, N> operator-(Vector<T, N> a, const Vector<T, N> &b) {
  return a -= b;
}

template <typename T, unsigned N>
Vector<T, N> operator-(Vector<T, N> a) {
  for (unsigned i = 0; i < N; ++i)
    a[i] = -a[i];
  return a;
}

template <typename T, unsigned N>
Vector<T, N> operator*(Vector<T, N> a, T s) {
  return a *= s;
}

template <typename T, unsigned N>
Vector<T, N> operator*(T s, Vector<T, N> a) {
  return a *= s;
}

template <typename T, unsigned N>
Vector<T, N> operator/(Vector<T, N> a, T s) {
  return a /= s;
}

template <typename T, unsigned N>
bool operator==(const Vector<T, N> &a, const Vector<T, N> &b) {
  for (unsigned i = 0; i < N; ++i)
    if (!(a[i] == b[i]))
      return false;
  return true;
}

template <typename T, unsigned N>
bool operator!=(const Vector<T, N> &a, const Vector<T, N> &b) {
  return !(a == b);
}

// Sum of the component products, accumulated in index order.
template <typename T, unsigned N>
T dot(const Vector<T, N> &a, const Vector<T, N> &b) {
  T r = T();
  for (unsigned i = 0; i < N; ++i)
    r += a[i] * b[i];
  return r;
}

template <typename T>
Vector<T, 3> cross(const Vector<T, 3> &a, const Vector<T, 3> &b) {
  return Vector<T, 3>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

template <typename T, unsigned N>
T length(const Vector<T, N> &v) {
  using std::sqrt;
  return sqrt(dot(v, v));
}

// The vector divided by its length; a zero vector gives non-finite components.
template <typename T, unsigned N>
Vector<T, N> normalize(const Vector<T, N> &v) {
  return v / length(v);
}

} // namespace LinAl
} // namespace Kvt

#endif
