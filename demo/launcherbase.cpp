#include "demo/launcherbase.h"

#include "al/context.h"
#include "al/device.h"
#include "demo/countdownscreen.h"
#include "demo/demo.h"
#include "demo/loading.h"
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
      gl_context(window, Kvt::Graphics::GLOptions()), keyboard(window), awaiting_window(false), window_ready(false),
      exposed(false), building(false), exit_asked(false), clock(&FrameClock::now) {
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
  window.signal_close.connect(sigc::mem_fun(*this, &LauncherBase::request_exit));
  window.signal_resize.connect(sigc::mem_fun(*this, &LauncherBase::window_resized));
  window.signal_expose.connect([this](unsigned, unsigned, unsigned, unsigned, const Kvt::Graphics::Window::Event &) {
    exposed = true;
    if (awaiting_window && !window.get_options().fullscreen)
      window_ready = true;
  });
  keyboard.signal_button_press.connect(sigc::mem_fun(*this, &LauncherBase::key_press));
}

LauncherBase::~LauncherBase() { tear_down(); }

void LauncherBase::tear_down() {
  countdown.reset();
  show.reset();
}

void LauncherBase::start() {
  window.show();
  // Every start has the loading screen up while the show is built.
  countdown.reset(new CountdownScreen(get_resources()));
  if (options.start_mode >= 0)
    start_demo(options.start_mode == 1);
  else
    deadline = clock() + 5 * Kvt::Time::sec;
}

void LauncherBase::start_demo(bool fullscreen) {
  const Kvt::Time::TimeStamp now = clock();
  if (fullscreen) {
    window.reconfigure(options.fullscreen_opts);
    window.show_cursor(false);
    // Building the show counts toward the delay.
    deadline = now + Kvt::Time::sec;
  } else {
    deadline = Kvt::Time::TimeStamp();
  }
  // Building the show draws nothing for seconds, so it waits until the
  // loading screen can be seen: a window just shown is drawn into only once
  // the server has exposed it (after a countdown it already has). The show
  // sizes much after the window (view, render targets), so a fullscreen one
  // waits for the server to give the window its new size as well. Or for a
  // second at most.
  awaiting_window = true;
  window_ready = !fullscreen && exposed;
  await_end = now + Kvt::Time::sec;
  show_loading();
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
  awaiting_window = false;
  building = true;
  last_pump = Kvt::Time::TimeStamp();
  try {
    Loading loading([this] { loading_step(); });
    show.reset(create_demo());
  } catch (const Loading::Cancelled &) {
    // Exit has been asked for; the loop ends after this tick.
    building = false;
    return;
  } catch (...) {
    building = false;
    throw;
  }
  building = false;
  if (!options.no_music)
    show->enable_music();
  if (options.fps != 0)
    show->set_fps(options.fps);
  show->signal_finished.connect(sigc::mem_fun(*this, &LauncherBase::request_exit));
  // A drawn frame may be held for a second or more until its time on a
  // slow machine: Escape and a close request are answered meanwhile, and
  // the frame is then not swapped, as none is once exit has been asked for.
  show->set_hold_events([this] {
    display.tick();
    return exit_asked;
  });
  countdown.reset();
}

void LauncherBase::loading_step() {
  // Steps come as often as every row of a long computation: the events are
  // looked at every 20 ms of real time, a fraction of the half second in
  // which a person expects Escape to work.
  const Kvt::Time::TimeStamp now = FrameClock::now();
  if (last_pump && now - last_pump < Kvt::Time::TimeDelta(20000))
    return;
  last_pump = now;
  display.tick();
  if (exit_asked)
    throw Loading::Cancelled();
}

void LauncherBase::request_exit() {
  exit_asked = true;
  exit(0);
}

void LauncherBase::window_resized(unsigned width, unsigned height) {
  if (awaiting_window && window.get_options().fullscreen && width == options.fullscreen_opts.width &&
      height == options.fullscreen_opts.height)
    window_ready = true;
}

bool LauncherBase::key_press(unsigned key) {
  if (key == Kvt::Input::KEY_ENTER) {
    // Enter answers only the countdown's offer to keep the window. Once the
    // show is on its way (a fullscreen start waiting for its size, the show
    // being built, "Loading..." on screen) the offer is gone, and Enter does
    // nothing: a person who pressed it late sees the start they were told
    // of, neither cut short nor started again, and the key is not kept for
    // later. Nor does it start anything once exit has been asked for (a
    // close request handled in the same batch of events): nothing is drawn
    // after that.
    if (!show && !awaiting_window && !building && !exit_asked)
      start_demo(false);
  } else if (key == Kvt::Input::KEY_ESC) {
    request_exit();
  }
  return false;
}

void LauncherBase::tick() {
  if (show)
    run_frame();
  else if (exit_asked)
    return;
  else if (awaiting_window)
    await_window();
  else if (countdown)
    tick_countdown();
}

void LauncherBase::await_window() {
  display.tick();
  if (!awaiting_window || exit_asked)
    return;
  // Drawn again at every size the window passes through, the last time at
  // the size the show is built for.
  show_loading();
  if (window_ready || clock() >= await_end) {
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
  // Once the close or key handler has asked to exit, no frame is drawn: the
  // window may be gone (destroyed by another client), and a swap into it
  // can take seconds on a busy machine before the loop gets to end.
  if (exit_asked)
    return;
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
  // As in run_frame: no frame once exit has been asked for.
  if (countdown && !exit_asked) {
    countdown->render();
    gl_context.swap_buffers();
  }
  if (show)
    countdown.reset();
}
