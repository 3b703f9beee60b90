#include "demo/launcherbase.h"

#include "al/context.h"
#include "al/device.h"
#include "demo/countdownscreen.h"
#include "demo/demo.h"
#include "gl/objects/framebuffer.h"
#include "input/keys.h"

#include <stdexcept>

namespace {

// The options of the first window, the options fitted to the desktop first.
const Kvt::Graphics::WindowOptions &first_window(Options &options, const Kvt::Graphics::Display &display) {
  options.fit_desktop(display.get_desktop_mode());
  return options.start_mode == 1 ? options.fullscreen_opts : options.window_opts;
}

} // namespace

LauncherBase::LauncherBase(int argc, char **argv)
    : options(argc, argv), window(display, first_window(options, display)),
      gl_context(window, Kvt::Graphics::GLOptions()), keyboard(window), awaiting_size(false), size_reached(false),
      clock(&FrameClock::now) {
  if (!options.no_music) {
    audio_device.reset(new Kvt::AL::Device);
    audio_context.reset(new Kvt::AL::Context(*audio_device));
  }
  try {
    gl_context.set_swap_interval(options.no_vsync ? 0 : 1);
  } catch (const std::runtime_error &) {
    // A system without swap control (a virtual or software display) simply
    // doesn't wait for the retrace; the show runs there all the same.
  }
  window.signal_close.connect([this] { exit(0); });
  window.signal_resize.connect(sigc::mem_fun(*this, &LauncherBase::window_resized));
  keyboard.signal_button_press.connect(sigc::mem_fun(*this, &LauncherBase::key_press));
}

LauncherBase::~LauncherBase() { tear_down(); }

void LauncherBase::tear_down() {
  countdown.reset();
  show.reset();
}

void LauncherBase::start() {
  window.show();
  if (options.start_mode >= 0) {
    // A fullscreen start waits for the window's size before the show is
    // built: the loading screen is up meanwhile, as after a countdown.
    if (options.start_mode == 1)
      countdown.reset(new CountdownScreen(get_resources()));
    start_demo(options.start_mode == 1);
  } else {
    countdown.reset(new CountdownScreen(get_resources()));
    deadline = clock() + 5 * Kvt::Time::sec;
  }
}

void LauncherBase::start_demo(bool fullscreen) {
  if (fullscreen) {
    window.reconfigure(options.fullscreen_opts);
    window.show_cursor(false);
    // Building the show counts toward the delay.
    deadline = clock() + Kvt::Time::sec;
    // The show sizes much after the window (view, render targets), so it is
    // built only once the server has given the window its new size, or when
    // the delay has passed without that.
    awaiting_size = true;
    size_reached = false;
    show_loading();
    return;
  }
  deadline = Kvt::Time::TimeStamp();
  show_loading();
  create_show();
}

void LauncherBase::show_loading() {
  // Building the show takes seconds, during which nothing is drawn: what
  // stays on screen meanwhile must say so, not count on.
  if (!countdown)
    return;
  countdown->set_loading();
  Kvt::GL::Framebuffer::system().set_viewport(0, 0, window.get_width(), window.get_height());
  countdown->render();
  gl_context.swap_buffers();
}

void LauncherBase::create_show() {
  awaiting_size = false;
  show.reset(create_demo());
  if (!options.no_music)
    show->enable_music();
  if (options.fps != 0)
    show->set_fps(options.fps);
  show->signal_finished.connect([this] { exit(0); });
  countdown.reset();
}

void LauncherBase::window_resized(unsigned width, unsigned height) {
  if (awaiting_size && width == options.fullscreen_opts.width && height == options.fullscreen_opts.height)
    size_reached = true;
}

bool LauncherBase::key_press(unsigned key) {
  if (key == Kvt::Input::KEY_ENTER) {
    // Also while a fullscreen start waits for its size: that show is coming.
    if (!show && !awaiting_size)
      start_demo(false);
  } else if (key == Kvt::Input::KEY_ESC) {
    exit(0);
  }
  return false;
}

void LauncherBase::tick() {
  if (show)
    run_frame();
  else if (awaiting_size)
    await_size();
  else if (countdown)
    tick_countdown();
}

void LauncherBase::await_size() {
  display.tick();
  if (!awaiting_size)
    return;
  // Drawn again at every size the window passes through, the last time at
  // the size the show is built for.
  show_loading();
  if (size_reached || clock() >= deadline) {
    // The driver may learn of the new size only as that frame goes out: the
    // frame left up while the show is built is drawn once it knows.
    show_loading();
    create_show();
  }
}

void LauncherBase::run_frame() {
  Kvt::Time::TimeStamp now = clock();
  if (deadline) {
    if (now < deadline)
      return;
    deadline = Kvt::Time::TimeStamp();
  }
  if (!options.no_vsync && show->get_frame_interval() && now < show->get_next_frame_time())
    return;
  display.tick();
  // The close or key handler may have asked to exit; the show still draws
  // this frame, and the loop ends after it.
  show->tick();
}

unsigned LauncherBase::countdown_seconds(const Kvt::Time::TimeDelta &remaining) {
  if (remaining <= Kvt::Time::zero)
    return 0;
  return static_cast<unsigned>((remaining.raw() + Kvt::Time::sec.raw() - 1) / Kvt::Time::sec.raw());
}

void LauncherBase::tick_countdown() {
  Kvt::Time::TimeDelta remaining = deadline - clock();
  if (remaining <= Kvt::Time::zero)
    start_demo(true);
  else
    countdown->set_seconds(countdown_seconds(remaining));
  display.tick();
  if (countdown) {
    countdown->render();
    gl_context.swap_buffers();
  }
  if (show)
    countdown.reset();
}
