#ifndef KVT_TOOLS_SHOWLAG_PICTUREMATCH_H
#define KVT_TOOLS_SHOWLAG_PICTUREMATCH_H

#include <cstddef>
#include <vector>

namespace Showlag {

// One frame of the show on a clock shared with the damage notifies: when
// its tick began and when it returned.
struct Tick {
  double began;
  double returned;
};

// Which damage notify of the show's window showed each frame's picture.
struct PictureMatch {
  static constexpr std::size_t NONE = std::size_t(-1);
  // Parallel to the frames: the index of the notify, or NONE.
  std::vector<std::size_t> picture;
  // Notifies that arrived once the first tick had begun and showed no
  // frame's picture.
  std::size_t unmatched = 0;
};

// Matches each frame to the first notify (arrivals ascending) that arrived
// once its tick had begun and after the previous frame's picture. A
// picture may come up after its tick returned (a swap that returns before
// the server has done it, a watcher slow to wake), but not past halfway
// from its tick's return to the next one's: a notify that late shows the
// next frame, and this frame's picture never came (a swap that put nothing
// up, or two swaps the server reported as one). The last frame has no such
// limit.
inline PictureMatch match_pictures(const std::vector<Tick> &frames, const std::vector<double> &arrivals) {
  PictureMatch m;
  m.picture.assign(frames.size(), PictureMatch::NONE);
  std::size_t next = 0; // the first notify no frame has taken
  std::size_t taken = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    while (next < arrivals.size() && arrivals[next] < frames[i].began)
      ++next;
    if (next == arrivals.size())
      break;
    const bool last = i + 1 == frames.size();
    if (last || arrivals[next] < (frames[i].returned + frames[i + 1].returned) / 2) {
      m.picture[i] = next++;
      ++taken;
    }
  }
  std::size_t after_first = 0;
  for (double a : arrivals)
    after_first += !frames.empty() && a >= frames.front().began;
  m.unmatched = after_first - taken;
  return m;
}

} // namespace Showlag

#endif
