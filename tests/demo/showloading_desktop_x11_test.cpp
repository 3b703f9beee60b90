// The show quits while it loads: Escape, or the window manager's close
// request, at chosen moments of the loading of the real show, at 1280x720
// in a window under openbox, ends the program with 0 within half a second.
// The program is the show's own, linked with showloading_probe.cpp, which
// reports when it looks at the window's events, when it waits for the GL
// driver to finish a draw, and when it swaps: the test presses as a draw of
// the loading begins (once the events were looked at after the wait for the
// one before), or at a time after the loading screen was shown, and knows
// from the reports in which step of the program its key came.
//
// Half a second holds for a machine whose cores the program has to itself
// (the test runs alone: see tests/demo/CMakeLists.txt). On a busy one all
// of the program's work takes longer, its ending too, by as much as the
// machine is busy, which the test can't know in absolute terms. So the
// time is judged against the show's own ending, measured in the same run:
// the whole show built and then quit, once before the quits while loading
// and once after them. A quit while loading is to end within half a second
// (and what its main thread waited for a core meanwhile), or, where the
// machine is so busy that this is more than the show's own ending allows,
// within the time until its next look at the window and 2.5 times the
// slower of the two whole endings: idle, a quit while loading ends in at
// most what the whole show's ending takes; under load its pace varies
// between one run and the next by up to half as much again, and the
// machine's load between the measurements by more. A program that went on
// loading after the key, or whose ending did more than the whole show's,
// fails either way. What a busy machine does not stretch is checked as
// well, for every ending the whole show's too: that no draw follows the key
// seen (without a clock), and that the main thread spends at most a
// quarter of a second neither running nor waiting for a core (so that an
// ending that sleeps, or waits for a thread, is not hidden in a slow whole
// show's ending).

#include "tests/demo/process_helpers.h"
#include "tests/demo/showprocess_helpers.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

using ProcessTest::Clock;
using ProcessTest::Program;
using ProcessTest::Screen;

const std::string probe = KVT_SHOWLOADING_PROBE;
const char title[] = "showloading_probe";
// Loading the whole show under the sanitizers on two busy cores.
const double LIMIT = 300;
const double ANSWER = 0.5;
// How many times the whole show's ending a quit while loading may take on
// a busy machine.
const double WHOLE_ENDINGS = 2.5;
// How long an ending may wait neither for a core nor in its own work.
const double BLOCKED = 0.25;

double mono(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// How long the process's main thread has run and waited for a core in all.
ShowTest::CoreTime core_time(pid_t pid) {
  const std::string tid = std::to_string(pid);
  std::istringstream in(ShowTest::read_file("/proc/" + tid + "/task/" + tid + "/schedstat"));
  return ShowTest::core_time(in);
}

// Of a time the program took since its main thread had core_before: how
// long that thread neither ran nor waited for a core (the rest is the wait
// for a core), as the program reported at exit.
double blocked(double took, const ShowTest::CoreTime &core_before, const ShowTest::ExitTime &exit) {
  return took - std::max(0.0, exit.core.ran - core_before.ran) - std::max(0.0, exit.core.waited - core_before.waited);
}

// What the probe reported, by kind, in seconds of the monotonic clock.
struct Reports {
  std::vector<double> events, finish, finished, swaps;

  void add(const std::string &line) {
    std::istringstream in(line);
    std::string what;
    double t = 0;
    if (!(in >> what >> t))
      return;
    if (what == "events")
      events.push_back(t);
    else if (what == "finish")
      finish.push_back(t);
    else if (what == "finished")
      finished.push_back(t);
    else if (what == "swap")
      swaps.push_back(t);
  }
  void add_all(const std::string &text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
      add(line);
  }
  // The first report of that kind at or after t, or -1.
  static double first_after(const std::vector<double> &v, double t) {
    auto i = std::lower_bound(v.begin(), v.end(), t);
    return i == v.end() ? -1 : *i;
  }
};

// The program started on the screen, at 1280x720 in a window, in the show's
// data tree, reading its reports until a moment comes.
struct ProbeRun {
  // Where the program reports its exit (see exitreport_preload.c).
  std::string exit_report;
  Program program;
  Reports reports;
  double started;

  explicit ProbeRun(Screen &screen)
      : exit_report(report_path()),
        program(screen, probe, {"-w", "1280x720"}, ShowTest::exit_report_env(exit_report), ShowTest::tree_dir),
        started(mono(Clock::now())) {}
  ~ProbeRun() { std::remove(exit_report.c_str()); }

  static std::string report_path() {
    static unsigned runs = 0;
    return "/tmp/showloading-exit-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  }

  // Reads reports until one of that kind has come count times after the
  // first swap (the loading screen), or until t when count is 0; false when
  // the program ended or the limit passed first.
  bool until(const std::string &kind, unsigned count, double t = 0) {
    unsigned seen = 0;
    const double end = mono(Clock::now()) + LIMIT;
    for (;;) {
      const double left = (count ? end : std::min(end, t)) - mono(Clock::now());
      if (left <= 0)
        return count == 0 && !reports.swaps.empty();
      const std::string line = program.line(std::min(left, 0.005));
      if (line.empty()) {
        if (program.wait(0.001) != -1)
          return false;
        continue;
      }
      reports.add(line);
      if (count && !reports.swaps.empty() && line.compare(0, kind.size() + 1, kind + " ") == 0 && ++seen == count)
        return true;
    }
  }
};

// The loading as the program goes through it, read once: when the loading
// screen was first shown, when the first of the show's frames was swapped,
// the waits for the driver in between, the longest time the window's events
// waited, and how long the program took to end after it looked at an
// Escape pressed once the show was built.
struct Loading {
  double shown = 0, built = 0;
  std::vector<std::pair<double, double>> draws;
  double longest_unchecked = 0, ending = 0;
  // Of the whole show's ending: how long its main thread neither ran nor
  // waited for a core.
  double ending_blocked = 0;
};

Loading measure_loading(Screen &screen) {
  ProbeRun run(screen);
  Loading loading;
  EXPECT_TRUE(run.until("swap", 1)) << run.program.errors().substr(0, 4000);
  // Waits for the driver, and the first swap after one: the show's first
  // frame.
  while (loading.built == 0 && run.until("swap", 1)) {
    const Reports &r = run.reports;
    if (!r.finished.empty() && r.finished.back() > r.swaps.front() && r.swaps.back() > r.finished.back())
      loading.built = r.swaps.back();
  }
  const Reports &r = run.reports;
  loading.shown = r.swaps.front();
  for (std::size_t i = 0; i < r.finish.size() && i < r.finished.size(); ++i)
    if (r.finish[i] > loading.shown && r.finished[i] < loading.built)
      loading.draws.emplace_back(r.finish[i], r.finished[i]);
  double last = loading.shown;
  for (double e : r.events)
    if (e > loading.shown && e < loading.built) {
      loading.longest_unchecked = std::max(loading.longest_unchecked, e - last);
      last = e;
    }
  // What the program's own ending takes, with all of the show to destroy.
  ::Window w = screen.find_window(title);
  EXPECT_NE(w, 0u);
  const ShowTest::CoreTime core_before = core_time(run.program.get_pid());
  const double before = mono(Clock::now());
  screen.key(w, XK_Escape);
  EXPECT_EQ(run.program.wait_clean(LIMIT), 0) << run.program.errors().substr(0, 4000);
  const ShowTest::ExitTime exit = ShowTest::exit_time(run.exit_report);
  const double ended = exit.time;
  loading.ending_blocked = blocked(ended - before, core_before, exit);
  run.reports.add_all(run.program.output());
  const double checked = Reports::first_after(run.reports.events, before);
  loading.ending = ended - (checked >= 0 ? checked : before);
  return loading;
}

enum How { ESCAPE, CLOSE };

struct Moment {
  std::string what;
  // As the draw after the nth wait for the driver after the loading screen
  // begins, or at that many seconds after the loading screen when draw is 0.
  unsigned draw;
  double after;
  How how;
};

class ShowLoading : public ::testing::Test {
protected:
  void SetUp() override {
    screen.reset(new Screen(1920, 1080));
    ASSERT_TRUE(screen->running()) << "no X server with a window manager";
  }
  std::unique_ptr<Screen> screen;

  void quit_at(const Moment &m) {
    SCOPED_TRACE(m.what);
    ProbeRun run(*screen);
    ASSERT_TRUE(run.until("swap", 1)) << run.program.errors().substr(0, 4000);
    const double shown = run.reports.swaps.front();
    // After the nth wait for the driver, the window's events are looked at
    // and the next draw begins.
    ASSERT_TRUE(m.draw ? run.until("finished", m.draw) && run.until("events", 1) : run.until("", 0, shown + m.after))
        << "the loading ended before the moment\n"
        << run.program.errors().substr(0, 4000);
    ::Window w = screen->find_window(title);
    ASSERT_NE(w, 0u);
    const ShowTest::CoreTime core_before = core_time(run.program.get_pid());
    const double before = mono(Clock::now());
    if (m.how == CLOSE)
      screen->close_request(w);
    else
      screen->key(w, XK_Escape);
    const double sent = mono(Clock::now());
    const int status = run.program.wait_clean(LIMIT);
    const double reaped = mono(Clock::now());
    EXPECT_EQ(status, 0) << run.program.errors().substr(0, 4000);
    // The program's ending is over at its last exit handler; the leak
    // checker's search of the whole heap comes after it, and is the test's.
    const ShowTest::ExitTime exit = ShowTest::exit_time(run.exit_report);
    const double ended = exit.time;
    EXPECT_GT(ended, 0.0) << "no report of the program's exit";
    EXPECT_EQ(ShowTest::left_at_exit(run.exit_report), "");
    run.reports.add_all(run.program.output());
    const Reports &r = run.reports;
    const double took = ended - sent;
    // What the main thread waited for a core meanwhile.
    const double waited = std::max(0.0, exit.core.waited - core_before.waited);
    const double idle = blocked(took, core_before, exit);
    // The program's step in which the key came: from the last look at the
    // window's events before it to the first that began once the server had
    // it (or, when the program ended before another, the last look, which
    // began as the key was sent and saw it).
    ASSERT_FALSE(r.events.empty() || r.events.back() < before) << "the program ended without looking at the window";
    const double checked =
        Reports::first_after(r.events, sent) >= 0 ? Reports::first_after(r.events, sent) : r.events.back();
    auto last_look = std::lower_bound(r.events.begin(), r.events.end(), before);
    const double looked = last_look == r.events.begin() ? run.started : *std::prev(last_look);
    const double step = checked - looked;
    // The draws in that step, by their waits for the driver. The launcher
    // looks at the events at most every 20 ms, so draws quicker than that
    // may share a step: a wait counts only when 20 ms or more passed since
    // the one before.
    long waits = 0;
    double last_wait = looked;
    for (double f : r.finished)
      if (f > looked && f <= checked) {
        if (f - last_wait >= 0.02)
          ++waits;
        last_wait = f;
      }
    std::printf("[ quit     ] %s: %s %.2f s after the loading screen%s: seen after %.3f s, ended after %.3f s "
                "(gone after %.3f s), %.3f s of it waiting for a core and %.3f s for neither a core nor its own work; "
                "the step it came in took %.3f s (%ld waits for the driver)\n",
                m.what.c_str(), m.how == CLOSE ? "close request" : "Escape", before - shown,
                waits ? ", during a draw" : "", checked - sent, took, reaped - sent, waited, idle, step, waits);
    // The events are looked at between the draws: the step in which the key
    // came held one draw at most, which waits for the driver before and
    // after it, and no draw began after the key was seen.
    EXPECT_LE(waits, 2) << "more than one draw between two looks at the window's events";
    EXPECT_LT(Reports::first_after(r.finish, checked), 0.0) << "a draw after the key was seen";
    // Nor does it wait, or sleep, for long: its main thread runs its own
    // ending, or waits for a core, all but a quarter of a second at most
    // (waiting for the driver's threads, the X server, the sound's). That
    // holds busy too, and catches what a whole show's ending that waits as
    // long would hide from the comparison below.
    EXPECT_LE(idle, BLOCKED) << "the ending waited for something else";
    quits.push_back({m.what, m.how, checked - sent, took, waited});
  }

  // Judges the quits' times once the whole show's ending was measured twice.
  void judge_times(double whole_ending) {
    for (const Quit &q : quits) {
      SCOPED_TRACE(q.what + (q.how == CLOSE ? ": close request" : ": Escape"));
      const double busy = q.seen + WHOLE_ENDINGS * whole_ending;
      EXPECT_LE(q.took - q.waited, std::max(ANSWER + q.waited, busy))
          << "seen after " << q.seen << " s, " << q.waited << " s waiting for a core; the longest step between two "
          << "looks at the window while loading took " << loading.longest_unchecked
          << " s; the whole show's ending " << whole_ending << " s";
    }
  }

  // A quit's times: when the program looked at the window after it, when
  // it ended, and how long its main thread waited for a core meanwhile.
  struct Quit {
    std::string what;
    How how;
    double seen, took, waited;
  };
  std::vector<Quit> quits;
  Loading loading;
};

TEST_F(ShowLoading, QuitsWithinHalfASecondAtAnyMoment) {
  loading = measure_loading(*screen);
  ASSERT_GT(loading.built, 0.0) << "the show never drew a frame";
  ASSERT_FALSE(loading.draws.empty()) << "no draws while loading";
  std::size_t longest = 0;
  for (std::size_t i = 0; i < loading.draws.size(); ++i) {
    const auto &d = loading.draws[i];
    if (d.second - d.first > loading.draws[longest].second - loading.draws[longest].first)
      longest = i;
  }
  const double first_draw = loading.draws.front().first - loading.shown;
  std::printf("[ loading  ] %.2f s, the first wait for the driver after %.2f s; %zu waits, the longest %.3f s "
              "(number %zu); events at most %.3f s apart; ended %.3f s after Escape was seen once built (%.3f s "
              "waiting for neither a core nor its own work)\n",
              loading.built - loading.shown, first_draw, loading.draws.size(),
              loading.draws[longest].second - loading.draws[longest].first, longest + 1, loading.longest_unchecked,
              loading.ending, loading.ending_blocked);
  const unsigned n = static_cast<unsigned>(loading.draws.size());
  const std::vector<Moment> moments = {
      {"loading items", 0, first_draw * 0.2, ESCAPE},
      {"loading items", 0, first_draw * 0.2, CLOSE},
      {"the terrain and what follows", 0, first_draw * 0.7, ESCAPE},
      {"the first draw", 1, 0, ESCAPE},
      {"a third of the draws", std::max(1u, n / 3), 0, CLOSE},
      // The draw after the wait before it (the first draw when the longest).
      {"the longest draw", std::max(1u, static_cast<unsigned>(longest)), 0, ESCAPE},
      {"the longest draw", std::max(1u, static_cast<unsigned>(longest)), 0, CLOSE},
      {"two thirds of the draws", std::max(1u, 2 * n / 3), 0, ESCAPE},
      // After the last wait the show starts: the draw before it.
      {"the last draw", std::max(1u, n - 1), 0, CLOSE},
  };
  for (const Moment &m : moments)
    quit_at(m);
  // The whole show's ending again, as busy as the machine is now.
  const Loading again = measure_loading(*screen);
  std::printf("[ loading  ] again %.2f s; ended %.3f s after Escape was seen once built (%.3f s waiting for neither a "
              "core nor its own work)\n",
              again.built - again.shown, again.ending, again.ending_blocked);
  for (const Loading *whole : {static_cast<const Loading *>(&loading), &again})
    EXPECT_LE(whole->ending_blocked, BLOCKED) << "the whole show's ending waited for something else";
  judge_times(std::max(loading.ending, again.ending));
  EXPECT_EQ(ShowTest::running(probe), 0u);
}

} // namespace
