#include "demo/bendtable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

const unsigned W = BendTable::WIDTH, Y = BendTable::AMOUNTS, Z = BendTable::ANGLES;

float phi_at(const std::vector<float> &t, unsigned x, unsigned y, unsigned z) {
  return t[(((z * Y) + y) * W + x) * 2];
}
float ratio_at(const std::vector<float> &t, unsigned x, unsigned y, unsigned z) {
  return t[(((z * Y) + y) * W + x) * 2 + 1];
}

TEST(BendTableTest, UnbentRowIsStraight) {
  const std::vector<float> t = BendTable::compute();
  ASSERT_EQ(t.size(), 64u * 16 * 64 * 2);
  for (unsigned y = 0; y < Y; ++y)
    for (unsigned x = 0; x < W; ++x) {
      EXPECT_EQ(phi_at(t, x, y, 0), 0.0f) << x << ", " << y;
      EXPECT_NEAR(ratio_at(t, x, y, 0), 1.0f, 1e-5f) << x << ", " << y;
    }
}

TEST(BendTableTest, OuterEdgeFacesTheBendAngleWhateverTheAmount) {
  const std::vector<float> t = BendTable::compute();
  for (unsigned z = 0; z < Z; ++z) {
    const float a = z * 0.5f / 63 * 2.0f * float(M_PI);
    for (unsigned y = 0; y < Y; ++y) {
      EXPECT_FLOAT_EQ(phi_at(t, 63, y, z), a) << y << ", " << z;
      EXPECT_EQ(ratio_at(t, 0, y, z), 1.0f) << y << ", " << z;
    }
  }
  EXPECT_NEAR(phi_at(t, 63, 0, 63), M_PI, 1e-6);
}

// Against the curve worked in double precision: the directions, and the
// curve parameter u = r e at which the piecewise-linear arc length reaches
// the flat length e.
TEST(BendTableTest, MatchesTheCurveInDoublePrecision) {
  const std::vector<float> t = BendTable::compute();
  double worst_phi = 0, worst_length = 0;
  for (unsigned z = 0; z < Z; ++z)
    for (unsigned y = 0; y < Y; ++y) {
      const double a = M_PI * z / 63, b = 4.0 * y / 15;
      std::vector<double> length(W);
      double px = 0, py = 0, total = 0;
      for (unsigned x = 0; x < W; ++x) {
        const double e = x / 63.0;
        const double phi = a * (b * e * (1 - e) * (1 - e) + e * e * (3 - 2 * e));
        worst_phi = std::max(worst_phi, std::fabs(phi - phi_at(t, x, y, z)));
        const double cx = -e * std::sin(phi), cy = e * std::cos(phi);
        total += std::hypot(cx - px, cy - py);
        length[x] = total;
        px = cx;
        py = cy;
      }
      for (unsigned x = 1; x < W; ++x) {
        const double e = x / 63.0;
        const double r = ratio_at(t, x, y, z);
        ASSERT_GT(r, 0.0) << x << ", " << y << ", " << z;
        // The bent sheet is never shorter than its chord: no stretching.
        ASSERT_LE(r, 1.0 + 1e-5) << x << ", " << y << ", " << z;
        const double pos = r * e * 63;
        const unsigned j = std::min(unsigned(pos), W - 2);
        const double at = length[j] + (pos - j) * (length[j + 1] - length[j]);
        worst_length = std::max(worst_length, std::fabs(at - e));
      }
    }
  EXPECT_LT(worst_phi, 1e-5);
  EXPECT_LT(worst_length, 1e-4);
}

// Read as the sheet's shader reads the texture: the texels themselves at
// their centres, the mean of two neighbours halfway between them along
// each axis, the edge texels beyond the edges, and the angle's sign
// ignored.
TEST(BendTableTest, SampleFiltersAsTheTextureDoes) {
  const std::vector<float> t = BendTable::compute();
  // A place, an amount and an angle in turns from texel indices.
  auto place = [](float x) { return x / 63.0f; };
  auto amount = [](float y) { return y * 4.0f / 15.0f; };
  auto turns = [](float z) { return z / 126.0f; };
  struct Case {
    const char *name;
    float x, y, z;
    // The texels whose mean is expected.
    unsigned ax, ay, az, bx, by, bz;
  } const cases[] = {
      {"a texel's centre", 20, 7, 40, 20, 7, 40, 20, 7, 40},
      {"halfway across", 20.5f, 7, 40, 20, 7, 40, 21, 7, 40},
      {"halfway between amounts", 20, 7.5f, 40, 20, 7, 40, 20, 8, 40},
      {"halfway between angles", 20, 7, 40.5f, 20, 7, 40, 20, 7, 41},
      {"past the outer edge", 70, 15, 63, 63, 15, 63, 63, 15, 63},
      {"before the spine", -3, 0, 10, 0, 0, 10, 0, 0, 10},
      {"the last corner", 63, 15, 63, 63, 15, 63, 63, 15, 63},
  };
  for (const Case &c : cases)
    for (float sign : {1.0f, -1.0f}) {
      const std::array<float, 2> got = BendTable::sample(t, place(c.x), amount(c.y), sign * turns(c.z));
      const float phi = (phi_at(t, c.ax, c.ay, c.az) + phi_at(t, c.bx, c.by, c.bz)) / 2;
      const float ratio = (ratio_at(t, c.ax, c.ay, c.az) + ratio_at(t, c.bx, c.by, c.bz)) / 2;
      EXPECT_NEAR(got[0], phi, 2e-5f) << c.name << ", sign " << sign;
      EXPECT_NEAR(got[1], ratio, 2e-5f) << c.name << ", sign " << sign;
    }
}

TEST(BendTableTest, SameEveryTime) {
  EXPECT_EQ(BendTable::compute(), BendTable::compute());
}

} // namespace
