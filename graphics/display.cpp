/*
 * Implements the display's mode lookup and switching on top of its mode list, and emits the focus
 * signals. find_mode hands the list to the free find_mode. set_mode matches a mode before
 * set_native_mode runs, then records it on its monitor. tick compares the focus window before and
 * after the event pump.
 */
#include "graphics/display.h"

#include "core/formatter.h"

namespace Kvt {
namespace Graphics {

unsupported_video_mode::unsupported_video_mode(const VideoMode &mode)
    : std::runtime_error(format("%dx%d", mode.width, mode.height)) {}

const VideoMode &Display::get_desktop_mode() const {
  if (!primary_monitor || !primary_monitor->desktop_settings.mode)
    throw std::logic_error("no desktop mode");
  return *primary_monitor->desktop_settings.mode;
}

const VideoMode *Display::find_mode(const VideoMode &mode, float rate_tolerance) const {
  return Graphics::find_mode(modes, mode, rate_tolerance);
}

const VideoMode *Display::find_mode(unsigned width, unsigned height) const {
  return find_mode(VideoMode(width, height), 0.5f);
}

void Display::set_mode(const VideoMode &mode, bool /*exclusive*/) {
  const VideoMode *found = find_mode(mode, 0.5f);
  if (!found)
    throw unsupported_video_mode(mode);
  try {
    set_native_mode(*found);
  } catch (const unsupported_video_mode &) {
    // The refusal is rethrown with the requested mode, so the message names what the caller asked
    // for, not the matched mode.
    throw unsupported_video_mode(mode);
  }
  for (Monitor &m : monitors)
    if (&m == found->monitor)
      m.current_settings.mode = found;
}

void Display::restore_mode() {
  for (const Monitor &m : monitors)
    if (m.desktop_settings.mode)
      set_mode(*m.desktop_settings.mode, false);
}

void Display::tick() {
  Window *previous = focus_window;
  pump_events();
  // A signal fires only when focus goes to or from no window. A move from one window to another
  // emits neither.
  if (previous && !focus_window)
    signal_lost_focus.emit();
  else if (!previous && focus_window)
    signal_got_focus.emit();
}

} // namespace Graphics
} // namespace Kvt
