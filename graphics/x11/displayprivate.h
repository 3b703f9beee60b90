#ifndef KVT_GRAPHICS_X11_DISPLAYPRIVATE_H
#define KVT_GRAPHICS_X11_DISPLAYPRIVATE_H

#include "graphics/display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace Kvt {
namespace Graphics {

struct Display::Private {
  // A CRTC as it was before this display first switched it.
  struct SavedCrtc {
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    std::vector<RROutput> outputs;
  };

  ::Display *display = nullptr;
  int screen = 0;
  ::Window root = 0;
  bool randr = false;
  int randr_minor = 0;
  // Parallel to the monitors: the output's name and RandR id.
  std::vector<std::string> device_names;
  std::vector<RROutput> outputs;
  // Parallel to the modes: the RandR mode id.
  std::vector<RRMode> mode_ids;
  std::vector<SavedCrtc> saved;
  // A second connection kept for the signal handlers, which must not use a
  // connection the interrupted code may be in the middle of, and for a main
  // connection that is lost. The handlers can't use Xlib (it allocates), so
  // the requests that set the saved CRTCs back are made ready in advance and
  // written to its socket as they are.
  ::Display *restore_display = nullptr;
  int randr_opcode = 0;
  unsigned char restore_request[1024];
  volatile sig_atomic_t restore_size = 0;
  int restore_replies = 0;
  volatile sig_atomic_t restore_sent = 0;
  // The main connection broke; it can't be used any more.
  bool connection_lost = false;
  std::map<XID, Graphics::Window *> windows;
  XIM input_method = nullptr;
  // The XInput extension's major opcode (0 when the server lacks it) and the
  // version both sides speak; touch events need 2.2.
  int xi_opcode = 0;
  int xi_major = 0, xi_minor = 0;

  Atom wm_protocols = 0;
  Atom wm_delete_window = 0;
  Atom wm_state = 0;
  Atom net_wm_state = 0;
  Atom net_wm_state_fullscreen = 0;
  Atom net_wm_name = 0;
  Atom net_wm_pid = 0;
  Atom net_supporting_wm_check = 0;
  Atom utf8_string = 0;

  ~Private();

  bool has_touch() const { return xi_opcode != 0 && (xi_major > 2 || (xi_major == 2 && xi_minor >= 2)); }
  // True when a window manager announces itself on the root window.
  bool has_window_manager() const;
  // The top-left corner of the output of a monitor on the screen.
  void get_monitor_origin(const Monitor *monitor, int &x, int &y) const;
  // Sets every saved CRTC back on the connection given.
  void restore_saved(::Display *connection);
  // Makes the requests that set the saved CRTCs back ready to be sent, for
  // the server's configuration time given.
  void prepare_restore_requests(unsigned long config_time);
  // Sends them on the reserved connection and waits for their answers,
  // once; safe in a signal handler.
  void send_restore_requests();
};

// Hands one event to the window it is addressed to.
void deliver_event(Graphics::Window &window, XEvent &event);

// Sets back every output that a display of the process has switched. The
// error dialog calls it before it shows itself.
void restore_switched_modes();

} // namespace Graphics
} // namespace Kvt

#endif
