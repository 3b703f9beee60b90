// Where frames are aimed, rule by rule, in beats: the plain aim at where the
// music will be once the frame is drawn, a cheaper content's first beat,
// the marks of flashes and fades, the landing on a mark that makes room
// for the marks right after it, and the frame before a mark, held back or
// sent onto it. Then whole runs of frames over such a timeline, each frame
// started when the one before is seen: none is aimed before it can be
// drawn, and no mark is passed over.

#include "demo/frameplan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Plan = FramePlan;

// Contents' costs in beats; contents the test doesn't name cost 0.25.
Plan::CostFunction costs(std::map<unsigned, double> by_content) {
  return [by_content](unsigned content) {
    auto it = by_content.find(content);
    return it == by_content.end() ? 0.25 : it->second;
  };
}

const char *reason_name(Plan::Reason r) {
  switch (r) {
  case Plan::PLAIN:
    return "plain";
  case Plan::CHANGE:
    return "change";
  case Plan::MARK:
    return "mark";
  case Plan::STOP:
    return "stop";
  case Plan::ROOM:
    return "room";
  }
  return "?";
}

// Content 0 (0.25 beats a frame) until beat 10, content 1 (1.5 beats) until
// 20, content 2 (0.125) until 30, two contents changing at one beat (the
// last given counts), then content 5 (2 beats).
TEST(FramePlan, PlainAimAtTheContentOfTheAim) {
  Plan plan;
  plan.set_changes({{10, 1}, {20, 2}, {30, 3}, {30, 5}});
  const Plan::CostFunction cost = costs({{0, 0.25}, {1, 1.5}, {2, 0.125}, {3, 0.25}, {5, 2}});
  const struct {
    const char *what;
    double music, beat;
    Plan::Reason reason;
  } cases[] = {
      {"content 0", 2, 2.25, Plan::PLAIN},
      {"content 0 up to its end", 9.5, 9.75, Plan::PLAIN},
      {"past its end: the dear content's cost", 9.75, 11.25, Plan::PLAIN},
      {"dear content", 12, 13.5, Plan::PLAIN},
      {"dear past its end, the cheap one before it: its first beat", 19, 20, Plan::CHANGE},
      {"exactly the cheap cost before it", 19.875, 20, Plan::PLAIN},
      {"cheap content", 25, 25.125, Plan::PLAIN},
      {"of two changes at one beat the last", 29.875, 31.875, Plan::PLAIN},
      {"far past every change", 100, 102, Plan::PLAIN},
  };
  for (const auto &c : cases) {
    const Plan::Aim aim = plan.plain(c.music, cost);
    EXPECT_EQ(aim.beat, c.beat) << c.what;
    EXPECT_EQ(aim.reason, c.reason) << c.what << ": " << reason_name(aim.reason);
  }
  EXPECT_EQ(plan.content_at(-1), 0u);
  EXPECT_EQ(plan.content_at(10), 1u);
  EXPECT_EQ(plan.content_at(30), 5u);
}

// Over random contents and costs the plain aim is the earliest beat t, from
// the music on, at which the content at t is drawn by t: found here by
// stepping through the beats.
TEST(FramePlan, PlainAimIsTheEarliestOnTime) {
  std::minstd_rand random(2024);
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Plan plan;
    std::vector<Plan::Change> changes;
    double at = 0;
    for (int i = 0; i < 6; ++i) {
      at += double(random() % 64) / 16;
      changes.push_back({at, unsigned(random() % 4)});
    }
    plan.set_changes(changes);
    std::map<unsigned, double> by_content;
    for (unsigned k = 0; k < 4; ++k)
      by_content[k] = double(random() % 48) / 16;
    const Plan::CostFunction cost = costs(by_content);
    const double music = double(random() % 256) / 16;
    const double aim = plan.plain(music, cost).beat;
    EXPECT_GE(aim, music + cost(plan.content_at(aim))) << "not drawn by its beat";
    for (double t = music; t < aim; t += 1.0 / 64)
      ASSERT_LT(t, music + cost(plan.content_at(t))) << "beat " << t << " would have done";
  }
}

TEST(FramePlan, MarksOfFadesAndFlashes) {
  std::vector<Plan::Mark> marks;
  Plan::add_fade(marks, 399, 400, false, 0.25, 0.1);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].lo, 399.25);
  EXPECT_EQ(marks[0].hi, 400);
  EXPECT_EQ(marks[0].at, 399.5);
  EXPECT_FALSE(marks[0].exact);
  marks.clear();
  Plan::add_fade(marks, 182, 184, true, 0.25, 0.1);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].lo, 182.5);
  EXPECT_EQ(marks[0].at, 182.5);
  EXPECT_EQ(marks[0].hi, 184);
  EXPECT_NEAR(marks[1].lo, 183.9, 1e-9);
  EXPECT_EQ(marks[1].at, 184);
  EXPECT_FALSE(marks[0].exact);
  EXPECT_TRUE(marks[1].exact);
  // The end is shown by a frame on it.
  EXPECT_GT(marks[1].hi, 184);
  EXPECT_LT(marks[1].hi, 184.0001);

  Plan plan;
  plan.set_marks({{30, 31, 30.5, false}, {10, 11, 10.5, false}, {20, 21, 20.5, false}});
  EXPECT_EQ(plan.next_mark(0)->lo, 10);
  EXPECT_EQ(plan.next_mark(10)->lo, 20) << "a mark reached is shown";
  EXPECT_EQ(plan.next_mark(15)->lo, 20);
  EXPECT_EQ(plan.next_mark(30), nullptr);
}

// The reprise's page: a darkening over 399 to 400, the dear page from 400,
// lightened over 400 to 401. Where the page's first frame must start for
// it to be seen on the lightening by three quarters of the way moves the
// darkening's landing earlier, but not out of the darkening.
TEST(FramePlan, LandingMakesRoomForTheMarksAfter) {
  const struct {
    double page_cost;
    double dark, light;
  } cases[] = {
      {0.75, 399.5, 400.5}, // room enough: both middles
      {1, 399.5, 400.5},    // the page's frame lands three quarters through
      {1.125, 399.34375, 400.5},
      {1.5, 399.25, 400.5}, // the darkening as early as it is seen
      {3, 399.25, 400.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.page_cost);
    Plan plan;
    plan.set_changes({{400, 1}});
    plan.set_marks({{399.25, 400, 399.5, false}, {400.25, 401, 400.5, false}, {420.25, 421, 420.5, false}});
    const Plan::CostFunction cost = costs({{0, 0.25}, {1, c.page_cost}});
    EXPECT_EQ(plan.landing(*plan.next_mark(399), cost), c.dark);
    EXPECT_EQ(plan.landing(*plan.next_mark(399.25), cost), c.light);
  }
}

// One frame's aim over that page, frames of 0.25 beats before it and of 1.5
// beats from 400: the darkening lands at 399.25, so the page's frame that
// lands at 400.5 would have to start at 399: it can't, and comes right
// after the darkening's, in the lightening on time. Then frames of half a
// beat from 410 and a flash over 412 to 414.
TEST(FramePlan, AimOfAFrame) {
  Plan plan;
  plan.set_changes({{400, 1}, {410, 2}});
  std::vector<Plan::Mark> marks;
  Plan::add_fade(marks, 399, 400, false, 0.25, 0.1);
  Plan::add_fade(marks, 400, 401, false, 0.25, 0.1);
  Plan::add_fade(marks, 412, 414, true, 0.25, 0.1);
  plan.set_marks(marks);
  const Plan::CostFunction cost = costs({{0, 0.25}, {1, 1.5}, {2, 0.5}});
  const struct {
    const char *what;
    double shown, music;
    double beat;
    Plan::Reason reason;
  } cases[] = {
      {"far from a mark", 390, 390, 390.25, Plan::PLAIN},
      {"another frame fits before the darkening's", 398, 398.25, 398.5, Plan::PLAIN},
      {"no other fits: held back to when the darkening's frame starts", 398.25, 398.625, 398.9375, Plan::ROOM},
      {"a frame that reaches the darkening shows it", 399, 399, 399.25, Plan::PLAIN},
      {"anywhere in it", 399, 399.125, 399.375, Plan::PLAIN},
      {"too late for room: it lands on the darkening itself", 398.75, 398.875, 399.25, Plan::MARK},
      {"a frame that would pass over it stops on its landing", 398, 399.75, 399.25, Plan::STOP},
      {"after the darkening, the page's frames would pass over the lightening: this frame lands on it",
       399.25, 399.25, 400.75, Plan::MARK},
      {"on its landing where it can be", 399.25, 399, 400.5, Plan::MARK},
      {"too late even for that: it stops there, less late than a frame after it", 399.5, 399.5625, 400.9375,
       Plan::STOP},
      {"a frame that would pass over it stops there too", 399.8125, 399.8125, 400.5, Plan::STOP},
      {"the flash on its way", 411.5, 412.25, 412.75, Plan::PLAIN},
      {"its end: held back for the frame that lands on it", 412.5, 412.75, 413.375, Plan::ROOM},
      {"which lands on it, held to it", 413.375, 413.375, 414, Plan::MARK},
      {"one that reaches it plainly", 413.5, 413.5, 414, Plan::PLAIN},
      {"a frame that lands before the end is held to it", 412.5, 413.4375, 414, Plan::MARK},
      {"a frame just before the end has shown the flash", 413.9375, 413.9375, 414.4375, Plan::PLAIN},
      {"plain past every mark", 420, 420, 420.5, Plan::PLAIN},
  };
  for (const auto &c : cases) {
    const Plan::Aim aim = plan.aim(c.shown, c.music, cost);
    EXPECT_EQ(aim.beat, c.beat) << c.what;
    EXPECT_EQ(aim.reason, c.reason) << c.what << ": " << reason_name(aim.reason);
    // Never aimed before the frame can be drawn, but where it stops.
    if (aim.reason != Plan::STOP) {
      EXPECT_GE(aim.beat, c.music + cost(plan.content_at(aim.beat))) << c.what;
    }
  }
}

// A dear page darkened over 415 to 416, then from 416 another page,
// lightened over 416 to 417, as the reprise's terrain page gives way to the
// mirror balls. Frames cost what was foreseen; each starts when the one
// before is seen. Where the next page costs less, or as much, a frame shows
// the black at 416 itself, and every frame is drawn by its beat. Where it
// costs more (as the terrain page after the twister's at 400), the black is
// no mark: the next page takes the time to be seen on time in the
// lightening.
TEST(FramePlan, APageDarkenedBeforeTheNextIsShownBlack) {
  const struct {
    double cost, next_cost;
  } cases[] = {{1.25, 0.75}, {0.75, 0.75}, {1.25, 1.5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cost << " then " << c.next_cost);
    Plan plan;
    plan.set_changes({{416, 1}});
    std::vector<Plan::Mark> marks;
    Plan::add_fade(marks, 415, 416, false, 0.25, 0.1);
    Plan::add_change_after_fade(marks, 416, 0.1);
    Plan::add_fade(marks, 416, 417, false, 0.25, 0.1);
    plan.set_marks(marks);
    const Plan::CostFunction cost = costs({{0, c.cost}, {1, c.next_cost}});
    EXPECT_EQ(plan.counts(marks[1], cost), c.next_cost <= c.cost);
    double shown = 405, music = 405;
    bool black = false, lightening = false;
    while (shown < 420) {
      const Plan::Aim aim = plan.aim(shown, music, cost);
      const double drawn = music + cost(plan.content_at(aim.beat));
      EXPECT_LE(drawn, aim.beat) << "late at " << aim.beat << ", " << reason_name(aim.reason);
      music = std::max(drawn, aim.beat);
      shown = aim.beat;
      black = black || shown == 416;
      lightening = lightening || (shown >= 416.25 && shown < 417);
    }
    EXPECT_EQ(black, c.next_cost <= c.cost);
    EXPECT_TRUE(lightening);
  }
}

// Runs of frames over a timeline of the show's kinds of marks and changes,
// each frame starting when the one before is seen (on its beat when drawn
// in time, later when it cost more than foreseen), with contents whose
// frames cost from a tenth of a beat to three beats and frames that cost up
// to `excess` times what was foreseen: every frame is aimed no earlier than
// it can be drawn by what was foreseen, but for stops; every mark is shown;
// no frame is aimed behind the one before.
TEST(FramePlan, RunsShowEveryMarkAndNothingEarly) {
  std::minstd_rand random(68);
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Plan plan;
    std::vector<Plan::Change> changes;
    std::vector<Plan::Mark> marks;
    double at = 4;
    for (int i = 0; i < 8; ++i) {
      at += 1 + double(random() % 64) / 8;
      changes.push_back({at, unsigned(random() % 4)});
      if (random() % 2)
        Plan::add_fade(marks, at - 4, at, true, 0.25, 0.1);
      if (random() % 2)
        Plan::add_fade(marks, at - 1, at, false, 0.25, 0.1);
      if (random() % 2)
        Plan::add_fade(marks, at, at + 1, false, 0.25, 0.1);
    }
    plan.set_changes(changes);
    plan.set_marks(marks);
    std::map<unsigned, double> by_content;
    for (unsigned k = 0; k < 4; ++k)
      by_content[k] = 0.1 + double(random() % 29) / 10;
    const Plan::CostFunction cost = costs(by_content);
    const double excess = run % 2 ? 1 : 3;
    double shown = 0, music = 0;
    std::vector<double> seen;
    while (shown < at + 2) {
      const Plan::Aim aim = plan.aim(shown, music, cost);
      ASSERT_GE(aim.beat, shown) << "backwards from " << shown;
      if (aim.reason != Plan::STOP) {
        ASSERT_GE(aim.beat + 1e-9, music + cost(plan.content_at(aim.beat)))
            << "aimed at " << aim.beat << " from " << music << ", " << reason_name(aim.reason);
      }
      const double drawn = music + excess * cost(plan.content_at(aim.beat));
      // Held until its beat, or seen when drawn.
      music = std::max(drawn, aim.beat);
      shown = aim.beat;
      seen.push_back(shown);
    }
    for (const Plan::Mark &m : marks) {
      bool shown_it = false;
      for (double s : seen)
        shown_it = shown_it || (s >= m.lo && s < m.hi);
      EXPECT_TRUE(shown_it) << "the mark over " << m.lo << " to " << m.hi << " was passed over";
    }
  }
}

} // namespace
