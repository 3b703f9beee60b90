// showcapture's progress as text, with the clock given by the test: the line
// in place on a terminal and what a terminal then shows, the lines at each
// tenth for a pipe, the time left from the rate since the first frame, and
// the report lines printed between.

#include "tests/demo/terminal_screen.h"
#include "tools/showcapture/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ShowCapture::Progress;

// Standard error and output as strings.
class Streams {
public:
  Streams() : err(open_memstream(&err_bytes, &err_size)), out(open_memstream(&out_bytes, &out_size)) {}
  ~Streams() {
    std::fclose(err);
    std::fclose(out);
    std::free(err_bytes);
    std::free(out_bytes);
  }
  Streams(const Streams &) = delete;
  Streams &operator=(const Streams &) = delete;

  std::string errors() {
    std::fflush(err);
    return std::string(err_bytes, err_size);
  }
  std::string output() {
    std::fflush(out);
    return std::string(out_bytes, out_size);
  }

  std::FILE *err, *out;

private:
  char *err_bytes = nullptr, *out_bytes = nullptr;
  std::size_t err_size = 0, out_size = 0;
};

using TerminalScreen::split_lines;

TEST(ShowCaptureProgress, Clock) {
  struct Case {
    double seconds;
    const char *text;
  } cases[] = {{0, "0:00"},       {-3, "0:00"},        {59.4, "0:59"},      {59.6, "1:00"},
               {754, "12:34"},    {3599, "59:59"},     {3600, "1:00:00"},   {3725, "1:02:05"},
               {36000, "10:00:00"}};
  for (const Case &c : cases)
    EXPECT_EQ(Progress::clock(c.seconds), c.text) << c.seconds;
}

TEST(ShowCaptureProgress, Describe) {
  struct Case {
    float beat, end;
    double spent, left;
    const char *text;
  } cases[] = {
      {0, 444, 12, -1, "beat 0.0 of 444 (0%), 0:12 spent"},
      {3, 6, 5, 5, "beat 3.0 of 6 (50%), 0:05 spent, 0:05 left"},
      // Never ahead of the frames, nor past the end.
      {443.96f, 444, 300, 0.2, "beat 443.9 of 444 (99%), 5:00 spent, 0:00 left"},
      {444.2f, 444, 300, -1, "beat 444.0 of 444 (100%), 5:00 spent"},
      {151.9f, 151.9f, 61, -1, "beat 151.9 of 151.9 (100%), 1:01 spent"},
      {44.4f, 444, 30, 270, "beat 44.4 of 444 (10%), 0:30 spent, 4:30 left"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Progress::describe(c.beat, c.end, c.spent, c.left), c.text) << c.beat;
}

// The time left comes from the beats a second since the first frame: a
// start-up of 10 s says nothing of how fast the frames come.
TEST(ShowCaptureProgress, TimeLeftFromTheRateSinceTheFirstFrame) {
  Streams s;
  Progress progress(s.err, s.out, Progress::IN_PLACE, false);
  progress.frame(0, 8, 10);
  progress.frame(1, 8, 12);
  progress.frame(2, 8, 14);
  std::vector<std::string> drawn = TerminalScreen::drawn(s.errors(), "beat ");
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], "beat 0.0 of 8 (0%), 0:10 spent") << "no rate yet";
  EXPECT_EQ(drawn[1], "beat 1.0 of 8 (12%), 0:12 spent, 0:14 left");
  EXPECT_EQ(drawn[2], "beat 2.0 of 8 (25%), 0:14 spent, 0:12 left");
  // A faster stretch moves the estimate only as far as the whole run's rate.
  progress.frame(4, 8, 16);
  EXPECT_EQ(TerminalScreen::drawn(s.errors(), "beat ").back(), "beat 4.0 of 8 (50%), 0:16 spent, 0:06 left");
  progress.finish(17);
  EXPECT_EQ(TerminalScreen::drawn(s.errors(), "beat ").back(), "beat 4.0 of 8 (50%), 0:17 spent")
      << "nothing left to tell";
  EXPECT_EQ(s.output(), "");
}

// On a terminal: one line, redrawn at each whole beat and every quarter of
// a second in between, and a report line printed between two draws stands
// on a line of its own above it; at the end the last state stays on a line
// of its own.
TEST(ShowCaptureProgress, InPlaceOnATerminal) {
  struct Case {
    const char *name;
    bool echo;
  } cases[] = {{"report on the same terminal", false}, {"report elsewhere", true}};
  for (const Case &c : cases) {
    Streams s;
    Progress progress(s.err, c.echo ? s.out : s.err, Progress::IN_PLACE, c.echo);
    // The picture of beat 0 comes before the first frame is told.
    progress.report("frame 0 dir/beat_000.0.png");
    double t = 5;
    for (float beat = 0; beat < 6; beat += 0.25f, t += 0.05)
      progress.frame(beat, 6, t);
    // 0.05 s a quarter beat: redrawn at each whole beat only.
    std::vector<std::string> drawn = TerminalScreen::drawn(s.errors(), "beat ");
    ASSERT_EQ(drawn.size(), 6u) << c.name;
    for (unsigned i = 0; i < drawn.size(); ++i)
      EXPECT_EQ(drawn[i].compare(0, 9, "beat " + std::to_string(i) + ".0 "), 0) << c.name << ": " << drawn[i];
    // A slow stretch: a quarter of a second moves the clock within a beat.
    progress.frame(5.8f, 6, t += 0.3);
    EXPECT_EQ(TerminalScreen::drawn(s.errors(), "beat ").size(), 7u) << c.name;
    progress.frame(5.9f, 6, t += 0.1);
    EXPECT_EQ(TerminalScreen::drawn(s.errors(), "beat ").size(), 7u) << c.name;

    progress.report("frame 6 dir/beat_006.0.png");
    // Cleared for the report line and redrawn below it, with the latest frame.
    std::vector<std::string> after = TerminalScreen::drawn(s.errors(), "beat ");
    ASSERT_EQ(after.size(), 8u) << c.name;
    EXPECT_EQ(after[7].compare(0, 9, "beat 5.9 "), 0) << c.name << ": " << after[7];
    progress.frame(6, 6, t += 0.05);
    progress.finish(t + 0.3);

    std::string terminal = s.errors();
    EXPECT_EQ(terminal.back(), '\n') << c.name << ": the line in place ended for what follows";
    std::vector<std::string> shown = TerminalScreen::lines(terminal);
    std::vector<std::string> expected = {"frame 0 dir/beat_000.0.png", "frame 6 dir/beat_006.0.png",
                                         "beat 6.0 of 6 (100%), 0:07 spent"};
    EXPECT_EQ(shown, expected) << c.name << ":\n" << terminal;
    if (c.echo) {
      EXPECT_EQ(s.output(), "frame 0 dir/beat_000.0.png\nframe 6 dir/beat_006.0.png\n") << c.name;
    }
  }
}

// For a pipe or a file: a plain line at every tenth of the run, one for a
// frame that steps over several, and none else.
TEST(ShowCaptureProgress, TenthsForAPipe) {
  Streams s;
  Progress progress(s.err, s.out, Progress::TENTHS, true);
  double t = 1;
  // Half a beat a second, then a frame over three tenths.
  for (float beat = 0; beat <= 6; beat += 0.5f)
    progress.frame(beat, 20, ++t);
  progress.report("frame 6 dir/beat_006.0.png");
  progress.frame(12.5f, 20, ++t);
  for (float beat = 13; beat <= 20; beat += 0.5f)
    progress.frame(beat, 20, ++t);
  progress.finish(t);
  std::string errors = s.errors();
  EXPECT_EQ(errors.find_first_of("\r\033"), std::string::npos) << errors;
  std::vector<std::string> expected = {
      "beat 2.0 of 20 (10%), 0:06 spent, 0:36 left",  "beat 4.0 of 20 (20%), 0:10 spent, 0:32 left",
      "beat 6.0 of 20 (30%), 0:14 spent, 0:28 left",  "frame 6 dir/beat_006.0.png",
      "beat 12.5 of 20 (62%), 0:15 spent, 0:08 left", "beat 14.0 of 20 (70%), 0:18 spent, 0:07 left",
      "beat 16.0 of 20 (80%), 0:22 spent, 0:05 left", "beat 18.0 of 20 (90%), 0:26 spent, 0:03 left",
      "beat 20.0 of 20 (100%), 0:30 spent"};
  EXPECT_EQ(split_lines(errors), expected) << errors;
  EXPECT_EQ(s.output(), "frame 6 dir/beat_006.0.png\n");

  // A run that ends short of its last tenth says where it stopped.
  Streams short_run;
  Progress stopped(short_run.err, short_run.out, Progress::TENTHS, false);
  stopped.frame(0, 4, 1);
  stopped.frame(3.9f, 4, 2);
  stopped.finish(3);
  expected = {"beat 3.9 of 4 (97%), 0:02 spent, 0:00 left", "beat 3.9 of 4 (97%), 0:03 spent"};
  EXPECT_EQ(split_lines(short_run.errors()), expected);
}

// A failed run ends a line in place as it stands, so that the error starts
// at the left; without a line in place there is nothing to end.
TEST(ShowCaptureProgress, Abandon) {
  Streams s;
  Progress progress(s.err, s.out, Progress::IN_PLACE, true);
  progress.abandon();
  EXPECT_EQ(s.errors(), "");
  progress.frame(0, 10, 1);
  progress.frame(1, 10, 2);
  progress.abandon();
  std::fputs("showcapture: an error\n", s.err);
  std::vector<std::string> expected = {"beat 1.0 of 10 (10%), 0:02 spent, 0:09 left", "showcapture: an error"};
  EXPECT_EQ(TerminalScreen::lines(s.errors()), expected);
}

} // namespace
