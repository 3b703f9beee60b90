#include "tools/showcapture/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace ShowCapture {

namespace {

// Back to the start of the line, and everything on it gone.
const char CLEAR_LINE[] = "\r\033[K";

// A line in place is redrawn at each whole beat, and at least this often
// while frames come, so its clock moves even where a beat takes seconds.
const double REDRAW_SECONDS = 0.25;

} // namespace

Progress::Progress(std::FILE *err, std::FILE *out, Mode mode, bool echo)
    : err(err), out(out), mode(mode), echo(echo) {}

Progress::Mode Progress::mode_of(std::FILE *err) { return isatty(fileno(err)) ? IN_PLACE : TENTHS; }

bool Progress::different_files(std::FILE *a, std::FILE *b) {
  struct stat sa, sb;
  if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0)
    return true;
  return sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino;
}

void Progress::frame(float beat, float end, double now) {
  if (!started) {
    started = true;
    first_beat = beat;
    first_time = now;
  }
  this->beat = beat;
  this->end = end;
  this->now = now;
  if (mode == IN_PLACE) {
    long whole = static_cast<long>(std::floor(beat));
    if (shown.empty() || whole != drawn_beat || now - drawn_at >= REDRAW_SECONDS)
      draw();
    return;
  }
  // A frame may step over several tenths of a short run: one line for all.
  bool crossed = false;
  // In double, the last tenth is exactly the end.
  while (next_tenth <= 10 && beat >= static_cast<double>(end) * next_tenth / 10) {
    crossed = true;
    ++next_tenth;
  }
  if (crossed) {
    std::fprintf(err, "%s\n", text().c_str());
    std::fflush(err);
  }
}

void Progress::report(const std::string &line) {
  bool redraw = !shown.empty();
  clear();
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
  if (echo) {
    std::fprintf(err, "%s\n", line.c_str());
    std::fflush(err);
  }
  if (redraw)
    draw();
}

void Progress::finish(double now) {
  if (!started)
    return;
  this->now = now;
  done = true;
  if (mode == IN_PLACE) {
    draw();
    std::fputc('\n', err);
    std::fflush(err);
    shown.clear();
  } else if (next_tenth <= 10) {
    next_tenth = 11;
    std::fprintf(err, "%s\n", text().c_str());
    std::fflush(err);
  }
}

void Progress::abandon() {
  if (shown.empty())
    return;
  std::fputc('\n', err);
  std::fflush(err);
  shown.clear();
}

std::string Progress::describe(float beat, float end, double spent, double left) {
  // Never ahead of the frames: 443.96 is not yet 444.0. The float beats sum
  // up with errors far below the margin, which keeps 151.9f (151.89999) from
  // showing as 151.8.
  const double margin = 1e-3;
  double last = static_cast<double>(end);
  long tenths = std::lround(std::floor(std::max(0.0, std::min(static_cast<double>(beat), last)) * 10 + margin));
  int percent = last > 0 ? static_cast<int>(std::floor(tenths * 10 / last + margin)) : 100;
  char line[128];
  std::snprintf(line, sizeof line, "beat %ld.%ld of %g (%d%%), %s spent", tenths / 10, tenths % 10, last, percent,
                clock(spent).c_str());
  std::string text = line;
  if (left >= 0)
    text += ", " + clock(left) + " left";
  return text;
}

std::string Progress::clock(double seconds) {
  long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string Progress::text() const {
  double left = -1;
  if (!done && beat < end && beat > first_beat && now > first_time)
    left = static_cast<double>(end - beat) * (now - first_time) / static_cast<double>(beat - first_beat);
  return describe(beat, end, now, left);
}

void Progress::draw() {
  shown = text();
  std::fprintf(err, "%s%s", CLEAR_LINE, shown.c_str());
  std::fflush(err);
  drawn_at = now;
  drawn_beat = static_cast<long>(std::floor(beat));
}

void Progress::clear() {
  if (shown.empty())
    return;
  std::fputs(CLEAR_LINE, err);
  std::fflush(err);
}

} // namespace ShowCapture
