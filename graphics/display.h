#ifndef KVT_GRAPHICS_DISPLAY_H
#define KVT_GRAPHICS_DISPLAY_H

#include "core/noncopyable.h"
#include "graphics/monitor.h"
#include "graphics/videomode.h"

#include <sigc++/signal.h>

#include <list>
#include <memory>
#include <stdexcept>

namespace Kvt {
namespace Graphics {

class Window;

// A requested video mode that no output offers or that the system refused;
// the message is the requested size ("800x600").
class unsupported_video_mode : public std::runtime_error {
public:
  explicit unsupported_video_mode(const VideoMode &mode);
};

// The connection to the X server: its outputs and their video modes, mode
// switches, the event pump of the windows and the keyboard focus record.
// Constructing the first display installs the error dialog as the reporter
// of uncaught exceptions.
class Display : private NonCopyable {
public:
  struct Private;

  sigc::signal<void> signal_got_focus;
  sigc::signal<void> signal_lost_focus;

  // Opens the display that $DISPLAY names; std::runtime_error when there is none.
  Display();
  // Outputs still switched to another mode are set back first: the server
  // keeps a mode after its client has gone.
  ~Display();

  Window *get_focus_window() const { return focus_window; }

  // The desktop mode of the primary monitor; std::logic_error "no desktop
  // mode" when there is no primary monitor or its mode is unknown.
  const VideoMode &get_desktop_mode() const;
  const VideoMode *find_mode(const VideoMode &mode, float rate_tolerance) const;
  const VideoMode *find_mode(unsigned width, unsigned height) const;
  // Switches the output of the best matching mode to it. exclusive has no
  // effect here. The switch is undone at exit, also on an uncaught exception,
  // on every signal that ends the process (faults included) and when the
  // connection to the server is lost; the process then ends by exit(1), as
  // Xlib would end it.
  void set_mode(const VideoMode &mode, bool exclusive);
  // Every monitor with a desktop mode is set back to it.
  void restore_mode();

  // Delivers the queued X events to the windows, then emits the focus signals.
  // Never waits for the server.
  void tick();

  // For the window's constructor and destructor only.
  void add_window(Window &window);
  void remove_window(Window &window);

  Private &get_private() const { return *priv; }

  // Monitors, modes and the primary monitor are public data of the display:
  // users may read them; only the constructor fills them.
  std::list<Monitor> monitors;
  const Monitor *primary_monitor = nullptr;
  std::list<VideoMode> modes;

private:
  std::unique_ptr<Private> priv;
  Window *focus_window = nullptr;

  void set_native_mode(const VideoMode &found);
  void pump_events();
};

} // namespace Graphics
} // namespace Kvt

#endif
