/*
 * Tests for the fixed-size vector and matrix types, covering storage layout, element access,
 * arithmetic, products and inversion. The two helpers write and print matrices row by row as they
 * would appear on paper, while the storage underneath is column-major. The product tests include
 * in-place multiplication where both operands are the same object. The inversion tests check exact
 * results for simple matrices and check random matrices by multiplying them back to the identity.
 * Singular inputs must throw not_invertible.
 */
#include "core/linal/matrix.h"
#include "core/linal/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using Kvt::LinAl::Matrix;
using Kvt::LinAl::Vector;
using Mat4 = Matrix<float, 4, 4>;
using Vec3 = Vector<float, 3>;
using Vec4 = Vector<float, 4>;

// Builds a matrix from rows as they are written on paper.
Mat4 from_rows(const float (&rows)[4][4]) {
  Mat4 m;
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c)
      m(r, c) = rows[r][c];
  return m;
}

// Formats the matrix one row per line for failure messages, so a failure shows entries in paper
// order rather than storage order.
std::string show(const Mat4 &m) {
  std::string s;
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c)
      s += std::to_string(m(r, c)) + " ";
    s += "\n";
  }
  return s;
}

TEST(LinAl, VectorLayoutAndArithmetic) {
  // Vectors must hold only their components with no padding or extra fields, so data() can be
  // handed on as a contiguous float array.
  static_assert(sizeof(Vec3) == 3 * sizeof(float), "plain float storage");
  static_assert(sizeof(Vec4) == 4 * sizeof(float), "plain float storage");
  Vec4 v(1, 2, 3, 4);
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.w, 4);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v.data()[3], 4);
  EXPECT_EQ(Vec4(), Vec4(0, 0, 0, 0));
  EXPECT_EQ(Vec4(Vec3(1, 2, 3), 4.0f), v);
  EXPECT_EQ(Vec3(v), Vec3(1, 2, 3));
  EXPECT_EQ(v + v, v * 2.0f);
  EXPECT_EQ(v - v, Vec4());
  EXPECT_EQ(-v, Vec4(-1, -2, -3, -4));
  EXPECT_EQ(v / 2.0f, Vec4(0.5f, 1, 1.5f, 2));
  EXPECT_EQ(dot(v, v), 30.0f);
  EXPECT_EQ(cross(Vec3(1, 0, 0), Vec3(0, 1, 0)), Vec3(0, 0, 1));
  EXPECT_EQ(cross(Vec3(0, 1, 0), Vec3(1, 0, 0)), Vec3(0, 0, -1));
  EXPECT_EQ(length(Vec3(3, 4, 0)), 5.0f);
  EXPECT_EQ(normalize(Vec3(0, 0, 2)), Vec3(0, 0, 1));
  Vector<float, 5> five;
  five[4] = 7;
  EXPECT_EQ(five[4], 7);
  EXPECT_EQ((Vector<float, 2>(1, 2).y), 2);
}

TEST(LinAl, ColumnMajorLayout) {
  Mat4 m = Mat4::identity();
  m(0, 3) = 5;
  m(1, 3) = 6;
  m(2, 3) = 7;
  // Storage is column-major, so element (r, c) sits at flat index c*4 + r; for example, (0, 3)
  // maps to 3*4 + 0 = 12.
  EXPECT_EQ(m[12], 5);
  EXPECT_EQ(m[13], 6);
  EXPECT_EQ(m[14], 7);
  EXPECT_EQ(m[15], 1);
  EXPECT_EQ(m.column(3), Vec4(5, 6, 7, 1));
  EXPECT_EQ(m.row(0), Vec4(1, 0, 0, 5));
  EXPECT_EQ(transpose(m)(3, 0), 5);
}

TEST(LinAl, Product) {
  const Mat4 m = from_rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  Mat4 a = Mat4::identity();
  a *= m;
  EXPECT_EQ(a, m);
  a = m;
  a *= Mat4::identity();
  EXPECT_EQ(a, m);

  // Squaring in place uses the old values of both operands.
  Mat4 sq = m;
  // Both operands of this product are the same object, so writing results while still reading
  // inputs would corrupt later entries. Entry (0, 0) should be 1*1 + 2*5 + 3*9 + 4*13 = 90.
  sq *= sq;
  const Mat4 expected = from_rows(
      {{90, 100, 110, 120}, {202, 228, 254, 280}, {314, 356, 398, 440}, {426, 484, 542, 600}});
  EXPECT_EQ(sq, expected) << show(sq);
  EXPECT_EQ(m * m, expected);

  // Translation times scaling applies the scaling first to a column vector.
  const Mat4 translate = from_rows({{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}, {0, 0, 0, 1}});
  const Mat4 scale = from_rows({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}});
  Mat4 ts = translate;
  ts *= scale;
  // Scaling turns (1,1,1,1) into (2,3,4,1), and translation then adds (10,20,30), giving
  // (12,23,34,1).
  EXPECT_EQ(ts * Vec4(1, 1, 1, 1), Vec4(12, 23, 34, 1));

  // Non-square products.
  Matrix<float, 2, 3> a23;
  Matrix<float, 3, 2> b32;
  // Flat indices fill the matrices column by column, so a23 gets columns (1,2), (3,4) and (5,6).
  for (unsigned i = 0; i < 6; ++i) {
    a23[i] = float(i + 1);
    b32[i] = float(i + 7);
  }
  Matrix<float, 2, 2> p = a23 * b32;
  // a23 rows: (1 3 5), (2 4 6); b32 columns: (7 8 9), (10 11 12).
  EXPECT_EQ(p(0, 0), 1 * 7 + 3 * 8 + 5 * 9);
  EXPECT_EQ(p(1, 1), 2 * 10 + 4 * 11 + 6 * 12);
}

TEST(LinAl, InverseExactCases) {
  struct Case {
    const char *name;
    Mat4 m, inverse;
  };
  const Case cases[] = {
      {"identity", Mat4::identity(), Mat4::identity()},
      {"diagonal", from_rows({{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, -8}}),
       from_rows({{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, -0.125f}})},
      // A permutation needs row swaps and its inverse is its transpose.
      {"permutation", from_rows({{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}}),
       from_rows({{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}})},
      {"translation", from_rows({{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}, {0, 0, 0, 1}}),
       from_rows({{1, 0, 0, -10}, {0, 1, 0, -20}, {0, 0, 1, -30}, {0, 0, 0, 1}})},
  };
  for (const Case &c : cases) {
    Mat4 inv = Kvt::LinAl::inverse(c.m);
    EXPECT_EQ(inv, c.inverse) << c.name << "\n" << show(inv);
  }
  // For a permutation matrix, the transpose equals the inverse.
  EXPECT_EQ(transpose(cases[2].m), cases[2].inverse);
}

TEST(LinAl, InverseOfGeneralMatrices) {
  // A fixed seed makes the 200 random matrices identical on every run, so a failing case number
  // can be reproduced.
  std::srand(12345);
  for (int n = 0; n < 200; ++n) {
    Mat4 m;
    for (unsigned i = 0; i < 16; ++i)
      m[i] = float(std::rand() % 2001 - 1000) / 100.0f;
    Mat4 inv;
    try {
      inv = Kvt::LinAl::inverse(m);
    } catch (const Kvt::LinAl::not_invertible &) {
      continue;
    }
    Mat4 p = m * inv;
    for (unsigned r = 0; r < 4; ++r)
      for (unsigned c = 0; c < 4; ++c)
        EXPECT_NEAR(p(r, c), r == c ? 1.0f : 0.0f, 1e-3f) << "case " << n << "\n" << show(m);
  }
  Matrix<float, 3, 3> m3;
  const float v3[9] = {4, 2, 0, 7, 6, 1, 2, 1, 3};
  m3 = Matrix<float, 3, 3>(v3);
  // This checks that inverse also works for a size other than 4, using a tighter tolerance because
  // this single fixed matrix is small.
  Matrix<float, 3, 3> p3 = m3 * Kvt::LinAl::inverse(m3);
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_NEAR(p3(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
}

TEST(LinAl, SingularMatricesThrow) {
  struct Case {
    const char *name;
    Mat4 m;
  };
  const Case cases[] = {
      {"zero first column", from_rows({{0, 1, 2, 3}, {0, 4, 5, 6}, {0, 7, 8, 9}, {0, 1, 1, 1}})},
      {"zero matrix", Mat4()},
      {"equal rows", from_rows({{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
      {"zero scale", from_rows({{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
  };
  for (const Case &c : cases) {
    try {
      Kvt::LinAl::inverse(c.m);
      // ADD_FAILURE records the failure but keeps the loop running, so every case is reported.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const Kvt::LinAl::not_invertible &e) {
      EXPECT_STREQ(e.what(), "") << c.name;
    }
  }
  // A tiny pivot is still accepted.
  Mat4 tiny = Mat4::identity();
  // The result must come back as 1e30, so the pivot check cannot reject any nonzero pivot as small
  // as 1e-30.
  tiny(2, 2) = 1e-30f;
  EXPECT_FLOAT_EQ(Kvt::LinAl::inverse(tiny)(2, 2), 1e30f);
}

} // namespace
