// showcapture over the show's first 60 beats, small and at two frames a
// second, with its standard error on a terminal (a pseudo-terminal) and on a
// pipe: on the terminal its progress is one line rewritten in place, with the
// "frame" lines standing above it as they are written; on the pipe it is a
// plain line at every tenth of the run; and standard output keeps its report.
// A fourth run on a terminal fails halfway. The runs go side by side, each
// under a deadline.

// Before the X headers, whose macros (None) its names would meet.
#include <gtest/gtest.h>

#include "tests/common/desktop.h"
#include "tests/demo/terminal_screen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string capture = KVT_SHOWCAPTURE;
const std::string show_dir = KVT_SHOW_DIR;
// Under the test's time limit of 600 s, for a slow machine that runs other
// tests beside it; the three runs take about a minute on eight cores.
const double DEADLINE = 500;

// Where a run's standard error goes, and whether its standard output goes
// there too.
enum class Err { TERMINAL, PIPE };

// showcapture run in the show's directory on the test's display, what it
// writes read as it comes.
class CaptureRun {
public:
  CaptureRun(Err err, bool together, const std::string &frames) {
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    int slave = -1;
    if (err == Err::TERMINAL) {
      // No "\n" to "\r\n": the bytes read are the program's own.
      termios mode = {};
      mode.c_cflag = CS8 | CREAD;
      cfsetispeed(&mode, B38400);
      cfsetospeed(&mode, B38400);
      winsize size = {24, 120, 0, 0};
      if (openpty(&err_fd, &slave, nullptr, &mode, &size) != 0)
        return;
    } else if (pipe(err_pipe) != 0) {
      return;
    } else {
      err_fd = err_pipe[0];
      slave = err_pipe[1];
    }
    if (!together && pipe(out_pipe) != 0)
      return;
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      KvtTest::bind_to_parent(parent);
      dup2(slave, 2);
      dup2(together ? slave : out_pipe[1], 1);
      close(slave);
      close(err_fd);
      if (!together) {
        close(out_pipe[0]);
        close(out_pipe[1]);
      }
      // Mesa draws on the calling thread, where LeakSanitizer's scan at exit
      // can't trip over its threads.
      setenv("LP_NUM_THREADS", "0", 1);
      setenv("ALSOFT_DRIVERS", "null", 1);
      if (chdir(show_dir.c_str()) != 0)
        _exit(127);
      execl(capture.c_str(), "showcapture", "-o", frames.c_str(), "--no-music", "-s", "64x36", "--fps", "2",
            "--until", "60", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(slave);
    if (!together) {
      close(out_pipe[1]);
      out_fd = out_pipe[0];
    }
  }
  ~CaptureRun() {
    KvtTest::end_child(pid);
    if (err_fd >= 0)
      close(err_fd);
    if (out_fd >= 0)
      close(out_fd);
  }
  CaptureRun(const CaptureRun &) = delete;
  CaptureRun &operator=(const CaptureRun &) = delete;

  // Reads what comes until the program has closed its ends (a terminal
  // whose last writer has gone reads EIO) and has ended, or the deadline.
  static void collect(const std::vector<CaptureRun *> &runs, Clock::time_point deadline) {
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<std::pair<CaptureRun *, bool>> whose;
      for (CaptureRun *r : runs) {
        if (r->err_fd >= 0) {
          fds.push_back({r->err_fd, POLLIN, 0});
          whose.push_back({r, true});
        }
        if (r->out_fd >= 0) {
          fds.push_back({r->out_fd, POLLIN, 0});
          whose.push_back({r, false});
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (fds.empty() || left <= 0)
        break;
      if (poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000))) <= 0)
        continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!fds[i].revents)
          continue;
        CaptureRun &r = *whose[i].first;
        int &fd = whose[i].second ? r.err_fd : r.out_fd;
        std::string &into = whose[i].second ? r.err_text : r.out_text;
        char b[4096];
        ssize_t n = read(fd, b, sizeof b);
        if (n > 0) {
          into.append(b, static_cast<std::size_t>(n));
        } else {
          close(fd);
          fd = -1;
        }
      }
    }
    for (CaptureRun *r : runs) {
      while (r->pid > 0 && Clock::now() < deadline) {
        int status;
        if (waitpid(r->pid, &status, WNOHANG) == r->pid) {
          r->pid = -1;
          r->status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
          break;
        }
        usleep(10000);
      }
    }
  }

  // Standard error, with standard output when together.
  std::string err_text;
  // Standard output when not together.
  std::string out_text;
  // -1 while it has not ended.
  int status = -1;

private:
  pid_t pid = -1;
  int err_fd = -1, out_fd = -1;
};

using TerminalScreen::split_lines;

// "beat 12.3 of 60 (20%), 0:07 spent, 0:31 left": the beat; -1 for any
// other text.
double progress_beat(const std::string &text) {
  static const std::regex form(R"(beat (\d+\.\d) of 60 \((\d+)%\), \d+:\d\d spent(, \d+:\d\d left)?)");
  std::smatch m;
  if (!std::regex_match(text, m, form))
    return -1;
  double beat = std::atof(m[1].str().c_str());
  int percent = std::atoi(m[2].str().c_str());
  EXPECT_EQ(percent, static_cast<int>(beat * 10 / 6 + 1e-6)) << text;
  // No rate yet at the first frame, and nothing left at the end.
  if (beat > 0) {
    EXPECT_EQ(m[3].matched, beat < 60) << text << ": the time left";
  }
  return beat;
}

// The progress drawn in place on a terminal: where each draw begins in the
// bytes, and its beat. The beats never go back.
std::vector<std::pair<std::size_t, double>> drawn_progress(const std::string &bytes) {
  std::vector<std::pair<std::size_t, double>> progress;
  const std::string &clear = TerminalScreen::CLEAR_LINE;
  for (std::size_t at = bytes.find(clear); at != std::string::npos; at = bytes.find(clear, at + 1)) {
    std::size_t end = bytes.find_first_of("\r\n", at + clear.size());
    std::string text = bytes.substr(at + clear.size(), end == std::string::npos ? end : end - at - clear.size());
    // A line cleared for a frame line, or the frame line itself.
    if (text.empty() || text.compare(0, 6, "frame ") == 0)
      continue;
    double beat = progress_beat(text);
    EXPECT_GE(beat, 0) << "drawn: \"" << text << "\"";
    if (!progress.empty()) {
      EXPECT_GE(beat, progress.back().second) << "drawn: \"" << text << "\"";
    }
    progress.emplace_back(at, beat);
  }
  return progress;
}

class ShowCaptureProgress : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/showcapture-progress-XXXXXX";
    scratch = mkdtemp(dir) ? dir : "";
    if (scratch.empty() || !std::getenv("DISPLAY"))
      return;
    terminal.reset(new CaptureRun(Err::TERMINAL, true, scratch + "/terminal"));
    terminal_apart.reset(new CaptureRun(Err::TERMINAL, false, scratch + "/terminal-apart"));
    piped.reset(new CaptureRun(Err::PIPE, true, scratch + "/pipe"));
    // A directory where the picture of beat 30 should go: writing it fails.
    const std::string failing_dir = scratch + "/failing";
    std::vector<CaptureRun *> runs = {terminal.get(), terminal_apart.get(), piped.get()};
    if (mkdir(failing_dir.c_str(), 0777) == 0 && mkdir((failing_dir + "/beat_030.0.png").c_str(), 0777) == 0) {
      failing.reset(new CaptureRun(Err::TERMINAL, true, failing_dir));
      runs.push_back(failing.get());
    }
    CaptureRun::collect(runs, Clock::now() + std::chrono::seconds(static_cast<long>(DEADLINE)));
  }
  static void TearDownTestSuite() {
    terminal.reset();
    terminal_apart.reset();
    piped.reset();
    failing.reset();
    if (scratch.size() > 5)
      static_cast<void>(std::system(("rm -rf '" + scratch + "'").c_str()));
  }

  void SetUp() override {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no display";
    ASSERT_FALSE(scratch.empty());
  }

  static void expect_clean_end(const char *name, const CaptureRun &run) {
    EXPECT_EQ(run.status, 0) << name << ":\n" << run.err_text.substr(0, 4000);
    for (const char *mark : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(run.err_text.find(mark), std::string::npos) << name << ":\n" << run.err_text;
  }

  // The "frame" lines of checkpoints 0, 30 and 60 under that directory.
  static std::vector<std::string> frame_lines(const char *dir) {
    std::string d = scratch + "/" + dir;
    return {"frame 0 " + d + "/beat_000.0.png", "frame 30 " + d + "/beat_030.0.png",
            "frame 60 " + d + "/beat_060.0.png"};
  }

  // Each "frame BEAT" line of the stream comes when that frame was written:
  // every progress shown before it is short of BEAT, and progress at BEAT or
  // beyond follows it. `progress` gives the progress texts with the place of
  // each in the stream.
  static void expect_frames_in_time(const char *name, const std::string &stream,
                                    const std::vector<std::pair<std::size_t, double>> &progress) {
    const double beats[] = {0, 30, 60};
    const std::vector<std::string> lines = frame_lines(name);
    std::size_t previous = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      std::size_t at = stream.find(lines[i] + "\n");
      ASSERT_NE(at, std::string::npos) << name << ": no \"" << lines[i] << "\" in\n" << stream;
      EXPECT_GE(at, previous) << name << ": " << lines[i] << " out of order";
      previous = at;
      bool later = false;
      for (const auto &p : progress) {
        if (p.first < at) {
          EXPECT_LT(p.second, beats[i]) << name << ": beat " << p.second << " shown before " << lines[i];
        } else {
          later = later || p.second >= beats[i];
        }
      }
      EXPECT_TRUE(later) << name << ": no progress at beat " << beats[i] << " or beyond after " << lines[i];
    }
  }

  static std::string scratch;
  static std::unique_ptr<CaptureRun> terminal, terminal_apart, piped, failing;
};

std::string ShowCaptureProgress::scratch;
std::unique_ptr<CaptureRun> ShowCaptureProgress::terminal, ShowCaptureProgress::terminal_apart,
    ShowCaptureProgress::piped, ShowCaptureProgress::failing;

// Standard output on the same terminal: the frame lines go between the
// line's draws, and the screen ends with the frame lines, the last state of
// the progress and the report's summary, each on a line of its own.
TEST_F(ShowCaptureProgress, OnATerminal) {
  const CaptureRun &run = *terminal;
  expect_clean_end("terminal", run);
  const std::string &bytes = run.err_text;
  std::vector<std::pair<std::size_t, double>> progress = drawn_progress(bytes);
  // The line is redrawn at least at every whole beat: about 56 frames of
  // 1.07 beats each.
  ASSERT_GE(progress.size(), 50u) << bytes;
  EXPECT_EQ(progress.back().second, 60);
  expect_frames_in_time("terminal", bytes, progress);

  std::vector<std::string> shown = TerminalScreen::lines(bytes);
  std::vector<std::string> frames = frame_lines("terminal");
  ASSERT_EQ(shown.size(), 7u) << bytes;
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(shown[i], frames[i]);
  EXPECT_EQ(shown[3].rfind("beat 60.0 of 60 (100%), ", 0), 0u) << shown[3];
  EXPECT_EQ(progress_beat(shown[3]), 60);
  EXPECT_EQ(shown[4].compare(0, 6, "ticks "), 0) << shown[4];
  EXPECT_EQ(shown[5].compare(0, 9, "start-up "), 0) << shown[5];
  EXPECT_EQ(shown[6].compare(0, 5, "show "), 0) << shown[6];
}

// Standard output elsewhere: the terminal shows the frame lines as they are
// written all the same, and the report is what it has always been.
TEST_F(ShowCaptureProgress, OnATerminalWithTheReportElsewhere) {
  const CaptureRun &run = *terminal_apart;
  expect_clean_end("terminal-apart", run);
  std::vector<std::pair<std::size_t, double>> progress = drawn_progress(run.err_text);
  EXPECT_GE(progress.size(), 50u) << run.err_text;
  expect_frames_in_time("terminal-apart", run.err_text, progress);

  std::vector<std::string> expected = frame_lines("terminal-apart");
  std::vector<std::string> shown = TerminalScreen::lines(run.err_text);
  ASSERT_EQ(shown.size(), 4u) << run.err_text;
  shown.pop_back();
  EXPECT_EQ(shown, expected) << run.err_text;

  EXPECT_EQ(run.out_text.find_first_of("\r\033"), std::string::npos) << run.out_text;
  std::vector<std::string> report = split_lines(run.out_text);
  ASSERT_EQ(report.size(), 6u) << run.out_text;
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(report[i], expected[i]);
  EXPECT_TRUE(std::regex_match(report[3], std::regex("ticks \\d+"))) << report[3];
  EXPECT_TRUE(std::regex_match(report[4], std::regex("start-up \\d+\\.\\d{3}"))) << report[4];
  EXPECT_TRUE(std::regex_match(report[5], std::regex("show \\d+\\.\\d{3}"))) << report[5];
}

// On a pipe: ten plain lines, one at each tenth of the 60 beats, the frame
// lines among them as they were written, then the report's summary.
TEST_F(ShowCaptureProgress, OnAPipe) {
  const CaptureRun &run = *piped;
  expect_clean_end("pipe", run);
  EXPECT_EQ(run.err_text.find_first_of("\r\033"), std::string::npos) << run.err_text;

  std::vector<std::string> lines = split_lines(run.err_text);
  std::vector<std::pair<std::size_t, double>> progress;
  std::size_t at = 0, tenths = 0, frames = 0;
  for (const std::string &line : lines) {
    double beat = progress_beat(line);
    if (beat >= 0) {
      ++tenths;
      EXPECT_GE(beat, 6.0 * tenths) << line;
      EXPECT_LT(beat, 6.0 * tenths + 1.1) << line << ": a line for each tenth as it is reached";
      progress.emplace_back(at, beat);
    } else if (line.compare(0, 6, "frame ") == 0) {
      ++frames;
    } else {
      EXPECT_EQ(frames, 3u) << "\"" << line << "\" before the last frame line";
    }
    at += line.size() + 1;
  }
  EXPECT_EQ(tenths, 10u) << run.err_text;
  EXPECT_EQ(frames, 3u) << run.err_text;
  expect_frames_in_time("pipe", run.err_text, progress);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 3], std::regex("ticks \\d+"))) << run.err_text;
}

// A run that fails on a terminal, where the picture of beat 30 can't be
// written: the line in place is ended as it stands, at the last frame short
// of beat 30, and the error starts on a line of its own below it.
TEST_F(ShowCaptureProgress, FailingOnATerminal) {
  ASSERT_TRUE(failing) << "no failing run was started";
  const CaptureRun &run = *failing;
  EXPECT_EQ(run.status, 124) << run.err_text.substr(0, 4000);
  for (const char *mark : {"Sanitizer", "runtime error:"})
    EXPECT_EQ(run.err_text.find(mark), std::string::npos) << run.err_text;
  std::vector<std::pair<std::size_t, double>> progress = drawn_progress(run.err_text);
  ASSERT_FALSE(progress.empty()) << run.err_text;
  EXPECT_LT(progress.back().second, 30);

  std::vector<std::string> shown = TerminalScreen::lines(run.err_text);
  ASSERT_GE(shown.size(), 3u) << run.err_text;
  EXPECT_EQ(shown[0], frame_lines("failing")[0]);
  EXPECT_EQ(progress_beat(shown[1]), progress.back().second) << "the last state of the progress: " << shown[1];
  EXPECT_EQ(shown[2].rfind("showcapture: ", 0), 0u) << "the error: " << shown[2];
  const std::string unwritable = scratch + "/failing/beat_030.0.png";
  EXPECT_NE(run.err_text.find("can't write " + unwritable), std::string::npos) << run.err_text;
}

} // namespace
