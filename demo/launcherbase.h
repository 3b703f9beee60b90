#ifndef KVT_DEMO_LAUNCHERBASE_H
#define KVT_DEMO_LAUNCHERBASE_H

#include "core/timedelta.h"
#include "core/timestamp.h"
#include "demo/frameclock.h"
#include "demo/options.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "input/keyboard.h"

#include <memory>

namespace Kvt {
namespace AL {
class Context;
class Device;
} // namespace AL
namespace DataFile {
class Collection;
}
} // namespace Kvt

class CountdownScreen;
class Demo;

// The application around a show: display, window, GL context, keyboard and
// audio from the command line; a countdown to fullscreen or an immediate
// start; frame pacing; Escape and closing the window exit. Launcher joins it
// to the application life cycle, and a concrete application supplies the
// collection and the show.
//
// However the show starts, "Loading..." is on screen while it is built, and
// the window's events are handled between the items it loads (see Loading):
// Escape or closing the window then ends the building and the program, while
// Enter, which keeps the window only during the countdown, does nothing.
// They are handled before each frame of the show and while a drawn frame is
// held until its time (see Demo::set_hold_events), so that Escape is
// answered within a fraction of a second however long frames wait. Once
// exit has been asked for, nothing more is drawn.
class LauncherBase {
protected:
  LauncherBase(int argc, char **argv);
  // Not virtual: destroyed only as part of the application object.
  ~LauncherBase();

public:
  virtual Kvt::DataFile::Collection &get_resources() = 0;
  virtual Demo *create_demo() = 0;

  // Shows the window, then starts the show at once (it is built in the
  // first ticks, once the window shows the loading screen) or opens the
  // countdown.
  virtual void start();
  // One step of the main loop.
  virtual void tick();
  // One frame of the running show, unless it is not yet due.
  virtual void run_frame();
  virtual void exit(int code) = 0;

  // The seconds shown while remaining is left of the countdown: rounded up,
  // so the screen counts 5, 4, 3, 2, 1.
  static unsigned countdown_seconds(const Kvt::Time::TimeDelta &remaining);

  const Options &get_options() const { return options; }
  Kvt::Graphics::Window &get_window() { return window; }
  Kvt::Graphics::GLContext &get_gl_context() { return gl_context; }
  Kvt::Input::Keyboard &get_keyboard() { return keyboard; }
  Demo *get_demo() const { return show.get(); }
  CountdownScreen *get_countdown_screen() const { return countdown.get(); }

  // The clock of deadlines and pacing, for tests that step time themselves.
  void set_clock(FrameClock::Function c) { clock = c; }

protected:
  // Deletes the show and the countdown screen: they hold items of the
  // collection, which the concrete application destroys before this base.
  void tear_down();

private:
  // The command line is read before the display opens, so that --help and
  // a wrong command line need no display.
  Options options;
  Kvt::Graphics::Display display;
  Kvt::Graphics::Window window;
  Kvt::Graphics::GLContext gl_context;
  Kvt::Input::Keyboard keyboard;
  std::unique_ptr<Kvt::AL::Device> audio_device;
  std::unique_ptr<Kvt::AL::Context> audio_context;
  std::unique_ptr<CountdownScreen> countdown;
  // While the countdown runs, its end; after a switch to fullscreen, the end
  // of the start delay. Zero for none.
  Kvt::Time::TimeStamp deadline;
  std::unique_ptr<Demo> show;
  // Between asking for the show and building it, with the loading screen up:
  // the window gets its new size (fullscreen) or is first shown (windowed)
  // some time after asking for it, and the show is built once it has, or at
  // await_end.
  bool awaiting_window;
  bool window_ready;
  Kvt::Time::TimeStamp await_end;
  // Whether the window has been exposed since it was shown.
  bool exposed;
  // While the show is being built, and when its events were last handled.
  bool building;
  Kvt::Time::TimeStamp last_pump;
  // Exit was asked for (Escape, closing the window, the show's end).
  bool exit_asked;
  FrameClock::Function clock;

  void start_demo(bool fullscreen);
  void create_show();
  void show_loading();
  void await_window();
  // Between items while the show is built: handles the window's events and
  // throws Loading::Cancelled once exit has been asked for.
  void loading_step();
  void tick_countdown();
  bool key_press(unsigned key);
  void window_resized(unsigned width, unsigned height);
  void request_exit();
};

#endif
