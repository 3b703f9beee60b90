#ifndef KVT_GL_PROGRAMS_UNIFORM_H
#define KVT_GL_PROGRAMS_UNIFORM_H

#include "gl/programs/program.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Kvt {
namespace GL {

// One typed uniform value (or array of values) that can go to GL either way:
// uploaded to a location of the current program's default block, or copied
// into the byte image of a uniform block at the offset and strides the
// program's introspection reported.
class Uniform {
public:
  virtual ~Uniform() = default;

  // Uploads the value to the location of the program in use. A location of
  // -1 is handed to GL, which ignores it.
  virtual void apply(int location) const = 0;
  // Writes the value into block memory: target points at the uniform's byte
  // offset already; only the info's array and matrix strides are read.
  virtual void store(const Program::UniformInfo &info, void *target) const = 0;
  // A heap copy owned by the caller.
  virtual Uniform *clone() const = 0;
  // How many bytes from target store writes with the info's strides, so
  // that a block can refuse a value that would run past its image.
  virtual std::size_t get_store_extent(const Program::UniformInfo &info) const = 0;

protected:
  Uniform() = default;
  Uniform(const Uniform &) = default;
  Uniform &operator=(const Uniform &) = default;
};

// Whether GL already holds count elements of the given number of 32-bit
// components at the location of the current program; if not, records them
// as held. The static upload functions
// ask it before each glUniform call, so a value sent again is not sent twice,
// whichever program data sent it. A relink forgets everything the program
// held.
bool uniform_already_sent(int location, unsigned count, unsigned components, const void *data);

// A single int or float.
template <typename T>
class UniformScalar : public Uniform {
public:
  using BaseType = T;
  using Type = T;
  static constexpr unsigned n_components = 1;

  explicit UniformScalar(T v) : value(v) {}
  explicit UniformScalar(const T *v) : value(*v) {}

  void set(T v) { value = v; }
  void set(const T *v) { value = *v; }
  T get() const { return value; }

  // The only caller of glUniform1iv / glUniform1fv.
  static void upload(int location, unsigned count, const T *data);

  void apply(int location) const override { upload(location, 1, &value); }
  void store(const Program::UniformInfo &info, void *target) const override { store(info, target, &value); }
  UniformScalar *clone() const override { return new UniformScalar(value); }
  std::size_t get_store_extent(const Program::UniformInfo &info) const override { return element_extent(info); }
  static std::size_t element_extent(const Program::UniformInfo &) { return sizeof(T); }

  // Lays out one element.
  static void store(const Program::UniformInfo &, void *target, const T *data) {
    std::memcpy(target, data, sizeof(T));
  }

private:
  T value;
};

// N ints or floats, N from 2 to 4.
template <typename T, unsigned N>
class UniformVector : public Uniform {
  static_assert(N >= 2 && N <= 4, "vectors have 2 to 4 components");

public:
  using BaseType = T;
  using Type = T;
  static constexpr unsigned n_components = N;

  explicit UniformVector(const T *v) { std::copy(v, v + N, value); }

  // A copy of known size, done inline; the source never overlaps the value.
  void set(const T *v) { std::memcpy(value, v, sizeof value); }
  const T *get() const { return value; }

  // The only caller of glUniform{N}iv / glUniform{N}fv.
  static void upload(int location, unsigned count, const T *data);

  void apply(int location) const override { upload(location, 1, value); }
  void store(const Program::UniformInfo &info, void *target) const override { store(info, target, value); }
  UniformVector *clone() const override { return new UniformVector(value); }
  std::size_t get_store_extent(const Program::UniformInfo &info) const override { return element_extent(info); }
  static std::size_t element_extent(const Program::UniformInfo &) { return sizeof(T) * N; }

  static void store(const Program::UniformInfo &, void *target, const T *data) {
    std::memcpy(target, data, sizeof(T) * N);
  }

private:
  T value[N];
};

// R rows by K columns of floats, kept column-major.
template <typename T, unsigned R, unsigned K>
class UniformMatrix : public Uniform {
  static_assert(R == K && R >= 2 && R <= 4, "square matrices of 2 to 4 columns");

public:
  using BaseType = T;
  using Type = T;
  static constexpr unsigned n_components = R * K;

  explicit UniformMatrix(const T *v) { std::copy(v, v + R * K, value); }

  void set(const T *v) { std::memcpy(value, v, sizeof value); }
  const T *get() const { return value; }

  // The only caller of glUniformMatrix{R}fv; always untransposed, since the
  // values are column-major.
  static void upload(int location, unsigned count, const T *data);

  void apply(int location) const override { upload(location, 1, value); }
  void store(const Program::UniformInfo &info, void *target) const override { store(info, target, value); }
  UniformMatrix *clone() const override { return new UniformMatrix(value); }
  std::size_t get_store_extent(const Program::UniformInfo &info) const override { return element_extent(info); }
  static std::size_t element_extent(const Program::UniformInfo &info) {
    return std::size_t(K - 1) * info.matrix_stride + sizeof(T) * R;
  }

  // Each column at its matrix stride; rows inside a column packed.
  static void store(const Program::UniformInfo &info, void *target, const T *data) {
    char *base = static_cast<char *>(target);
    for (unsigned c = 0; c < K; ++c)
      std::memcpy(base + c * info.matrix_stride, data + c * R, sizeof(T) * R);
  }

private:
  T value[R * K];
};

// An array of elements of one of the classes above, in one heap array.
template <typename U>
class UniformArray : public Uniform {
public:
  using BaseType = typename U::BaseType;
  using Type = typename U::Type;
  static constexpr unsigned n_components = U::n_components;

  UniformArray(unsigned n, const BaseType *data) : values(new BaseType[std::size_t(n) * n_components]), size(n) {
    std::copy(data, data + std::size_t(n) * n_components, values.get());
  }

  // Reuses the storage when the element count stays the same.
  void set(unsigned n, const BaseType *data) {
    if (n != size) {
      values.reset(new BaseType[std::size_t(n) * n_components]);
      size = n;
    }
    std::copy(data, data + std::size_t(n) * n_components, values.get());
  }
  unsigned get_size() const { return size; }
  const BaseType *get() const { return values.get(); }

  void apply(int location) const override { U::upload(location, size, values.get()); }
  void store(const Program::UniformInfo &info, void *target) const override {
    char *base = static_cast<char *>(target);
    for (unsigned i = 0; i < size; ++i)
      U::store(info, base + std::size_t(i) * info.array_stride, values.get() + std::size_t(i) * n_components);
  }
  UniformArray *clone() const override { return new UniformArray(size, values.get()); }
  std::size_t get_store_extent(const Program::UniformInfo &info) const override {
    return size ? std::size_t(size - 1) * info.array_stride + U::element_extent(info) : 0;
  }

private:
  std::unique_ptr<BaseType[]> values;
  unsigned size;
};

template <>
void UniformScalar<int>::upload(int, unsigned, const int *);
template <>
void UniformScalar<float>::upload(int, unsigned, const float *);
template <>
void UniformVector<int, 2>::upload(int, unsigned, const int *);
template <>
void UniformVector<float, 2>::upload(int, unsigned, const float *);
template <>
void UniformVector<int, 3>::upload(int, unsigned, const int *);
template <>
void UniformVector<float, 3>::upload(int, unsigned, const float *);
template <>
void UniformVector<int, 4>::upload(int, unsigned, const int *);
template <>
void UniformVector<float, 4>::upload(int, unsigned, const float *);
template <>
void UniformMatrix<float, 2, 2>::upload(int, unsigned, const float *);
template <>
void UniformMatrix<float, 3, 3>::upload(int, unsigned, const float *);
template <>
void UniformMatrix<float, 4, 4>::upload(int, unsigned, const float *);

} // namespace GL
} // namespace Kvt

#endif
