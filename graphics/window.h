#ifndef KVT_GRAPHICS_WINDOW_H
#define KVT_GRAPHICS_WINDOW_H

#include "core/noncopyable.h"

#include <sigc++/signal.h>

#include <memory>
#include <string>

union _XEvent;

namespace Kvt {
namespace Graphics {

class Display;
class GLContext;
struct Monitor;

// How a window is placed and sized.
struct WindowOptions {
  // The client area's top-left corner on the screen, inside any frame a
  // window manager adds; used only with user_position.
  int x = 0;
  int y = 0;
  bool user_position = false;
  unsigned width = 640; // client area
  unsigned height = 480;
  bool fullscreen = false;
  // Null: the output of the desktop mode.
  const Monitor *fullscreen_monitor = nullptr;
  bool fullscreen_exclusive = true;
  bool resizable = false;
};

// A top-level X window. It turns the events it receives into seven signals;
// while it is shown fullscreen its output runs in the mode of its size. With
// a window manager, fullscreen is asked of the manager, which then covers the
// output with the window; without one the window covers it undecorated.
class Window : private NonCopyable {
public:
  struct Private;

  // One X event as the display delivered it. A touch is a GenericEvent
  // whose native xcookie holds an XIDeviceEvent (XI_TouchBegin,
  // XI_TouchUpdate or XI_TouchEnd), valid while the event is delivered.
  struct Event {
    int type = 0; // the X event type (KeyPress, Expose, GenericEvent, ...)
    const _XEvent *native = nullptr;
    // The characters (UTF-8) that a key press typed; empty otherwise.
    std::string text;
  };

  sigc::signal<void, const Event &> signal_input_event;
  sigc::signal<void> signal_got_focus;
  sigc::signal<void> signal_lost_focus;
  sigc::signal<void, int, int> signal_move;
  sigc::signal<void, unsigned, unsigned> signal_resize;
  sigc::signal<void, unsigned, unsigned, unsigned, unsigned, const Event &> signal_expose;
  // A close request (the window manager's close button); the window stays
  // until its owner destroys it. Also sent once when another client has
  // destroyed the window: nothing is shown any more, and the owner should
  // end as if asked to close.
  sigc::signal<void> signal_close;

  // Created hidden, registered with the display and titled with the
  // application's name ("Window" when it has none).
  Window(Display &display, const WindowOptions &options);
  Window(Display &display, unsigned width, unsigned height, bool fullscreen);
  virtual ~Window();

  void set_title(const std::string &title);
  void reconfigure(const WindowOptions &options);
  void set_keyboard_autorepeat(bool autorepeat) { kbd_autorepeat = autorepeat; }
  // Touches on the window arrive through signal_input_event while the flag
  // is true. Without XInput 2.2 on both sides std::runtime_error "no touch
  // support" is thrown, whatever the flag, and the flag is left false.
  void set_touch_input(bool touch);
  void show();
  void hide();
  // A hidden cursor shows nothing while the pointer is over the window.
  void show_cursor(bool visible);
  void warp_pointer(int x, int y);

  Display &get_display() const { return display; }
  const WindowOptions &get_options() const { return options; }
  bool is_visible() const { return visible; }
  bool get_keyboard_autorepeat() const { return kbd_autorepeat; }
  bool get_touch_input() const { return touch_input; }

  virtual unsigned get_width() const { return options.width; }
  virtual unsigned get_height() const { return options.height; }

  // Handles one event addressed to this window; true when handled.
  bool event(const Event &event);

  Private &get_private() const { return *priv; }

private:
  Display &display;
  WindowOptions options;
  bool visible = false;
  bool kbd_autorepeat = true;
  bool touch_input = false;
  std::unique_ptr<Private> priv;

  void create_native();
  void destroy_native();
  void set_fullscreen_mode();
  void apply_native_options(bool toggled);
  void show_native();
  void hide_native();
  bool touch_supported() const;
  void select_touch(bool touch);
};

} // namespace Graphics
} // namespace Kvt

#endif
