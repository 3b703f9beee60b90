#include "demo/terrainheightmap.h"

#include "core/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Vector2 = TerrainHeightmap::Vector2;

// The standard library's minstd_rand is the same generator, with the same
// treatment of seeds that are multiples of the modulus: an independent
// source of the noise sequence.
struct Noise {
  std::minstd_rand random;
  explicit Noise(unsigned seed) : random(seed) {}
  float operator()() {
    const double u = (random() - 1) / 2147483648.0;
    return -0.5f + 1.0f * static_cast<float>(u);
  }
};

// The terrain of the show: built once, it takes a moment.
const TerrainHeightmap &show_terrain() {
  static const std::unique_ptr<TerrainHeightmap> terrain(
      new TerrainHeightmap(12, 3, 0.5f, 2000.0f, 0x3ED7AC6E));
  return *terrain;
}

// The floats that the terrain defines: the heights row by row, then each
// mipmap level in turn.
std::vector<float> defined_floats(const TerrainHeightmap &t) {
  const unsigned last = t.get_levels();
  const float *end = t.get_level(last) + std::size_t(t.get_level_width(last)) * t.get_level_height(last);
  return std::vector<float>(t.get_data(), end);
}

TEST(TerrainHeightmapTest, FiveByFiveMapWorkedByHand) {
  // n = 2, k = 1: a 3 x 3 lattice two samples apart, then one level of
  // diamonds and squares, each mean taken over the neighbours inside only.
  const float F = 8.0f;
  TerrainHeightmap terrain(2, 1, 1.0f, F, 42);
  ASSERT_EQ(terrain.get_width(), 5u);
  ASSERT_EQ(terrain.get_height(), 5u);

  Noise noise(42);
  float h[5][5] = {}; // h[y][x]
  const float a1 = F / 2;
  for (int y : {0, 2, 4})
    for (int x : {0, 2, 4})
      h[y][x] = noise() * a1;
  const float a0 = a1 / 2;
  // Diamonds: the four corners, all inside.
  h[1][1] = (h[2][2] + h[2][0] + h[0][0] + h[0][2]) / 4 + noise() * a0;
  h[1][3] = (h[2][4] + h[2][2] + h[0][2] + h[0][4]) / 4 + noise() * a0;
  h[3][1] = (h[4][2] + h[4][0] + h[2][0] + h[2][2]) / 4 + noise() * a0;
  h[3][3] = (h[4][4] + h[4][2] + h[2][2] + h[2][4]) / 4 + noise() * a0;
  // Squares, neighbours taken right, below, left, above.
  h[0][1] = (h[0][2] + h[1][1] + h[0][0]) / 3 + noise() * a0;
  h[0][3] = (h[0][4] + h[1][3] + h[0][2]) / 3 + noise() * a0;
  h[1][0] = (h[1][1] + h[2][0] + h[0][0]) / 3 + noise() * a0;
  h[1][2] = (h[1][3] + h[2][2] + h[1][1] + h[0][2]) / 4 + noise() * a0;
  h[1][4] = (h[2][4] + h[1][3] + h[0][4]) / 3 + noise() * a0;
  h[2][1] = (h[2][2] + h[3][1] + h[2][0] + h[1][1]) / 4 + noise() * a0;
  h[2][3] = (h[2][4] + h[3][3] + h[2][2] + h[1][3]) / 4 + noise() * a0;
  h[3][0] = (h[3][1] + h[4][0] + h[2][0]) / 3 + noise() * a0;
  h[3][2] = (h[3][3] + h[4][2] + h[3][1] + h[2][2]) / 4 + noise() * a0;
  h[3][4] = (h[4][4] + h[3][3] + h[2][4]) / 3 + noise() * a0;
  h[4][1] = (h[4][2] + h[4][0] + h[3][1]) / 3 + noise() * a0;
  h[4][3] = (h[4][4] + h[4][2] + h[3][3]) / 3 + noise() * a0;

  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_FLOAT_EQ(terrain.get_sample(x, y), h[y][x]) << "sample " << x << ", " << y;

  // Bilinear heights, clamped to the inner samples 1 .. 3.
  struct Case {
    float x, y, expected;
  } cases[] = {
      {2.0f, 3.0f, h[3][2]},
      {1.5f, 2.25f,
       0.75f * (0.5f * h[2][1] + 0.5f * h[2][2]) + 0.25f * (0.5f * h[3][1] + 0.5f * h[3][2])},
      {-10.0f, -3.0f, h[1][1]},
      {100.0f, 100.0f, h[3][3]},
      {0.0f, 2.5f, 0.5f * h[2][1] + 0.5f * h[3][1]},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(terrain.get_height(c.x, c.y), c.expected, 1e-5f) << c.x << ", " << c.y;
  EXPECT_EQ(terrain.get_height(Vector2(1.5f, 2.25f)), terrain.get_height(1.5f, 2.25f));
}

TEST(TerrainHeightmapTest, SeedsThatAreMultiplesOfTheModulusActAsSeedOne) {
  const TerrainHeightmap one(5, 2, 1.0f, 100.0f, 1);
  const std::vector<float> reference = defined_floats(one);
  ASSERT_EQ(reference.size(), 33u * 33 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1);
  for (unsigned seed : {0u, 2147483647u, 4294967294u, 2147483648u}) {
    const TerrainHeightmap t(5, 2, 1.0f, 100.0f, seed);
    EXPECT_EQ(defined_floats(t), reference) << "seed " << seed;
  }
  const TerrainHeightmap two(5, 2, 1.0f, 100.0f, 2);
  EXPECT_NE(defined_floats(two), reference);
  const TerrainHeightmap again(5, 2, 1.0f, 100.0f, 2);
  EXPECT_EQ(defined_floats(again), defined_floats(two));
}

TEST(TerrainHeightmapTest, ArrayPastTheChainIsZero) {
  // Blocks of the array's size, filled and given back first, so that the
  // allocator has something other than fresh zeros to hand to the terrain.
  for (unsigned n : {0u, 1u, 4u, 7u}) {
    const std::size_t floats = 2 * std::size_t((1u << n) + 1) * ((1u << n) + 1);
    for (int i = 0; i < 4; ++i) {
      std::unique_ptr<float[]> dirt(new float[floats]);
      std::fill(dirt.get(), dirt.get() + floats, 1e30f);
    }
    const TerrainHeightmap t(n, 0, 1.0f, 10.0f, 3);
    ASSERT_EQ(t.get_data_size(), floats);
    const std::size_t defined = defined_floats(t).size();
    ASSERT_LT(defined, floats) << "n " << n;
    const std::size_t zeros =
        std::size_t(std::count(t.get_data() + defined, t.get_data() + t.get_data_size(), 0.0f));
    EXPECT_EQ(zeros, floats - defined) << "n " << n;
    const std::vector<float> heights(std::size_t(t.get_width()) * t.get_height(), 0.5f);
    const TerrainHeightmap given(n, 1.0f, 10.0f, heights);
    EXPECT_EQ(std::count(given.get_data() + defined, given.get_data() + given.get_data_size(), 0.0f),
              std::ptrdiff_t(floats - defined))
        << "given heights, n " << n;
  }
}

TEST(TerrainHeightmapTest, EachMipmapIsTheMaximumOfItsTwoByTwo) {
  for (unsigned n : {0u, 1u, 3u, 6u}) {
    const TerrainHeightmap t(n, 0, 1.0f, 10.0f, 7);
    ASSERT_EQ(t.get_level_width(0), (1u << n) + 1);
    for (unsigned i = 1; i <= n; ++i) {
      const unsigned w = t.get_level_width(i), h = t.get_level_height(i);
      ASSERT_EQ(w, 1u << (n - i)) << "n " << n << " level " << i;
      ASSERT_EQ(h, 1u << (n - i));
      ASSERT_EQ(t.get_level(i), t.get_level(i - 1) + std::size_t(t.get_level_width(i - 1)) *
                                                          t.get_level_height(i - 1));
      const unsigned pw = t.get_level_width(i - 1);
      const float *prev = t.get_level(i - 1);
      for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
          const float expected =
              std::max({prev[2 * y * pw + 2 * x], prev[2 * y * pw + 2 * x + 1],
                        prev[(2 * y + 1) * pw + 2 * x], prev[(2 * y + 1) * pw + 2 * x + 1]});
          ASSERT_EQ(t.get_level(i)[y * w + x], expected) << "n " << n << " level " << i;
        }
    }
    // The last level is the highest of all samples but the last row and
    // column.
    if (n == 0)
      continue;
    float top = -1e30f;
    for (unsigned y = 0; y + 1 < t.get_height(); ++y)
      for (unsigned x = 0; x + 1 < t.get_width(); ++x)
        top = std::max(top, t.get_sample(x, y));
    EXPECT_EQ(t.get_level(n)[0], top) << "n " << n;
  }
}

TEST(TerrainHeightmapTest, ShowTerrainAndCloudsHaveFixedHashes) {
  const TerrainHeightmap &t = show_terrain();
  ASSERT_EQ(t.get_data_size(), 2u * 4097 * 4097);
  EXPECT_EQ(t.get_data_size() * sizeof(float), 134283272u);
  EXPECT_EQ(Kvt::hash64(t.get_data(), unsigned(t.get_data_size() * sizeof(float))),
            16493205221746650763ull);
  const std::vector<std::uint8_t> clouds = TerrainHeightmap::make_clouds();
  ASSERT_EQ(clouds.size(), 128u * 128 * 32);
  EXPECT_EQ(Kvt::hash64(clouds.data(), unsigned(clouds.size())), 5105001614852993629ull);
  EXPECT_EQ(TerrainHeightmap::make_clouds(), clouds);
}

TEST(TerrainHeightmapTest, ProxyEnclosesTheShowTerrainFromAbove) {
  const TerrainHeightmap &t = show_terrain();
  const float F = 2000.0f;
  ASSERT_EQ(t.get_patch_count(), 2u);
  // The highest level-0 sample under each level-5 texel, from the heights
  // themselves rather than the mipmaps.
  const unsigned wl = 128;
  std::vector<float> texel_max(wl * wl, -1e30f);
  for (unsigned y = 0; y < 4096; ++y)
    for (unsigned x = 0; x < 4096; ++x) {
      float &m = texel_max[(y / 32) * wl + x / 32];
      m = std::max(m, t.get_sample(x, y));
    }
  bool some_above = false;
  for (unsigned j = 0; j < 2; ++j)
    for (unsigned i = 0; i < 2; ++i) {
      const TerrainHeightmap::Patch patch = t.build_patch(i, j);
      ASSERT_EQ(patch.cols, 64u);
      ASSERT_EQ(patch.rows, 64u);
      ASSERT_EQ(patch.vertices.size(), 65u * 65u);
      for (unsigned r = 0; r <= 64; ++r)
        for (unsigned c = 0; c <= 64; ++c) {
          const unsigned x = i * 64 + c, y = j * 64 + r;
          const auto &v = patch.vertices[r * 65 + c];
          ASSERT_EQ(v.x, x * 16.0f);
          ASSERT_EQ(v.y, y * 16.0f);
          // The texels touching vertex (x, y), less column and row 0 where
          // they are reached from vertex 1.
          float expected = -F / 2;
          for (unsigned ty = (y > 0 ? y - 1 : 0); ty <= y; ++ty)
            for (unsigned tx = (x > 0 ? x - 1 : 0); tx <= x; ++tx) {
              if (tx >= wl || ty >= wl)
                continue;
              if ((tx == 0 && x == 1) || (ty == 0 && y == 1))
                continue;
              expected = std::max(expected, texel_max[ty * wl + tx]);
            }
          ASSERT_EQ(v.z, expected) << "patch " << i << ", " << j << " vertex " << c << ", " << r;
          ASSERT_GE(v.z, -F / 2);
          some_above |= v.z > -F / 2;
        }
    }
  EXPECT_TRUE(some_above);
}

// A point is above the proxy when it lies over the proxy's extent and
// above the highest corner of the proxy cell under it: then it is above the
// cell's triangles, whose heights lie between their corners'.
TEST(TerrainHeightmapTest, AboveProxy) {
  const TerrainHeightmap t(7, 2, 2.0f, 300.0f, 12345);
  const TerrainHeightmap::Patch patch = t.build_patch(0, 0);
  ASSERT_EQ(patch.cols, 4u);
  const float cell = 64.0f;
  auto corner_max = [&](unsigned cx, unsigned cy) {
    float m = -1e30f;
    for (unsigned v = 0; v < 4; ++v)
      m = std::max(m, patch.vertices[(cy + (v >> 1)) * 5 + cx + (v & 1)].z);
    return m;
  };
  for (unsigned cy = 0; cy < 4; ++cy)
    for (unsigned cx = 0; cx < 4; ++cx)
      for (float fx : {0.0f, 0.3f, 0.99f})
        for (float fy : {0.0f, 0.5f, 0.99f}) {
          const float x = (cx + fx) * cell, y = (cy + fy) * cell, top = corner_max(cx, cy);
          EXPECT_TRUE(t.above_proxy(x, y, top + 0.01f)) << x << "," << y;
          EXPECT_FALSE(t.above_proxy(x, y, top)) << x << "," << y;
          EXPECT_FALSE(t.above_proxy(x, y, top - 50.0f)) << x << "," << y;
        }
  // Beside the proxy, however high, and with no proxy at all.
  for (const auto &p : {std::make_pair(-0.01f, 100.0f), std::make_pair(100.0f, -0.01f), std::make_pair(256.0f, 100.0f),
                        std::make_pair(100.0f, 256.0f), std::make_pair(1e30f, 1e30f)})
    EXPECT_FALSE(t.above_proxy(p.first, p.second, 1e6f)) << p.first << "," << p.second;
  EXPECT_FALSE(t.above_proxy(std::nanf(""), 10.0f, 1e6f));
  const TerrainHeightmap small(4, 2, 2.0f, 300.0f, 1);
  EXPECT_FALSE(small.above_proxy(1.0f, 1.0f, 1e6f));
}

TEST(TerrainHeightmapTest, SmallTerrainProxyIsOnePatch) {
  struct Case {
    unsigned n;
    unsigned cells;
  } cases[] = {{3, 0}, {5, 1}, {7, 4}, {11, 64}};
  for (const Case &c : cases) {
    const TerrainHeightmap t(c.n, 0, 2.0f, 40.0f, 3);
    ASSERT_EQ(t.get_patch_count(), 1u) << "n " << c.n;
    const auto patch = t.build_patch(0, 0);
    EXPECT_EQ(patch.cols, c.cells) << "n " << c.n;
    EXPECT_EQ(patch.vertices.size(), std::size_t(c.cells + 1) * (c.cells + 1)) << "n " << c.n;
    for (const auto &v : patch.vertices)
      EXPECT_GE(v.z, -20.0f);
  }
}

// Interpolation passes checked on the finished volume: voxels on a lattice
// line of an axis keep their values through the later passes, so every
// voxel between them must be the clamped blend of its four lattice
// neighbours along that axis.
TEST(TerrainHeightmapTest, CloudsAreClampedPeriodicHermiteBlendsOfTheLattice) {
  const std::vector<std::uint8_t> v = TerrainHeightmap::make_clouds();
  const unsigned W = 128, H = 128, D = 32;
  auto at = [&](unsigned x, unsigned y, unsigned z) { return int(v[(z * H + y) * W + x]); };

  // The lattice bytes: the generator seeded with 1, draws past the last
  // whole multiple of q rejected.
  std::minstd_rand random(1);
  const unsigned q = 2147483645u / 224;
  for (unsigned z = 0; z < D; z += 4)
    for (unsigned y = 0; y < H; y += 4)
      for (unsigned x = 0; x < W; x += 4) {
        unsigned s;
        do
          s = random();
        while (s - 1 >= 224 * q);
        ASSERT_EQ(at(x, y, z), int(16 + (s - 1) / q)) << x << " " << y << " " << z;
      }

  const double weights[3][4] = {{0.84375, 0.140625, 0.15625, -0.046875},
                                {0.5, 0.125, 0.5, -0.125},
                                {0.15625, 0.046875, 0.84375, -0.140625}};
  int clamped = 0;
  auto check = [&](auto value, unsigned length, const char *axis) {
    for (unsigned i = 0; i < length; i += 4) {
      const int pm1 = value((i + length - 4) % length), p0 = value(i);
      const int p1 = value((i + 4) % length), p2 = value((i + 8) % length);
      const int m0 = (p1 - pm1) / 2, m1 = (p2 - p0) / 2;
      for (unsigned k = 1; k < 4; ++k) {
        const double *w = weights[k - 1];
        const long raw = std::lround(std::trunc(w[0] * p0 + w[1] * m0 + w[2] * p1 + w[3] * m1));
        clamped += raw < 0 || raw > 255;
        const int expected = int(std::min(255L, std::max(0L, raw)));
        if (value(i + k) != expected) {
          ADD_FAILURE() << axis << " at " << i + k << ": " << value(i + k) << " != " << expected;
          return false;
        }
      }
    }
    return true;
  };
  for (unsigned y = 0; y < H; y += 4)
    for (unsigned x = 0; x < W; x += 4)
      ASSERT_TRUE(check([&](unsigned z) { return at(x, y, z); }, D, "z"));
  for (unsigned z = 0; z < D; ++z)
    for (unsigned x = 0; x < W; x += 4)
      ASSERT_TRUE(check([&](unsigned y) { return at(x, y, z); }, H, "y"));
  for (unsigned z = 0; z < D; ++z)
    for (unsigned y = 0; y < H; ++y)
      ASSERT_TRUE(check([&](unsigned x) { return at(x, y, z); }, W, "x"));
  // The overshoot happens in the show's volume: the clamp is not idle.
  EXPECT_GT(clamped, 0);
}

TEST(TerrainHeightmapTest, BadSizesThrow) {
  EXPECT_THROW(TerrainHeightmap(14, 3, 1.0f, 1.0f, 1), std::bad_array_new_length);
  EXPECT_THROW(TerrainHeightmap(40, 3, 1.0f, 1.0f, 1), std::bad_array_new_length);
  EXPECT_THROW(TerrainHeightmap(4, 5, 1.0f, 1.0f, 1), std::invalid_argument);
  EXPECT_THROW(TerrainHeightmap(4, -1, 1.0f, 1.0f, 1), std::invalid_argument);
  EXPECT_THROW(TerrainHeightmap(2, 1.0f, 1.0f, std::vector<float>(24)), std::invalid_argument);
  const TerrainHeightmap t(2, 1.0f, 1.0f, std::vector<float>(25, 3.0f));
  EXPECT_EQ(t.get_level(2)[0], 3.0f);
  EXPECT_THROW(t.plan_path(Vector2(0, 0), Vector2(1, 0), 1.0f, -0.1f), std::invalid_argument);
  EXPECT_THROW(t.plan_path(Vector2(0, 0), Vector2(1, 0), 1.0f, 1.5707f), std::invalid_argument);
}

// A terrain of given heights, 2^n + 1 samples a side, one unit apart.
TerrainHeightmap shaped_terrain(unsigned n, float (*shape)(float x, float y)) {
  const unsigned w = (1u << n) + 1;
  std::vector<float> heights(w * w);
  for (unsigned y = 0; y < w; ++y)
    for (unsigned x = 0; x < w; ++x)
      heights[y * w + x] = shape(float(x), float(y));
  return TerrainHeightmap(n, 1.0f, 2000.0f, heights);
}

TEST(TerrainHeightmapTest, PathGoesStraightOnFlatGround) {
  struct Case {
    const char *name;
    TerrainHeightmap terrain;
  } cases[] = {
      {"flat", shaped_terrain(10, [](float, float) { return 0.0f; })},
      // A slope straight ahead: every candidate across it is equally high.
      {"uphill", shaped_terrain(10, [](float, float y) { return 0.5f * y; })},
      {"generated flat", TerrainHeightmap(10, 2, 0.5f, 0.0f, 77)},
  };
  for (const Case &c : cases) {
    const Vector2 start(300.0f, 100.0f);
    const Vector2 d(0.0f, 1.0f);
    const auto path = c.terrain.plan_path(start, d, 0.5f, float(M_PI / 360));
    ASSERT_EQ(path.size(), 1001u) << c.name;
    for (std::size_t k = 0; k < path.size(); ++k) {
      ASSERT_EQ(path[k].x, 300.0f) << c.name << " point " << k;
      ASSERT_NEAR(path[k].y, 100.0f + 0.5f * k, 1e-3f) << c.name << " point " << k;
    }
  }
}

TEST(TerrainHeightmapTest, PathTurnsIntoASlopedValley) {
  // A valley along x = 450 that rises gently ahead; the path starts 50
  // units to its left, heading along it.
  const TerrainHeightmap t =
      shaped_terrain(10, [](float x, float y) { return 2.0f * std::fabs(x - 450.0f) + 0.1f * y; });
  const auto path = t.plan_path(Vector2(400.0f, 10.0f), Vector2(0.0f, 1.0f), 1.0f,
                                float(M_PI / 360));
  ASSERT_EQ(path.size(), 1001u);
  EXPECT_EQ(path[0], Vector2(400.0f, 10.0f));
  for (std::size_t k = 1; k < path.size(); ++k)
    ASSERT_NEAR(Kvt::LinAl::length(path[k] - path[k - 1]), 1.0f, 1e-4f) << "point " << k;
  // It steers right towards the valley and keeps to it to the end.
  EXPECT_GT(path[100].x, 401.0f);
  for (std::size_t k = 600; k < path.size(); ++k)
    ASSERT_NEAR(path[k].x, 450.0f, 10.0f) << "point " << k;
  EXPECT_GT(path.back().y, 900.0f);

  // The mirrored valley on the other side is followed the same way.
  const TerrainHeightmap left =
      shaped_terrain(10, [](float x, float y) { return 2.0f * std::fabs(x - 350.0f) + 0.1f * y; });
  const auto back = left.plan_path(Vector2(400.0f, 10.0f), Vector2(0.0f, 1.0f), 1.0f,
                                   float(M_PI / 360));
  for (std::size_t k = 0; k < path.size(); ++k)
    ASSERT_NEAR(back[k].x - 400.0f, 400.0f - path[k].x, 1e-2f) << "point " << k;
}

} // namespace
