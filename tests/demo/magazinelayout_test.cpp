#include "demo/magazinelayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

const float T = 0.0002f, W = 0.21f, D = 0.006f;
const float FAN = T / W;
const double PI = 3.14159265358979323846;

MagazineLayout show_layout() { return MagazineLayout(44, T, W, D); }

// The spine angle for a position and count, as the sheets' absolute
// directions are measured against it.
double spine_angle(double P, double f, unsigned n, unsigned N) {
  return ((P + n * f) * 0.5 / N - 0.25) * 2 * PI;
}

TEST(MagazineLayoutTest, ClosedMagazineLiesOnTheRightStackFannedByThickness) {
  const MagazineLayout m = show_layout();
  EXPECT_NEAR(m.get_spine_angle(), -PI / 2, 1e-6);
  EXPECT_EQ(m.get_current(), 0);
  EXPECT_EQ(m.get_first_visible(), 0);
  EXPECT_EQ(m.get_last_visible(), 0);
  for (unsigned i = 0; i < 44; ++i) {
    EXPECT_NEAR(m.get_sheet(i).angle, (43.0 - i) * 0.0002 / 0.21, 1e-6) << i;
    EXPECT_NEAR(m.get_sheet(i).amount, 1.5 + 1.5 * i / 44, 1e-6) << i;
  }
  // Lying flat, each sheet's spine end is stacked by its place across the
  // spine: sheet 0 on top at the spine's thickness, the last at the bottom.
  for (unsigned i : {0u, 21u, 43u}) {
    const Kvt::GL::Matrix &mat = m.get_sheet(i).matrix;
    EXPECT_NEAR(mat(0, 3), 0.0f, 1e-7) << i;
    EXPECT_NEAR(mat(1, 3), 0.0f, 1e-7) << i;
    EXPECT_NEAR(mat(2, 3), D * (1.0 - i / 43.0), 1e-7) << i;
  }
}

TEST(MagazineLayoutTest, TurnsPlaceTheMovingSheetsAndTheVisibleRange) {
  struct Moving {
    unsigned sheet;
    double w;
  };
  struct Case {
    float position;
    unsigned count;
    float spread;
    std::vector<Moving> moving;
    int current, first_visible, last_visible;
  };
  const Case cases[] = {
      // One sheet from 3, halfway.
      {3.5f, 1, 0.0f, {{3, 0.5}}, 3, 2, 4},
      // Its end: position 4, sheet 4 waiting with no progress.
      {4.0f, 1, 0.0f, {{4, 0.0}}, 4, 3, 4},
      // Three sheets staggered by a third of the turn.
      {0.3f, 3, 0.0f, {{0, 0.5}, {1, 1.0 / 6}}, 1, 0, 2},
      {0.9f, 3, 0.0f, {{2, 5.0 / 6}}, 2, 1, 3},
      {3.0f, 1, 0.0f, {{3, 0.0}}, 3, 2, 3},
      // An explicit spread: two sheets, the second half a turn behind.
      {10.5f, 2, 0.5f, {{10, 0.75}, {11, 0.25}}, 11, 9, 12},
      // Everything turned.
      {44.0f, 1, 0.0f, {}, 44, 43, 43},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.count << " " << c.spread);
    MagazineLayout m = show_layout();
    m.turn(c.position, c.count, c.spread);
    EXPECT_EQ(m.get_current(), c.current);
    EXPECT_EQ(m.get_first_visible(), c.first_visible);
    EXPECT_EQ(m.get_last_visible(), c.last_visible);
    const int P = int(c.position);
    const double A = spine_angle(P, c.position - P, c.count, 44);
    EXPECT_NEAR(m.get_spine_angle(), A, 1e-5);
    for (const Moving &mv : c.moving) {
      // A moving sheet's direction relative to the world runs from -pi/2 to
      // +pi/2 with its progress, fanned by the sheets on either side.
      const double expect = (0.5 * mv.w - 0.25) * 2 * PI + ((43.0 - mv.sheet) * (1 - mv.w) - mv.sheet * mv.w) * FAN - A;
      EXPECT_NEAR(m.get_sheet(mv.sheet).angle, expect, 2e-5) << mv.sheet;
      EXPECT_EQ(m.get_sheet(mv.sheet).amount, 1.5f) << mv.sheet;
    }
    // Sheets before the moving ones lie on the left stack, those after on the
    // right, at their fanned directions.
    const unsigned lo = c.moving.empty() ? unsigned(c.current) : c.moving.front().sheet;
    const unsigned hi = c.moving.empty() ? unsigned(c.current) : c.moving.back().sheet;
    for (unsigned i = 0; i < 44; ++i) {
      if (i < lo) {
        EXPECT_NEAR(m.get_sheet(i).angle + A, PI / 2 - i * FAN, 2e-5) << i;
        EXPECT_GE(m.get_sheet(i).amount, 1.5f - 1e-6f) << i;
      } else if (i > hi) {
        EXPECT_NEAR(m.get_sheet(i).angle + A, (43.0 - i) * FAN - PI / 2, 2e-5) << i;
        EXPECT_GE(m.get_sheet(i).amount, 1.5f - 1e-6f) << i;
      }
    }
  }
}

TEST(MagazineLayoutTest, BadTurnsAreRefusedWithoutChange) {
  MagazineLayout m = show_layout();
  m.turn(5.25f, 2, 0.0f);
  const float before = m.get_sheet(5).angle;
  const int current = m.get_current();
  struct Case {
    float position;
    unsigned count;
    float spread;
  } const bad[] = {
      {44.5f, 1, 0.0f}, {3.0f, 0, 0.0f}, {3.0f, 1, -0.1f}, {-0.5f, 1, 0.0f}, {NAN, 1, 0.0f}, {3.0f, 1, NAN}, {3.0f, 1, INFINITY},
  };
  for (const Case &c : bad) {
    try {
      m.turn(c.position, c.count, c.spread);
      ADD_FAILURE() << c.position << " " << c.count << " " << c.spread << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Magazine::turn_pages");
    }
  }
  EXPECT_EQ(m.get_sheet(5).angle, before);
  EXPECT_EQ(m.get_current(), current);
  EXPECT_NO_THROW(m.turn(44.0f, 1, 0.0f));
}

TEST(MagazineLayoutTest, SheetCountAndIndicesAreChecked) {
  for (unsigned n : {0u, 1u}) {
    try {
      MagazineLayout(n, T, W, D);
      ADD_FAILURE() << n;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Magazine::Magazine");
    }
  }
  const MagazineLayout two(2, T, W, D);
  EXPECT_NO_THROW(two.get_sheet(1));
  try {
    two.get_sheet(2);
    ADD_FAILURE();
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "Magazine::get_page");
  }
}

TEST(MagazineLayoutTest, SurfaceCurveRunsFromEdgeToSpineToEdge) {
  MagazineLayout m = show_layout();
  // Open in the middle: the spine stands upright, sheet 21 lies on the left
  // stack, sheet 22 on the right.
  m.turn(22.0f, 1, 0.0f);
  ASSERT_EQ(m.get_first_visible(), 21);
  ASSERT_EQ(m.get_last_visible(), 22);
  const double a21 = PI / 2 - 21 * FAN, a22 = -PI / 2 + 21 * FAN;
  const double x21 = (21.0 / 43 - 0.5) * D, x22 = (22.0 / 43 - 0.5) * D;

  const auto two = m.surface_curve(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(two[0].x, x21 - W * std::sin(a21), 1e-6);
  EXPECT_NEAR(two[0].y, W * std::cos(a21), 1e-6);
  EXPECT_NEAR(two[1].x, x22 - W * std::sin(a22), 1e-6);
  EXPECT_NEAR(two[1].y, W * std::cos(a22), 1e-6);

  // An odd count puts its middle point at the spine of the second sheet.
  const auto three = m.surface_curve(3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_NEAR(three[1].x, x22, 1e-7);
  EXPECT_NEAR(three[1].y, 0.0, 1e-7);

  // A fine curve sweeps from left to right without folding back far.
  const auto fine = m.surface_curve(64);
  ASSERT_EQ(fine.size(), 64u);
  EXPECT_LT(fine.front().x, -0.2f);
  EXPECT_GT(fine.back().x, 0.2f);
  for (const auto &p : fine) {
    EXPECT_GE(p.y, -1e-4f);
    EXPECT_LE(p.y, W);
  }

  for (unsigned n : {0u, 1u}) {
    try {
      m.surface_curve(n);
      ADD_FAILURE() << n;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Magazine::get_surface_curve");
    }
  }
}

TEST(MagazineLayoutTest, DropFallsThenBouncesLower) {
  struct Case {
    float beat;
    float height;
  } const cases[] = {
      {0.0f, 1.0f}, {1.0f, 0.75f}, {2.0f, 0.0f}, {2.5f, 0.0625f}, {3.0f, 0.0f}, {3.5f, 0.015625f}, {3.75f, 0.01171875f},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(MagazineLayout::drop_height(c.beat + 10.0f, 10.0f, 4.0f), c.height, 1e-6) << c.beat;
  // Past its length the bounces go on, each peaking at a quarter of the one
  // before.
  EXPECT_NEAR(MagazineLayout::drop_height(4.5f, 0.0f, 4.0f), 0.00390625f, 1e-7);
  // A drop without length has landed rather than dividing by zero.
  EXPECT_EQ(MagazineLayout::drop_height(5.0f, 5.0f, 0.0f), 0.0f);
}

} // namespace
