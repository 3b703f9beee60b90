// The launcher's countdown stepped by a clock of the test's own: the seconds
// shown, rounded up, the fullscreen start when it runs out, and what is on
// screen while the show is being built.

#include <gtest/gtest.h>

#include "demo/countdownscreen.h"
#include "demo/demo.h"
#include "demo/frameclock.h"
#include "demo/launcherbase.h"

#include "datafile/directorysource.h"
#include "gl/objects/framebuffer.h"
#include "gl/resources/resources.h"

#include "../gl/common/glenvironment.h"
#include "tests/graphics/x11_helpers.h"

#include "graphics/x11/windowprivate.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The window is read from the screen: no other test's window may cover it,
// and none may change the screen's mode meanwhile. The server comes first:
// the driver is primed on it.
::testing::Environment *const server = ::testing::AddGlobalTestEnvironment(new KvtTest::PrivateServerEnvironment);

// Primes the driver, whose first draw keeps memory to the end of the process.
::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

std::int64_t fake_now = 1000000000;
Kvt::Time::TimeStamp fake_clock() { return Kvt::Time::TimeStamp(fake_now); }

// Buffer swaps since the process began: the link wraps glXSwapBuffers (a
// Display * and a GLXDrawable).
unsigned swaps = 0;

} // namespace

extern "C" void __real_glXSwapBuffers(void *display, unsigned long drawable);
extern "C" void __wrap_glXSwapBuffers(void *display, unsigned long drawable) {
  ++swaps;
  __real_glXSwapBuffers(display, drawable);
}

namespace {

// A show of one endless entry, on the real clock: the launcher's own show
// ends when its schedule does, at once.
class EndlessShow : public Demo {
public:
  EndlessShow(Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c, Kvt::DataFile::Collection &r) : Demo(w, c, r) {
    sequencer.add_action(span, 0, 1e9f);
  }

private:
  Sequencer::Action span;
};

class TestLauncher final : public LauncherBase {
public:
  TestLauncher(int argc, char **argv, Kvt::DataFile::Collection &c) : LauncherBase(argc, argv), res(c) {}
  Kvt::DataFile::Collection &get_resources() override { return res; }
  Demo *create_demo() override {
    ++created;
    if (on_create)
      on_create();
    if (endless)
      return new EndlessShow(get_window(), get_gl_context(), res);
    Demo *show = new Demo(get_window(), get_gl_context(), res);
    show->set_clock(&fake_clock);
    return show;
  }
  void exit(int code) override { exit_code = code; }
  ~TestLauncher() { tear_down(); }

  int created = 0;
  int exit_code = -1;
  // Runs where building the show begins, before anything of it exists.
  std::function<void()> on_create;
  // The show is an EndlessShow.
  bool endless = false;

private:
  Kvt::DataFile::Collection &res;
};

// The launcher with that command line after the program's name, on the
// probe's items and the test's clock.
struct ProbeLaunch {
  Kvt::DataFile::DirectorySource files;
  Kvt::GL::Resources res;
  std::vector<std::string> words{"countdown"};
  std::vector<char *> argv;
  std::unique_ptr<TestLauncher> launcher;
  explicit ProbeLaunch(const std::vector<std::string> &args) {
    files.add_directory(std::string(KVT_TEST_SOURCE_DIR) + "/probe_data");
    res.add_source(files);
    words.insert(words.end(), args.begin(), args.end());
    for (std::string &w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    launcher.reset(new TestLauncher(static_cast<int>(words.size()), argv.data(), res));
    launcher->set_clock(&fake_clock);
  }
};

TEST(CountdownTest, SecondsRoundUp) {
  const struct {
    std::int64_t usec;
    unsigned seconds;
  } cases[] = {{5000000, 5}, {4999999, 5}, {4000001, 5}, {4000000, 4}, {1000000, 1}, {1, 1}, {0, 0}, {-1, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(LauncherBase::countdown_seconds(Kvt::Time::TimeDelta(c.usec)), c.seconds) << c.usec;
}

TEST(CountdownTest, StepsWithTheClock) {
  ProbeLaunch run({"--no-music", "--no-vsync"});
  TestLauncher &launcher = *run.launcher;
  const std::int64_t t0 = fake_now;
  launcher.start();
  ASSERT_NE(launcher.get_countdown_screen(), nullptr);

  const struct {
    std::int64_t at;
    unsigned seconds;
  } steps[] = {{0, 5}, {500000, 5}, {999999, 5}, {1000000, 4}, {1000001, 4}, {3200000, 2}, {4999999, 1}};
  for (const auto &s : steps) {
    fake_now = t0 + s.at;
    launcher.tick();
    ASSERT_NE(launcher.get_countdown_screen(), nullptr) << s.at;
    EXPECT_EQ(launcher.get_countdown_screen()->get_seconds(), s.seconds) << s.at;
  }
  EXPECT_EQ(launcher.created, 0);

  // Out of time: the window goes fullscreen and the show is built once it
  // has its size, or at the end of the one-second delay at the latest.
  fake_now = t0 + 5000000;
  launcher.tick();
  EXPECT_TRUE(launcher.get_window().get_options().fullscreen);
  fake_now = t0 + 6000000;
  for (int i = 0; i < 3 && !launcher.get_demo(); ++i)
    launcher.tick();
  EXPECT_EQ(launcher.created, 1);
  EXPECT_NE(launcher.get_demo(), nullptr);
  EXPECT_EQ(launcher.get_countdown_screen(), nullptr);
  EXPECT_EQ(launcher.exit_code, -1);
}

// RGB pixels, rows from the bottom.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Picture &o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

Picture read_buffer(GLenum buffer, unsigned w, unsigned h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgb.resize(std::size_t(w) * h * 3);
  glFinish();
  glReadBuffer(buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
  glReadBuffer(GL_BACK);
  return p;
}

// One channel of an X pixel, as 8 bits.
unsigned char channel(unsigned long pixel, unsigned long mask) {
  if (!mask)
    return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  unsigned long v = (pixel >> shift) & mask;
  return static_cast<unsigned char>(v * 255 / mask);
}

// What the window shows a person, as the server has it, in the row order of
// GL's read-back.
Picture read_window(::Display *dpy, ::Window handle, unsigned w, unsigned h) {
  Picture p;
  XSync(dpy, False);
  XImage *image = XGetImage(dpy, handle, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image)
    return p;
  p.width = w;
  p.height = h;
  p.rgb.resize(std::size_t(w) * h * 3);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      unsigned long pixel = XGetPixel(image, int(x), int(h - 1 - y));
      unsigned char *out = &p.rgb[(std::size_t(y) * w + x) * 3];
      out[0] = channel(pixel, image->red_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  return p;
}

// The horizontal bands of rows that hold anything but black, as
// [first, end) from the bottom: one per line of text.
std::vector<std::pair<unsigned, unsigned>> text_bands(const Picture &p) {
  std::vector<std::pair<unsigned, unsigned>> bands;
  bool in = false;
  for (unsigned y = 0; y < p.height; ++y) {
    auto row = p.rgb.begin() + std::ptrdiff_t(std::size_t(y) * p.width * 3);
    bool lit = std::any_of(row, row + std::ptrdiff_t(p.width * 3), [](unsigned char c) { return c > 24; });
    if (lit && !in)
      bands.emplace_back(y, y);
    if (!lit && in)
      bands.back().second = y;
    in = lit;
  }
  if (in)
    bands.back().second = p.height;
  return bands;
}

// Building the show takes seconds in which the launcher draws nothing: the
// picture left on screen meanwhile is the loading screen (one line in the
// middle), at the size the window has then, whether the show starts by
// Enter (windowed), because the countdown ran out (fullscreen, after the
// window has taken its new size) or at once with -w (once the window is
// shown). One launcher per process: the GL state that the engine remembers
// belongs to one context.
enum class Start { BY_ENTER, COUNTDOWN_RAN_OUT, WINDOWED };

const char *start_name(Start start) {
  switch (start) {
  case Start::BY_ENTER:
    return "Enter";
  case Start::COUNTDOWN_RAN_OUT:
    return "countdown ran out";
  case Start::WINDOWED:
    return "-w";
  }
  return "";
}

// Ticks the launcher until the condition holds, for up to 60 s of real time
// (a loaded machine may take many ticks before the server answers).
template <class Launcher, class Done> bool tick_until(Launcher &launcher, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    launcher.tick();
  }
  return true;
}

void loading_case(Start start) {
  {
    SCOPED_TRACE(start_name(start));
    std::vector<std::string> args = {"--no-music", "--no-vsync"};
    if (start == Start::WINDOWED)
      args.push_back("-w");
    ProbeLaunch run(args);
    TestLauncher &launcher = *run.launcher;
    Kvt::GL::Resources &res = run.res;
    const std::int64_t t0 = fake_now;
    Kvt::Graphics::Window &window = launcher.get_window();
    ::Display *dpy = window.get_private().display;
    ::Window handle = window.get_private().handle;

    Picture on_screen, loading;
    launcher.on_create = [&] {
      const unsigned w = window.get_width(), h = window.get_height();
      on_screen = read_window(dpy, handle, w, h);
      // The loading screen as it looks at that size, drawn apart.
      CountdownScreen reference(res);
      reference.set_loading();
      Kvt::GL::Framebuffer::system().set_viewport(0, 0, w, h);
      reference.render();
      loading = read_buffer(GL_BACK, w, h);
    };

    launcher.start();
    unsigned counting_extent = 0;
    if (start == Start::WINDOWED) {
      // Built once the window is shown: the clock stands still, so no
      // deadline runs out meanwhile.
      ASSERT_TRUE(tick_until(launcher, [&] { return launcher.get_demo() != nullptr; })) << "the show is built";
    } else {
      ASSERT_TRUE(tick_until(launcher, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy, handle, &a) && a.map_state == IsViewable;
      })) << "the window is shown";
      launcher.tick();
      std::vector<std::pair<unsigned, unsigned>> counting =
          text_bands(read_window(dpy, handle, window.get_width(), window.get_height()));
      ASSERT_FALSE(counting.empty()) << "the countdown is on screen";
      counting_extent = counting.back().second - counting.front().first;
    }

    if (start == Start::BY_ENTER) {
      KvtTest::Outside().key_press(handle, XK_Return);
      ASSERT_TRUE(tick_until(launcher, [&] { return launcher.get_demo() != nullptr; })) << "Enter starts the show";
    } else if (start == Start::COUNTDOWN_RAN_OUT) {
      fake_now = t0 + 5000000;
      launcher.tick();
      // The window takes its new size while the delay runs.
      tick_until(launcher, [&] { return launcher.get_demo() != nullptr; });
      fake_now = t0 + 6000000;
      for (int i = 0; i < 3 && !launcher.get_demo(); ++i)
        launcher.tick();
    }
    ASSERT_EQ(launcher.created, 1);
    EXPECT_EQ(window.get_options().fullscreen, start == Start::COUNTDOWN_RAN_OUT);
    ASSERT_EQ(on_screen.width, window.get_width());
    ASSERT_EQ(on_screen.height, window.get_height());
    EXPECT_TRUE(on_screen == loading) << "what is on screen while the show is built is not the loading screen";
    std::vector<std::pair<unsigned, unsigned>> bands = text_bands(on_screen);
    ASSERT_EQ(bands.size(), 1u) << "one line of text";
    const unsigned middle = (bands[0].first + bands[0].second) / 2;
    EXPECT_NEAR(double(middle), on_screen.height / 2.0, on_screen.height / 20.0) << "in the middle";
    // The countdown's three lines span much more than the one line.
    if (start != Start::WINDOWED) {
      EXPECT_GT(counting_extent, 18 * (bands[0].second - bands[0].first) / 10);
    }
  }
}

// When the countdown runs out, the show's first frame is drawn once a
// second has passed on the launcher's clock, building the show included:
// the window takes its new size and the show is built while the clock
// stands still, so that only the launcher's decision is seen, not how busy
// the machine is.
void delay_case() {
  // At a fixed frame rate a frame sets when the next one is due: that is
  // how the test sees whether a frame was drawn.
  ProbeLaunch run({"--no-music", "--no-vsync", "--fps", "25"});
  TestLauncher &launcher = *run.launcher;
  const std::int64_t t0 = fake_now;
  launcher.start();
  fake_now = t0 + 5000000;
  launcher.tick();
  EXPECT_TRUE(launcher.get_window().get_options().fullscreen);
  ASSERT_TRUE(tick_until(launcher, [&] { return launcher.get_demo() != nullptr; }))
      << "the show is built once the window has its new size";
  const Demo &show = *launcher.get_demo();
  for (std::int64_t at : {std::int64_t(5000000), std::int64_t(5999999)}) {
    fake_now = t0 + at;
    for (int i = 0; i < 3; ++i)
      launcher.tick();
    EXPECT_FALSE(show.get_next_frame_time()) << "a frame was drawn " << at << " us after the countdown began";
  }
  fake_now = t0 + 6000000;
  launcher.tick();
  EXPECT_EQ(show.get_next_frame_time().raw(), t0 + 6040000) << "no frame once the delay had passed";
  EXPECT_EQ(launcher.created, 1);
}

// Runs one case in a death test's child and ends it, with 0 when nothing
// failed. The parent shows only the child's error output, so the child's
// failures are told there too.
template <class Case> void run_case(Case run) {
  run();
  const ::testing::TestResult *result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult &part = result->GetTestPartResult(i);
    if (part.failed())
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                   part.message());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Escape pressed, or a close request sent, while a drawn frame is held until
// its time (a frame foreseen at a second, drawn in a few milliseconds) ends
// the program within 50 ms of it, as the hold's own sleeps tell it, and the
// frame is not swapped. The wall clock, which a busy machine stretches,
// is only held to half a second.
enum class Ending { ESCAPE, CLOSE };

// Sends the ending to the window from a connection of its own as the hold's
// first sleep begins; then what the hold asked of its sleeps from there on,
// and when it was sent.
struct HeldEnding {
  Ending ending = Ending::ESCAPE;
  KvtTest::Outside outside;
  ::Window window = 0;
  bool sent = false;
  std::int64_t asked_after = 0;
  Kvt::Time::TimeStamp sent_at;
};
HeldEnding *held_ending = nullptr;

void sleep_sending_the_ending(const Kvt::Time::TimeDelta &d) {
  HeldEnding &h = *held_ending;
  if (!h.sent) {
    if (h.ending == Ending::ESCAPE)
      h.outside.key_press(h.window, XK_Escape);
    else
      h.outside.close_request(h.window);
    h.sent = true;
    h.sent_at = FrameClock::now();
  }
  h.asked_after += d.raw();
  FrameClock::sleep(d);
}

void held_ending_case(Ending ending) {
  ProbeLaunch run({"--no-music", "--no-vsync", "-w"});
  TestLauncher &launcher = *run.launcher;
  launcher.endless = true;
  launcher.start();
  ASSERT_TRUE(tick_until(launcher, [&] { return launcher.get_demo() != nullptr; })) << "the show is built";
  Demo &show = *launcher.get_demo();
  launcher.tick();
  // The next frame is foreseen at a second: twice this draw while loading.
  show.set_content_cost(0, Kvt::Time::TimeDelta(500000));
  HeldEnding h;
  ASSERT_NE(h.outside.get(), nullptr);
  h.ending = ending;
  h.window = launcher.get_window().get_private().handle;
  held_ending = &h;
  show.set_sleep(&sleep_sending_the_ending);
  const unsigned swaps_before = swaps;
  launcher.tick();
  const Kvt::Time::TimeStamp ended = FrameClock::now();
  held_ending = nullptr;
  ASSERT_TRUE(h.sent) << "the frame was not held";
  EXPECT_GE(show.get_frame_lead().raw(), 900000) << "not aimed a second ahead";
  EXPECT_EQ(launcher.exit_code, 0) << "no exit";
  EXPECT_EQ(swaps, swaps_before) << "the held frame was swapped";
  EXPECT_LE(h.asked_after, 50000) << "held on after the ending";
  EXPECT_LT((ended - h.sent_at).raw(), 500000) << "held on after the ending";
  // Nothing more is drawn.
  launcher.tick();
  EXPECT_EQ(swaps, swaps_before);
}

TEST(CountdownTest, EscapeOrCloseWhileAFrameIsHeldEndsIt) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(run_case([] { held_ending_case(Ending::ESCAPE); }), ::testing::ExitedWithCode(0), "")
      << "Escape: see the failures above";
  EXPECT_EXIT(run_case([] { held_ending_case(Ending::CLOSE); }), ::testing::ExitedWithCode(0), "")
      << "close request: see the failures above";
}

TEST(CountdownTest, LoadingScreenStaysUpWhileTheShowIsBuilt) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (Start start : {Start::BY_ENTER, Start::COUNTDOWN_RAN_OUT, Start::WINDOWED})
    EXPECT_EXIT(run_case([start] { loading_case(start); }), ::testing::ExitedWithCode(0), "")
        << start_name(start) << ": see the failures above";
}

TEST(CountdownTest, FirstFrameAfterTheStartDelay) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(run_case(delay_case), ::testing::ExitedWithCode(0), "") << "see the failures above";
}

} // namespace
