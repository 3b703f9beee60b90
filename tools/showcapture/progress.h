#ifndef KVT_TOOLS_SHOWCAPTURE_PROGRESS_H
#define KVT_TOOLS_SHOWCAPTURE_PROGRESS_H

#include <cstdio>
#include <string>

namespace ShowCapture {

// How far a long run has come, on the stream a person or a log watches: on a
// terminal one line rewritten in place ("beat 123.4 of 444 (27%), 1:23 spent,
// 3:45 left"), else the same text as a line of its own at every tenth of the
// run. The time left is estimated from the beats a second since the first
// frame, so the start-up, which is no measure of the frames, doesn't count.
// Report lines printed meanwhile never land inside the line in place.
class Progress {
public:
  enum Mode {
    IN_PLACE, // a terminal: '\r' and clearing to the end of the line
    TENTHS,   // a pipe or a file: plain lines only
  };

  // Progress goes to err; report lines go to out, and are shown on err too
  // when `echo` (err and out are not the same file: the one watching err sees
  // them as they come).
  Progress(std::FILE *err, std::FILE *out, Mode mode, bool echo);
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // The mode and echo for these streams: in place on a terminal, and echo
  // unless both are the same file.
  static Mode mode_of(std::FILE *err);
  static bool different_files(std::FILE *a, std::FILE *b);

  // After a frame: the beat it reached, the beat the run ends at, and the
  // seconds since the run began.
  void frame(float beat, float end, double now);

  // Prints a report line (without its newline) on out at once, flushed, so
  // a reader learns of it when it happens.
  void report(const std::string &line);

  // The run has ended: its last state is shown, and a line in place is ended
  // with a newline, so what follows starts on a line of its own.
  void finish(double now);

  // The run failed: a line in place is ended as it stands, for the error.
  void abandon();

  // The text of a state: "beat 2.0 of 8 (25%), 0:05 spent, 0:15 left"; no
  // time left before the rate is known nor once the end is reached.
  static std::string describe(float beat, float end, double spent, double left);

  // Seconds as "m:ss", or "h:mm:ss" from an hour on.
  static std::string clock(double seconds);

private:
  std::FILE *err, *out;
  Mode mode;
  bool echo;
  // The first frame: where the rate is measured from.
  bool started = false;
  float first_beat = 0;
  double first_time = 0;
  // The latest frame.
  float beat = 0, end = 0;
  double now = 0;
  // Finished: no time left to tell.
  bool done = false;
  // The line now in place, empty when none; when and at which whole beat it
  // was drawn.
  std::string shown;
  double drawn_at = 0;
  long drawn_beat = -1;
  // The next tenth of the run that gets a line, 1 to 10; 11 once the last
  // one had it.
  int next_tenth = 1;

  std::string text() const;
  void draw();
  void clear();
};

} // namespace ShowCapture

#endif
