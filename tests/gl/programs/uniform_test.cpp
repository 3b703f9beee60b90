// Uniform values without GL: how they lay themselves out in block memory,
// and copies that live on their own.

#include "gl/programs/uniform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

// Marker byte that fills every image before a store; any byte still holding it afterwards counts
// as unwritten in the maps below.
const unsigned char untouched = 0xAB;

// Builds a layout record in which only the array and matrix strides are set, the two values the
// store reads for arrays and matrices.
Program::UniformInfo info_with(unsigned array_stride, unsigned matrix_stride) {
  Program::UniformInfo info;
  info.array_stride = array_stride;
  info.matrix_stride = matrix_stride;
  return info;
}

// The image after storing at offset 0 of a buffer filled with a marker byte.
std::vector<unsigned char> stored(const Uniform &u, const Program::UniformInfo &info, std::size_t size) {
  // Prefilling with the marker lets padding and bytes past the value's extent show as untouched,
  // so the test can tell where writing stopped.
  std::vector<unsigned char> image(size, untouched);
  u.store(info, image.data());
  return image;
}

float float_at(const std::vector<unsigned char> &image, std::size_t offset) {
  float f;
  // Copies four bytes through memcpy rather than casting the pointer, so the offset needs no float
  // alignment; this assumes 4-byte floats in host byte order.
  std::memcpy(&f, image.data() + offset, 4);
  return f;
}

int int_at(const std::vector<unsigned char> &image, std::size_t offset) {
  int i;
  std::memcpy(&i, image.data() + offset, 4);
  return i;
}

// Which bytes of the image the store wrote.
std::string written(const std::vector<unsigned char> &image) {
  // One character per byte, 'x' written and '.' untouched; a vec3 in a 16-byte image reads
  // "xxxxxxxxxxxx....".
  std::string map;
  for (unsigned char b : image)
    map += b == untouched ? '.' : 'x';
  return map;
}

// Consecutive values from first, e.g. sequence(4) is 1,2,3,4; no two are equal, so a column or
// element stored in the wrong place shows up as a wrong value.
std::vector<float> sequence(unsigned n, float first = 1.0f) {
  std::vector<float> v(n);
  for (unsigned i = 0; i < n; ++i)
    v[i] = first + static_cast<float>(i);
  return v;
}

} // namespace

TEST(UniformTest, ScalarsAndVectorsArePacked) {
  const int ints[] = {-7, 8, 9, 10};
  const float floats[] = {0.5f, 1.5f, 2.5f, 3.5f};
  struct Case {
    const char *name;
    std::unique_ptr<Uniform> value;
    std::string map;
  };
  Case cases[] = {
    {"int", std::make_unique<UniformScalar<int>>(-7), "xxxx............"},
    {"float", std::make_unique<UniformScalar<float>>(0.5f), "xxxx............"},
    {"ivec2", std::make_unique<UniformVector<int, 2>>(ints), "xxxxxxxx........"},
    {"vec3", std::make_unique<UniformVector<float, 3>>(floats), "xxxxxxxxxxxx...."},
    {"ivec4", std::make_unique<UniformVector<int, 4>>(ints), "xxxxxxxxxxxxxxxx"},
    {"vec4", std::make_unique<UniformVector<float, 4>>(floats), "xxxxxxxxxxxxxxxx"},
  };
  // Strides are not read for these.
  Program::UniformInfo info = info_with(999, 999);
  for (const Case &c : cases) {
    std::vector<unsigned char> image = stored(*c.value, info, 16);
    EXPECT_EQ(c.map, written(image)) << c.name;
    // The reported extent must equal the length of the leading run of 'x', or the whole map when
    // it has no '.'; for vec3 that is 12, for ivec4 16.
    EXPECT_EQ(c.map.find_first_of('.') == std::string::npos ? c.map.size() : c.map.find('.'),
              c.value->get_store_extent(info))
        << c.name;
  }
  // Indices 0, 1, 4 and 5 are the int, float, ivec4 and vec4 cases, checked for their values
  // beyond the byte map.
  EXPECT_EQ(-7, int_at(stored(*cases[0].value, info, 16), 0));
  EXPECT_EQ(0.5f, float_at(stored(*cases[1].value, info, 16), 0));
  std::vector<unsigned char> v4 = stored(*cases[5].value, info, 16);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(floats[i], float_at(v4, i * 4));
  std::vector<unsigned char> i4 = stored(*cases[4].value, info, 16);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(ints[i], int_at(i4, i * 4));
}

TEST(UniformTest, MatrixColumnsAtTheirStride) {
  // A 2x2 matrix at stride 16: floats 0-1 at offset 0, 2-3 at 16, bytes
  // 8-15 untouched.
  std::vector<float> m2 = sequence(4);
  std::vector<unsigned char> image = stored(UniformMatrix<float, 2, 2>(m2.data()), info_with(0, 16), 32);
  EXPECT_EQ("xxxxxxxx........xxxxxxxx........", written(image));
  EXPECT_EQ(1.0f, float_at(image, 0));
  EXPECT_EQ(2.0f, float_at(image, 4));
  EXPECT_EQ(3.0f, float_at(image, 16));
  EXPECT_EQ(4.0f, float_at(image, 20));

  // A 3x3 matrix writes 12 bytes per column, std140 pads to 16.
  std::vector<float> m3 = sequence(9);
  UniformMatrix<float, 3, 3> mat3(m3.data());
  image = stored(mat3, info_with(0, 16), 48);
  EXPECT_EQ("xxxxxxxxxxxx....xxxxxxxxxxxx....xxxxxxxxxxxx....", written(image));
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned r = 0; r < 3; ++r)
      EXPECT_EQ(m3[c * 3 + r], float_at(image, c * 16 + r * 4)) << c << "," << r;
  // The extent ends at the last written byte, not at the padded stride: two columns of 16 plus the
  // last 12 bytes gives 44.
  EXPECT_EQ(44u, mat3.get_store_extent(info_with(0, 16)));

  // Packed columns when the stride is the column's own size.
  std::vector<float> m4 = sequence(16);
  image = stored(UniformMatrix<float, 4, 4>(m4.data()), info_with(0, 16), 64);
  // A 16-byte matrix stride equals four floats, so the column-major input lands unchanged: float i
  // sits at byte 4*i.
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(m4[i], float_at(image, i * 4));
}

TEST(UniformTest, ArrayElementsAtTheirStride) {
  // Three 3-vectors at stride 16: 12 bytes at 0, 16 and 32.
  std::vector<float> v = sequence(9);
  UniformArray<UniformVector<float, 3>> vectors(3, v.data());
  std::vector<unsigned char> image = stored(vectors, info_with(16, 0), 48);
  EXPECT_EQ("xxxxxxxxxxxx....xxxxxxxxxxxx....xxxxxxxxxxxx....", written(image));
  for (unsigned e = 0; e < 3; ++e)
    for (unsigned k = 0; k < 3; ++k)
      EXPECT_EQ(v[e * 3 + k], float_at(image, e * 16 + k * 4));
  // Same rule as for matrices: two elements at stride 16 plus the last element's 12 bytes is 44.
  EXPECT_EQ(44u, vectors.get_store_extent(info_with(16, 0)));

  // 4x4 matrices at array stride 64 and matrix stride 16: one contiguous
  // matrix per element.
  std::vector<float> m = sequence(32);
  image = stored(UniformArray<UniformMatrix<float, 4, 4>>(2, m.data()), info_with(64, 16), 128);
  EXPECT_EQ(std::string(128, 'x'), written(image));
  for (unsigned i = 0; i < 32; ++i)
    EXPECT_EQ(m[i], float_at(image, i * 4));

  // Matrices in an array with padded columns.
  image = stored(UniformArray<UniformMatrix<float, 2, 2>>(2, m.data()), info_with(32, 16), 64);
  EXPECT_EQ("xxxxxxxx........xxxxxxxx........xxxxxxxx........xxxxxxxx........", written(image));
  // Element 1 starts at array stride 32 and its second column at 32 + 16 = 48, holding m[6], which
  // is 7 because the sequence starts at 1.
  EXPECT_EQ(7.0f, float_at(image, 48));

  // Scalars at stride 16, and ints.
  const int ints[] = {5, -6};
  image = stored(UniformArray<UniformScalar<int>>(2, ints), info_with(16, 0), 32);
  EXPECT_EQ("xxxx............xxxx............", written(image));
  // The second int sits at the array stride 16, not packed at 4.
  EXPECT_EQ(-6, int_at(image, 16));

  // An empty array writes nothing.
  image = stored(UniformArray<UniformScalar<float>>(0, m.data()), info_with(16, 0), 16);
  EXPECT_EQ(std::string(16, '.'), written(image));
  // With zero elements the extent is 0, not one stride or one element.
  EXPECT_EQ(0u, UniformArray<UniformScalar<float>>(0, m.data()).get_store_extent(info_with(16, 0)));
}

TEST(UniformTest, ClonesOutliveTheirSource) {
  std::vector<float> v = sequence(8);
  std::unique_ptr<Uniform> clone;
  {
    UniformArray<UniformVector<float, 4>> original(2, v.data());
    // The unique_ptr takes ownership of what clone returns; the original is changed and then
    // destroyed at the end of this scope, so the clone must hold its own copy of the values.
    clone.reset(original.clone());
    // Changing the original afterwards leaves the clone alone too.
    std::vector<float> zeros(8, 0.0f);
    original.set(2, zeros.data());
  }
  // The clone keeps the dynamic type of its source, not just the Uniform base.
  ASSERT_NE(nullptr, (dynamic_cast<UniformArray<UniformVector<float, 4>> *>(clone.get())));
  std::vector<unsigned char> image = stored(*clone, info_with(16, 0), 32);
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(v[i], float_at(image, i * 4));

  std::unique_ptr<Uniform> matrix;
  {
    // The vector from sequence(16) is destroyed when this statement ends, so both the matrix and
    // its clone must copy the data.
    UniformMatrix<float, 4, 4> original(sequence(16).data());
    matrix.reset(original.clone());
  }
  image = stored(*matrix, info_with(0, 16), 64);
  // Byte 60 is column 3, row 3 at matrix stride 16, which holds the sixteenth value, 16.
  EXPECT_EQ(16.0f, float_at(image, 60));

  std::unique_ptr<Uniform> scalar(UniformScalar<int>(42).clone());
  EXPECT_EQ(42, int_at(stored(*scalar, info_with(0, 0), 4), 0));
}

TEST(UniformTest, ArraySetKeepsOrReplacesItsStorage) {
  std::vector<float> a = sequence(6), b = sequence(6, 10.0f), c = sequence(3, 20.0f);
  UniformArray<UniformVector<float, 3>> array(2, a.data());
  // The pointer is kept to tell whether a later set reuses the same buffer.
  const float *storage = array.get();
  array.set(2, b.data());
  EXPECT_EQ(storage, array.get());
  // A set with the same count keeps the buffer and copies the new data in; b[5] is 10 + 5 = 15.
  EXPECT_EQ(15.0f, array.get()[5]);
  // With a smaller count the size follows the new count, and the single element holds c, whose
  // third float is 22.
  array.set(1, c.data());
  EXPECT_EQ(1u, array.get_size());
  EXPECT_EQ(22.0f, array.get()[2]);
}
