/*
 * Window's shared handling of visibility and fullscreen. show, hide and reconfigure keep the
 * visible flag and options, and switch the display's mode through set_fullscreen_mode while a
 * fullscreen window is shown. They give the desktop mode back when the window hides or fullscreen
 * is turned off. The native methods do the work on the window itself.
 */
#include "graphics/window.h"

#include "graphics/display.h"

#include <stdexcept>
#include <utility>

namespace Kvt {
namespace Graphics {

void Window::set_touch_input(bool touch) {
  touch_input = touch;
  if (!touch_supported()) {
    touch_input = false;
    throw std::runtime_error("no touch support");
  }
  select_touch(touch);
}

void Window::set_fullscreen_mode() {
  if (!options.fullscreen_monitor)
    options.fullscreen_monitor = display.get_desktop_mode().monitor;
  VideoMode mode(options.width, options.height);
  mode.monitor = options.fullscreen_monitor;
  // On an output turned a quarter (2 or 3), a 1920 by 1080 window asks for a 1080 by 1920 mode.
  mode.rotation = options.fullscreen_monitor->desktop_settings.rotation;
  if (mode.rotation == 2 || mode.rotation == 3)
    std::swap(mode.width, mode.height);
  display.set_mode(mode, options.fullscreen_exclusive);
}

void Window::show() {
  show_native();
  visible = true;
  if (options.fullscreen) {
    set_fullscreen_mode();
    // The output already runs the window's size when the native options cover it.
    apply_native_options(false);
    warp_pointer(options.width / 2, options.height / 2);
  }
}

void Window::hide() {
  hide_native();
  visible = false;
  if (options.fullscreen)
    display.restore_mode();
}

void Window::reconfigure(const WindowOptions &new_options) {
  // Taken before options is overwritten, since the old fullscreen flag is lost afterwards.
  bool toggled = new_options.fullscreen != options.fullscreen;
  options = new_options;
  if (visible) {
    if (options.fullscreen)
      set_fullscreen_mode();
    else if (toggled)
      display.restore_mode();
  }
  apply_native_options(toggled);
}

} // namespace Graphics
} // namespace Kvt
