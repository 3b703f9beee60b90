// How showlag matches the show's frames to the damage notifies of its window.

#include "tools/showlag/picturematch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using Showlag::PictureMatch;
using Showlag::Tick;

const std::size_t NO = PictureMatch::NONE;

struct Case {
  const char *name;
  std::vector<Tick> frames; // milliseconds
  std::vector<double> arrivals;
  std::vector<std::size_t> pictures;
  std::size_t unmatched;
};

TEST(ShowlagPictureMatch, EachFrameGetsThePictureItsSwapPutUp) {
  // Frames of 20 ms, the next beginning 1 ms after the last returned.
  const std::vector<Tick> four = {{0, 20}, {21, 41}, {42, 62}, {63, 83}};
  const Case cases[] = {
      {"each picture up before its swap returned", four, {19, 40, 61, 82}, {0, 1, 2, 3}, 0},
      // Seen after the next tick began: still its own frame's.
      {"each picture up a few ms after its tick returned", four, {23, 44, 65, 86}, {0, 1, 2, 3}, 0},
      {"notifies before the first tick (the window mapped) count for nothing", four, {-50, -3, 19, 40, 61, 82},
       {2, 3, 4, 5}, 0},
      // The second frame's swap put nothing up: the third frame's picture
      // is not taken for it.
      {"a swap that put nothing up", four, {19, 61, 82}, {0, NO, 1, 2}, 0},
      {"a swap that put nothing up, pictures coming late", four, {23, 65, 86}, {0, NO, 1, 2}, 0},
      {"two frames without a picture in a row", four, {19, 82}, {0, NO, NO, 1}, 0},
      {"the first frame without a picture", four, {40, 61, 82}, {NO, 0, 1, 2}, 0},
      // A watcher slow to clear the damage hears of two swaps once.
      {"two swaps reported as one", four, {19, 44, 82}, {0, 1, NO, 2}, 0},
      // One swap reported twice (the damage cleared between two parts of
      // the picture): the second notify is no frame's.
      {"one swap reported twice", four, {19, 19.5, 40, 61, 82}, {0, 2, 3, 4}, 1},
      // Nothing bounds the last frame's picture but the end of watching.
      {"the last picture long after the last tick", four, {19, 40, 61, 400}, {0, 1, 2, 3}, 0},
      {"the last frame without a picture", four, {19, 40, 61}, {0, 1, 2, NO}, 0},
      {"no notify at all", four, {}, {NO, NO, NO, NO}, 0},
      {"no frames", {}, {5, 10}, {}, 0},
      // A frame that holds its picture before the swap: a short draw, a long
      // wait, a swap, then the picture a little later.
      {"frames held for the music", {{0, 50}, {51, 100}, {101, 150}}, {52, 102, 153}, {0, 1, 2}, 0},
      {"frames held for the music, one swap putting nothing up", {{0, 50}, {51, 100}, {101, 150}}, {52, 153},
       {0, NO, 1}, 0},
  };
  for (const Case &c : cases) {
    const PictureMatch m = Showlag::match_pictures(c.frames, c.arrivals);
    EXPECT_EQ(m.picture, c.pictures) << c.name;
    EXPECT_EQ(m.unmatched, c.unmatched) << c.name;
  }
}

} // namespace
