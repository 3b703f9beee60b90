#ifndef KVT_GRAPHICS_VIDEOMODE_H
#define KVT_GRAPHICS_VIDEOMODE_H

#include <list>

namespace Kvt {
namespace Graphics {

struct Monitor;

// A size and refresh rate that an output can run at.
struct VideoMode {
  // Position in the display's list of all modes; 0 for a mode built by a caller.
  unsigned index = 0;
  // The output the mode belongs to; null in a request means any output.
  const Monitor *monitor = nullptr;
  unsigned width = 0;
  unsigned height = 0;
  // Hertz; 0 means unknown in a listed mode and "any rate" in a request.
  float rate = 0;
  // 0 unspecified, 1 upright, 2 and 3 the quarter turns (width and height
  // of a requested mode exchanged).
  unsigned rotation = 0;

  VideoMode() = default;
  VideoMode(unsigned w, unsigned h) : width(w), height(h) {}
};

// The best match for a request among the modes, in list order; null when
// none matches. Rate 0 takes the first mode of the size; otherwise the nearest
// rate within the tolerance (both bounds included) wins, the earlier mode on
// a tie.
const VideoMode *find_mode(const std::list<VideoMode> &modes, const VideoMode &request,
                           float rate_tolerance);

// Appends a mode found while listing an output, unless one of the same output,
// size and rate (within half a hertz) is already there; returns the mode that
// stands for the candidate, the new one or the one it collapsed into. The new
// mode's index is its position in the list.
const VideoMode *append_mode(std::list<VideoMode> &modes, const VideoMode &candidate, bool &appended);

// Refresh rate in hertz of an X mode line: the pixel clock over the pixels of a
// frame, doubled for interlaced and halved for double-scanned modes; 0 when the
// mode line doesn't say (no clock or no totals).
float mode_line_rate(unsigned long dot_clock, unsigned h_total, unsigned v_total, bool interlace,
                     bool double_scan);

} // namespace Graphics
} // namespace Kvt

#endif
