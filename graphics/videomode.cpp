/*
 * Helpers for a display's list of modes. find_mode picks a mode for a request; append_mode uses it
 * with a half-hertz tolerance to keep duplicates out while an output is listed; mode_line_rate
 * gives the rates those two compare.
 */
#include "graphics/videomode.h"

#include "graphics/monitor.h"

#include <cmath>

namespace Kvt {
namespace Graphics {

const VideoMode *find_mode(const std::list<VideoMode> &modes, const VideoMode &request,
                           float rate_tolerance) {
  const VideoMode *best = nullptr;
  // Starting the best difference at the requested rate means a listed mode must be strictly closer
  // than that. So a mode of unknown rate (0, difference equal to the request) never wins a request
  // that names a rate.
  float best_diff = request.rate;
  for (const VideoMode &m : modes) {
    if (request.monitor && m.monitor != request.monitor)
      continue;
    if (m.width != request.width || m.height != request.height)
      continue;
    if (request.rate == 0)
      return &m;
    if (m.rate < request.rate - rate_tolerance || m.rate > request.rate + rate_tolerance)
      continue;
    float diff = std::fabs(m.rate - request.rate);
    if (diff < best_diff) {
      best = &m;
      best_diff = diff;
    }
  }
  return best;
}

// A candidate of rate 0 matches the first mode of its size on its output, so each size of unknown
// rate is kept once.
const VideoMode *append_mode(std::list<VideoMode> &modes, const VideoMode &candidate, bool &appended) {
  VideoMode request = candidate;
  if (const VideoMode *found = find_mode(modes, request, 0.5f)) {
    appended = false;
    return found;
  }
  modes.push_back(candidate);
  modes.back().index = static_cast<unsigned>(modes.size() - 1);
  appended = true;
  return &modes.back();
}

float mode_line_rate(unsigned long dot_clock, unsigned h_total, unsigned v_total, bool interlace,
                     bool double_scan) {
  if (!dot_clock || !h_total || !v_total)
    return 0;
  // Example: a 148500000 Hz clock over a 2200 by 1125 frame (2475000 pixels) gives 60 Hz;
  // interlaced, the frame counts half, so 120 Hz.
  double frame = static_cast<double>(h_total) * v_total;
  if (interlace)
    frame /= 2;
  if (double_scan)
    frame *= 2;
  return static_cast<float>(dot_clock / frame);
}

} // namespace Graphics
} // namespace Kvt
