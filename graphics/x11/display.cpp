#include "graphics/x11/displayprivate.h"

#include "core/formatter.h"
#include "graphics/errordialog.h"
#include "graphics/window.h"
#include "graphics/x11/errortrap.h"
#include "graphics/x11/residentlibraries.h"
#include "graphics/x11/windowprivate.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/Xatom.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Kvt {
namespace Graphics {

namespace {

// Displays with outputs switched away from their desktop modes. A plain array,
// because the signal handlers walk it.
const int MAX_SWITCHED = 16;
Display::Private *switched[MAX_SWITCHED];
volatile sig_atomic_t switched_count = 0;

// Every signal whose default action ends the process, the faults among them.
// The server keeps a mode after its client has gone, so each of them sets
// the outputs back first. SIGPIPE is ignored by the program from its start.
const int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
const int N_ENDING = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];
struct sigaction old_actions[N_ENDING];
bool guard_installed = false;
// A fault on an exhausted stack needs a stack of its own for the handler.
alignas(16) char handler_stack[64 * 1024];

void unregister_switched(Display::Private *p) {
  int n = switched_count;
  for (int i = 0; i < n; ++i)
    if (switched[i] == p) {
      switched[i] = switched[n - 1];
      switched_count = n - 1;
      return;
    }
}

void restore_at_exit() { restore_switched_modes(); }

bool is_fault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE; }

extern "C" void restore_on_signal(int sig, siginfo_t *info, void *) {
  int saved_errno = errno;
  for (int i = 0; i < switched_count; ++i)
    switched[i]->send_restore_requests();
  switched_count = 0;
  for (int i = 0; i < N_ENDING; ++i)
    if (ENDING_SIGNALS[i] == sig)
      sigaction(sig, &old_actions[i], nullptr);
  errno = saved_errno;
  // A fault the processor raised happens again when the handler returns,
  // now for the handler before ours, with its own details; anything else
  // is sent again.
  if (is_fault(sig) && info && info->si_code > 0)
    return;
  raise(sig);
}

void install_guard() {
  if (guard_installed)
    return;
  guard_installed = true;
  std::atexit(restore_at_exit);

  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t alt = {};
    alt.ss_sp = handler_stack;
    alt.ss_size = sizeof handler_stack;
    sigaltstack(&alt, nullptr);
  }

  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = restore_on_signal;
  // A handler of the program's own may follow ours; the call we interrupted
  // should not see EINTR because of us.
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : ENDING_SIGNALS)
    sigaddset(&sa.sa_mask, sig);
  for (int i = 0; i < N_ENDING; ++i) {
    sigaction(ENDING_SIGNALS[i], nullptr, &old_actions[i]);
    // A signal the process ignores doesn't end it, so there is nothing to undo.
    if (!(old_actions[i].sa_flags & SA_SIGINFO) && old_actions[i].sa_handler == SIG_IGN)
      continue;
    sigaction(ENDING_SIGNALS[i], &sa, nullptr);
  }
}

// A connection is gone (the server ended, or it closed us). Xlib's own
// handler would end the process at once; this one only says so and marks a
// display whose outputs are switched, so that they are set back through the
// connection kept for that. The connection's exit handler then ends the
// process as Xlib does, by exit(1), so that the exit handlers run and close
// what else the program holds open, such as its sound device.
int connection_lost(::Display *dpy) {
  std::fprintf(stderr, "X connection to %s lost\n", DisplayString(dpy));
  for (int i = 0; i < switched_count; ++i)
    if (switched[i]->display == dpy)
      switched[i]->connection_lost = true;
  return 0;
}

// Writes all the bytes, as a signal handler may.
bool write_all(int fd, const unsigned char *data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads and drops size bytes, waiting at most about a second in all.
void read_and_drop(int fd, std::size_t size) {
  unsigned char buffer[256];
  int waits = 0;
  while (size > 0 && waits < 20) {
    pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      ++waits;
      continue;
    }
    ssize_t n = read(fd, buffer, size < sizeof buffer ? size : sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    size -= static_cast<std::size_t>(n);
  }
}

const XRRModeInfo *find_mode_info(const XRRScreenResources *res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i)
    if (res->modes[i].id == id)
      return &res->modes[i];
  return nullptr;
}

XRRScreenResources *get_resources(::Display *display, ::Window root, int randr_minor) {
  // The cached form doesn't poll the outputs, which can take long on real
  // hardware; it needs RandR 1.3.
  return randr_minor >= 3 ? XRRGetScreenResourcesCurrent(display, root)
                          : XRRGetScreenResources(display, root);
}

} // namespace

void restore_switched_modes() {
  for (int i = 0; i < switched_count; ++i) {
    Display::Private *p = switched[i];
    if (p->connection_lost)
      p->send_restore_requests();
    else
      p->restore_saved(p->display);
  }
}

void Display::Private::prepare_restore_requests(unsigned long config_time) {
  // The handler must not read a half-written buffer.
  restore_size = 0;
  restore_replies = 0;
  if (!restore_display || !randr_opcode)
    return;
  std::size_t size = 0;
  for (const SavedCrtc &s : saved) {
    const std::size_t length = 28 + 4 * s.outputs.size();
    if (size + length > sizeof restore_request)
      break;
    unsigned char *r = restore_request + size;
    auto put16 = [r](std::size_t at, std::uint16_t v) { std::memcpy(r + at, &v, 2); };
    auto put32 = [r](std::size_t at, std::uint32_t v) { std::memcpy(r + at, &v, 4); };
    // RRSetCrtcConfig in the byte order of this machine, which is the one
    // the connection was opened with.
    r[0] = static_cast<unsigned char>(randr_opcode);
    r[1] = X_RRSetCrtcConfig;
    put16(2, static_cast<std::uint16_t>(length / 4));
    put32(4, static_cast<std::uint32_t>(s.crtc));
    put32(8, CurrentTime);
    put32(12, static_cast<std::uint32_t>(config_time));
    put16(16, static_cast<std::uint16_t>(static_cast<std::int16_t>(s.x)));
    put16(18, static_cast<std::uint16_t>(static_cast<std::int16_t>(s.y)));
    put32(20, static_cast<std::uint32_t>(s.mode));
    put16(24, static_cast<std::uint16_t>(s.rotation));
    put16(26, 0);
    for (std::size_t i = 0; i < s.outputs.size(); ++i)
      put32(28 + 4 * i, static_cast<std::uint32_t>(s.outputs[i]));
    size += length;
    ++restore_replies;
  }
  restore_size = static_cast<sig_atomic_t>(size);
}

void Display::Private::send_restore_requests() {
  const std::size_t size = static_cast<std::size_t>(restore_size);
  if (!size || restore_sent)
    return;
  restore_sent = true;
  const int fd = ConnectionNumber(restore_display);
  // Each request is answered; waiting for the answers means the server has
  // switched before the process goes.
  if (write_all(fd, restore_request, size))
    read_and_drop(fd, 32 * static_cast<std::size_t>(restore_replies));
}

Display::Private::~Private() {
  unregister_switched(this);
  if (input_method)
    XCloseIM(input_method);
  // Requests written past Xlib leave its count of them behind the server's;
  // the connection is then only let go with the process.
  if (restore_display && !restore_sent)
    XCloseDisplay(restore_display);
  if (display) {
    keep_loaded_libraries_resident();
    XCloseDisplay(display);
  }
}

bool Display::Private::has_window_manager() const {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  bool found = false;
  XErrorTrap trap(display);
  if (XGetWindowProperty(display, root, net_supporting_wm_check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    ::Window wm = *reinterpret_cast<::Window *>(data);
    XWindowAttributes attrs;
    // A stale property left by a window manager that has gone names a window
    // that no longer exists.
    found = XGetWindowAttributes(display, wm, &attrs) && !trap.check();
  }
  if (data)
    XFree(data);
  return found;
}

void Display::Private::get_monitor_origin(const Monitor *monitor, int &x, int &y) const {
  x = y = 0;
  if (!randr || !monitor || monitor->index >= outputs.size())
    return;
  XRRScreenResources *res = get_resources(display, root, randr_minor);
  if (!res)
    return;
  if (XRROutputInfo *oi = XRRGetOutputInfo(display, res, outputs[monitor->index])) {
    if (oi->crtc)
      if (XRRCrtcInfo *ci = XRRGetCrtcInfo(display, res, oi->crtc)) {
        x = ci->x;
        y = ci->y;
        XRRFreeCrtcInfo(ci);
      }
    XRRFreeOutputInfo(oi);
  }
  XRRFreeScreenResources(res);
}

void Display::Private::restore_saved(::Display *connection) {
  if (saved.empty())
    return;
  XRRScreenResources *res = get_resources(connection, root, randr_minor);
  if (!res)
    return;
  XErrorTrap trap(connection);
  for (SavedCrtc &s : saved)
    XRRSetCrtcConfig(connection, res, s.crtc, CurrentTime, s.x, s.y, s.mode, s.rotation,
                     s.outputs.empty() ? nullptr : s.outputs.data(), static_cast<int>(s.outputs.size()));
  trap.check();
  XRRFreeScreenResources(res);
}

Display::Display() : priv(new Private) {
  // The reporter lives until process exit, longer than any display.
  static ErrorDialog error_dialog;
  static_cast<void>(error_dialog);

  XErrorTrap::install_handler();
  // A newcomer without a display meets this first, often before anything
  // else can be said: the message tells which display and what it needs.
  const std::string name = XDisplayName(nullptr);
  if (name.empty())
    throw std::runtime_error("can't open an X display: DISPLAY is not set; it must name a running X server");
  priv->display = open_display(nullptr);
  if (!priv->display)
    throw std::runtime_error(
        format("can't open the X display \"%s\": DISPLAY must name a running X server", name));
  static const bool io_handler_set = (XSetIOErrorHandler(connection_lost), true);
  static_cast<void>(io_handler_set);
  ::Display *dpy = priv->display;
  priv->screen = DefaultScreen(dpy);
  priv->root = RootWindow(dpy, priv->screen);

  priv->wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  priv->wm_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  priv->wm_state = XInternAtom(dpy, "WM_STATE", False);
  priv->net_wm_state = XInternAtom(dpy, "_NET_WM_STATE", False);
  priv->net_wm_state_fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
  priv->net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  priv->net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  priv->net_supporting_wm_check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  priv->utf8_string = XInternAtom(dpy, "UTF8_STRING", False);

  // A held key then repeats as presses alone, without the releases in between.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);

  XSetLocaleModifiers("");
  priv->input_method = XOpenIM(dpy, nullptr, nullptr, nullptr);
  if (!priv->input_method) {
    XSetLocaleModifiers("@im=none");
    priv->input_method = XOpenIM(dpy, nullptr, nullptr, nullptr);
  }

  int xi_event, xi_error;
  if (XQueryExtension(dpy, "XInputExtension", &priv->xi_opcode, &xi_event, &xi_error)) {
    // Asking for 2.2 tells the server that we understand touch events; it
    // answers with the version both sides speak.
    // A server of XInput 1 only answers with an error.
    int xi_major = 2, xi_minor = 2;
    XErrorTrap trap(dpy);
    if (XIQueryVersion(dpy, &xi_major, &xi_minor) == Success && !trap.check()) {
      priv->xi_major = xi_major;
      priv->xi_minor = xi_minor;
    } else {
      priv->xi_opcode = 0;
    }
  }

  int event_base, error_base, major = 0, minor = 0;
  priv->randr = XRRQueryExtension(dpy, &event_base, &error_base) && XRRQueryVersion(dpy, &major, &minor) &&
                (major > 1 || (major == 1 && minor >= 2));
  priv->randr_minor = major > 1 ? 99 : minor;
  XRRScreenResources *res = priv->randr ? get_resources(dpy, priv->root, priv->randr_minor) : nullptr;
  if (!res) {
    priv->randr = false;
    // One output running the screen's size.
    monitors.emplace_back();
    Monitor &m = monitors.back();
    m.name = DisplayString(dpy);
    priv->device_names.push_back(m.name);
    priv->outputs.push_back(0);
    VideoMode mode(DisplayWidth(dpy, priv->screen), DisplayHeight(dpy, priv->screen));
    mode.monitor = &m;
    bool appended;
    const VideoMode *added = append_mode(modes, mode, appended);
    priv->mode_ids.push_back(0);
    m.video_modes.push_back(added);
    m.desktop_settings.mode = added;
    primary_monitor = &m;
    return;
  }

  RROutput primary_output = priv->randr_minor >= 3 ? XRRGetOutputPrimary(dpy, priv->root) : 0;
  const Monitor *first_active = nullptr;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo *oi = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (!oi)
      continue;
    monitors.emplace_back();
    Monitor &m = monitors.back();
    m.index = static_cast<unsigned>(monitors.size() - 1);
    m.name.assign(oi->name, oi->nameLen);
    priv->device_names.push_back(m.name);
    priv->outputs.push_back(res->outputs[i]);
    if (primary_output && res->outputs[i] == primary_output)
      primary_monitor = &m;

    RRMode current = 0;
    if (oi->crtc)
      if (XRRCrtcInfo *ci = XRRGetCrtcInfo(dpy, res, oi->crtc)) {
        current = ci->mode;
        XRRFreeCrtcInfo(ci);
      }
    if (current && !first_active)
      first_active = &m;

    for (int j = 0; j < oi->nmode; ++j) {
      const XRRModeInfo *info = find_mode_info(res, oi->modes[j]);
      if (!info)
        continue;
      VideoMode candidate(info->width, info->height);
      candidate.monitor = &m;
      candidate.rate = mode_line_rate(info->dotClock, info->hTotal, info->vTotal,
                                      info->modeFlags & RR_Interlace, info->modeFlags & RR_DoubleScan);
      bool appended;
      const VideoMode *mode = append_mode(modes, candidate, appended);
      if (appended) {
        priv->mode_ids.push_back(info->id);
        m.video_modes.push_back(mode);
      }
      // A current mode that collapsed into an earlier one of the same size
      // and rate is that mode.
      if (info->id == current && !m.desktop_settings.mode)
        m.desktop_settings.mode = mode;
    }
    XRRFreeOutputInfo(oi);
  }
  XRRFreeScreenResources(res);

  // Nothing flagged primary (as on a virtual server): the first output that
  // shows something.
  if (!primary_monitor)
    primary_monitor = first_active;
}

Display::~Display() {
  // Windows still registered must not be reached through a dangling table.
  priv->windows.clear();
  if (!priv->saved.empty()) {
    priv->restore_saved(priv->display);
    priv->saved.clear();
  }
}

void Display::set_native_mode(const VideoMode &found) {
  if (!priv->randr) {
    // The only mode is the one the screen runs.
    return;
  }
  ::Display *dpy = priv->display;
  RROutput output = priv->outputs[found.monitor->index];
  RRMode mode_id = priv->mode_ids[found.index];
  XRRScreenResources *res = get_resources(dpy, priv->root, priv->randr_minor);
  if (!res)
    throw unsupported_video_mode(found);
  XRROutputInfo *oi = XRRGetOutputInfo(dpy, res, output);
  RRCrtc crtc = oi ? oi->crtc : 0;
  XRRCrtcInfo *ci = nullptr;
  if (oi && !crtc) {
    // An output that is off gets the first free CRTC it can use.
    for (int i = 0; i < oi->ncrtc && !crtc; ++i) {
      XRRCrtcInfo *c = XRRGetCrtcInfo(dpy, res, oi->crtcs[i]);
      if (c && c->noutput == 0)
        crtc = oi->crtcs[i];
      if (c)
        XRRFreeCrtcInfo(c);
    }
  }
  if (crtc)
    ci = XRRGetCrtcInfo(dpy, res, crtc);
  bool ok = false;
  if (ci) {
    bool known = std::any_of(priv->saved.begin(), priv->saved.end(),
                             [crtc](const Private::SavedCrtc &s) { return s.crtc == crtc; });
    if (!known)
      priv->saved.push_back({crtc, ci->mode, ci->x, ci->y, ci->rotation,
                             std::vector<RROutput>(ci->outputs, ci->outputs + ci->noutput)});
    if (ci->mode == mode_id) {
      ok = true;
    } else {
      std::vector<RROutput> outs(ci->outputs, ci->outputs + ci->noutput);
      if (outs.empty())
        outs.push_back(output);
      XErrorTrap trap(dpy);
      Status status = XRRSetCrtcConfig(dpy, res, crtc, CurrentTime, ci->x, ci->y, mode_id,
                                       ci->rotation ? ci->rotation : RR_Rotate_0, outs.data(),
                                       static_cast<int>(outs.size()));
      ok = status == RRSetConfigSuccess && !trap.check();
    }
    XRRFreeCrtcInfo(ci);
  }
  if (oi)
    XRRFreeOutputInfo(oi);
  XRRFreeScreenResources(res);
  if (!ok)
    throw unsupported_video_mode(found);

  if (!priv->restore_display) {
    priv->restore_display = open_display(DisplayString(dpy));
    int event, error;
    if (priv->restore_display &&
        !XQueryExtension(priv->restore_display, "RANDR", &priv->randr_opcode, &event, &error))
      priv->randr_opcode = 0;
  }
  if (XRRScreenResources *now = get_resources(dpy, priv->root, priv->randr_minor)) {
    priv->prepare_restore_requests(now->configTimestamp);
    XRRFreeScreenResources(now);
  }
  bool registered = false;
  for (int i = 0; i < switched_count; ++i)
    registered = registered || switched[i] == priv.get();
  if (!registered && switched_count < MAX_SWITCHED) {
    switched[switched_count] = priv.get();
    switched_count = switched_count + 1;
  }
  install_guard();
}

void Display::pump_events() {
  ::Display *dpy = priv->display;
  while (XPending(dpy)) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == GenericEvent) {
      // An extension's event carries its data apart, claimed here and freed
      // once delivered; the window it is for is inside that data.
      XGenericEventCookie &cookie = event.xcookie;
      if (cookie.extension == priv->xi_opcode && priv->xi_opcode && XGetEventData(dpy, &cookie)) {
        if (cookie.evtype == XI_TouchBegin || cookie.evtype == XI_TouchUpdate || cookie.evtype == XI_TouchEnd) {
          auto it = priv->windows.find(static_cast<const XIDeviceEvent *>(cookie.data)->event);
          if (it != priv->windows.end())
            deliver_event(*it->second, event);
        }
        XFreeEventData(dpy, &cookie);
      }
      continue;
    }
    if (XFilterEvent(&event, None))
      continue;
    auto it = priv->windows.find(event.xany.window);
    if (it != priv->windows.end())
      deliver_event(*it->second, event);
  }
}

void Display::add_window(Window &window) {
  priv->windows[window.get_private().handle] = &window;
  window.signal_got_focus.connect([this, &window] { focus_window = &window; });
  window.signal_lost_focus.connect([this] { focus_window = nullptr; });
}

void Display::remove_window(Window &window) {
  priv->windows.erase(window.get_private().handle);
  if (focus_window == &window)
    focus_window = nullptr;
}

} // namespace Graphics
} // namespace Kvt
