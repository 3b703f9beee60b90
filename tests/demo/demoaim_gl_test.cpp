// Where the show base aims its frames while it follows the music, judged on
// the test's clock with music mixed by openal-soft's loopback device as that
// clock moves: how long a frame may wait for the music, a seek that breaks
// off following it, and a picture ahead of its aim that slows down but never
// creeps.

#include "demo/demo.h"

#include "datafile/collection.h"
#include "tests/demo/demo_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace DemoTest;

// Each wait the show asks for, as long as it asked; the test's time passes
// by as much.
std::vector<std::int64_t> waits;
void recording_sleep(const Kvt::Time::TimeDelta &d) {
  waits.push_back(d.raw());
  pass(d.raw());
}

// A drawing whose cost is that of the content the show draws at its beat.
class ContentDrawing : public Kvt::GL::Renderable {
public:
  ContentDrawing(Demo &show, std::vector<std::int64_t> costs) : show(show), costs(std::move(costs)) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {
    pass(costs.at(show.get_content(show.get_sequencer().get_beat())));
  }

private:
  Demo &show;
  std::vector<std::int64_t> costs;
};

// A content of 3 s a frame before one of 50 ms from 4.5 s on (beat 9.6):
// the frame that starts with the music at 3 s would show the dear content
// past its end, so it waits for the music to draw the cheap one at its
// start, 1.45 s later. No wait is longer than LONGEST_WAIT: the frame waits
// that long and is seen early rather than leave the window unanswered.
TEST(DemoAimGL, NoWaitLongerThanTheLongest) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow show(m.collection);
  waits.clear();
  show.set_sleep(&recording_sleep);
  enum { DEAR = 1, CHEAP = 2 };
  show.set_content_changes({{0, DEAR}, {9.6f, CHEAP}});
  show.set_content_cost(DEAR, Kvt::Time::TimeDelta(3000000));
  show.set_content_cost(CHEAP, Kvt::Time::TimeDelta(50000));
  ContentDrawing drawing(show, {0, 3000000, 50000});
  show.get_view().set_content(&drawing);
  show.enable_music();
  show.play_music("long.ogg");
  start_playing(&loopback);
  fake_now = 1000000;
  unsigned frames = 0;
  while (show.get_sequencer().get_beat() < 12) {
    ASSERT_LT(++frames, 100u) << "stuck at beat " << show.get_sequencer().get_beat();
    show.tick();
  }
  playing = nullptr;
  ASSERT_FALSE(waits.empty()) << "no frame waited for the cheap content";
  for (std::int64_t w : waits)
    EXPECT_LE(w, Demo::LONGEST_WAIT.raw());
  // The wait that the change asked for was cut, not dropped.
  EXPECT_EQ(*std::max_element(waits.begin(), waits.end()), Demo::LONGEST_WAIT.raw());
}

// The music's position at a frame's start, the show time the frame reached
// and the lead it was aimed by.
struct Seen {
  double music, show;
  std::int64_t lead;
};

// Frames of 300 ms while the music plays, then of `fast` µs: once two of
// those are timed the aim drops to them, and the picture, ahead of it by
// the difference, goes on at half the music's pace until the music has
// caught up. Before frame `seek_at` (0: none) the show seeks `seek_by` µs
// ahead. Returns what each frame after the first saw.
std::vector<Seen> play_faster(std::int64_t fast, std::size_t frames, std::size_t seek_at = 0,
                              std::int64_t seek_by = 0) {
  std::vector<Seen> seen;
  Music m;
  Loopback loopback;
  EXPECT_TRUE(loopback.ok());
  if (!loopback.ok())
    return seen;
  TestShow show(m.collection);
  show.set_sleep(&fake_sleep);
  Drawing drawing(300000);
  show.get_view().set_content(&drawing);
  show.enable_music();
  show.play_music("long.ogg");
  start_playing(&loopback);
  fake_now = 1000000;
  show.tick();
  for (std::size_t i = 1; i < frames; ++i) {
    if (i == 4)
      drawing.cost = fast;
    if (seek_at && i == seek_at)
      show.seek(Kvt::Time::TimeDelta(std::int64_t(show_usec(show)) + seek_by));
    const double music = double(music_usec);
    show.tick();
    seen.push_back(Seen{music, show_usec(show), show.get_frame_lead().raw()});
  }
  playing = nullptr;
  return seen;
}

// From 300 ms to 80 ms a frame the picture is 220 ms ahead of its aim. It
// goes on at half the music's pace, 40 ms a frame, while its aim lies
// behind it, and keeps that pace when the aim is only 20 ms ahead, rather
// than creep those 20 ms, a quarter of the music's pace. The next frame,
// 60 ms short of its aim, is on it again, and so are all after it.
TEST(DemoAimGL, TheSlowedPictureKeepsHalfTheMusicsPace) {
  const std::vector<Seen> seen = play_faster(80000, 20);
  ASSERT_EQ(seen.size(), 19u);
  // The music's position is read in whole sample frames, of 23 µs.
  const double tolerance = 30;
  auto off_aim = [&](std::size_t i) { return std::abs(seen[i].show - seen[i].music - double(seen[i].lead)) > tolerance; };
  std::size_t first = 1;
  while (first < seen.size() && !off_aim(first))
    ++first;
  ASSERT_LT(first, seen.size()) << "never ahead of its aim";
  std::size_t slowed = 0;
  bool caught_up = false;
  for (std::size_t i = first; i < seen.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const double music_step = seen[i].music - seen[i - 1].music;
    const double step = seen[i].show - seen[i - 1].show;
    EXPECT_GE(step, music_step / 2 - tolerance) << "the picture crept";
    if (!off_aim(i)) {
      caught_up = true;
      continue;
    }
    EXPECT_FALSE(caught_up) << "off its aim once caught up";
    EXPECT_NEAR(step, music_step / 2, tolerance);
    ++slowed;
  }
  EXPECT_TRUE(caught_up);
  EXPECT_EQ(slowed, 5u) << "220 ms made up 40 ms at a time, the last 20 ms too";
}

// A seek breaks off following the music: the music moves by the seek with
// the show, and the frame after it must not take that jump for the music's
// pace. Sought while the picture is slowed down ahead of its aim, the next
// frame stands where the seek put it; the frames after go on at half the
// music's pace again, then on the aim.
TEST(DemoAimGL, ASeekIsNotTheMusicsPace) {
  const std::int64_t seek_by = 2000000;
  const std::size_t seek_at = 8;
  const std::vector<Seen> seen = play_faster(100000, 16, seek_at, seek_by);
  ASSERT_EQ(seen.size(), 15u);
  // seen[i] is frame i + 1.
  const Seen &before = seen[seek_at - 2], &after = seen[seek_at - 1];
  EXPECT_NEAR(before.show - seen[seek_at - 3].show, (before.music - seen[seek_at - 3].music) / 2, 30)
      << "not slowed down when sought";
  const double target = double(std::int64_t(before.show) + seek_by);
  EXPECT_NEAR(after.show, target, 2) << "the frame after the seek leapt ahead";
  for (std::size_t i = seek_at; i < seen.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const double step = seen[i].show - seen[i - 1].show;
    EXPECT_GE(step, 0);
    EXPECT_LE(step, seen[i].music - seen[i - 1].music + 30) << "faster than the music";
  }
  EXPECT_NEAR(seen.back().show, seen.back().music + seek_by + double(seen.back().lead), 30)
      << "not on its aim again";
}

} // namespace
