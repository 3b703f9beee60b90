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

#include <algorithm>
#include <csignal>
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

struct sigaction old_int_action, old_term_action;
bool guard_installed = false;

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

extern "C" void restore_on_signal(int sig) {
  // Only the connections reserved for this handler are used, so no request
  // of the interrupted code is torn.
  for (int i = 0; i < switched_count; ++i)
    if (switched[i]->restore_display)
      switched[i]->restore_saved(switched[i]->restore_display);
  switched_count = 0;
  sigaction(SIGINT, &old_int_action, nullptr);
  sigaction(SIGTERM, &old_term_action, nullptr);
  raise(sig);
}

void install_guard() {
  if (guard_installed)
    return;
  guard_installed = true;
  std::atexit(restore_at_exit);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = restore_on_signal;
  // A handler of the program's own may follow ours; the call we interrupted
  // should not see EINTR because of us.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaction(SIGINT, nullptr, &old_int_action);
  sigaction(SIGTERM, nullptr, &old_term_action);
  // A signal the process ignores doesn't end it, so there is nothing to undo.
  if (old_int_action.sa_handler != SIG_IGN)
    sigaction(SIGINT, &sa, nullptr);
  if (old_term_action.sa_handler != SIG_IGN)
    sigaction(SIGTERM, &sa, nullptr);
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
  for (int i = 0; i < switched_count; ++i)
    switched[i]->restore_saved(switched[i]->display);
}

Display::Private::~Private() {
  unregister_switched(this);
  if (input_method)
    XCloseIM(input_method);
  if (restore_display)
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
  const char *name = XDisplayName(nullptr);
  priv->display = open_display(nullptr);
  if (!priv->display)
    throw std::runtime_error(format("XOpenDisplay(%s)", std::string(name ? name : "")));
  ::Display *dpy = priv->display;
  priv->screen = DefaultScreen(dpy);
  priv->root = RootWindow(dpy, priv->screen);

  priv->wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  priv->wm_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  priv->wm_state = XInternAtom(dpy, "WM_STATE", False);
  priv->net_wm_state = XInternAtom(dpy, "_NET_WM_STATE", False);
  priv->net_wm_state_fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
  priv->net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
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

  if (!priv->restore_display)
    priv->restore_display = open_display(DisplayString(dpy));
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
