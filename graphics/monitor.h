#ifndef KVT_GRAPHICS_MONITOR_H
#define KVT_GRAPHICS_MONITOR_H

#include "graphics/videomode.h"

#include <list>
#include <string>

namespace Kvt {
namespace Graphics {

// One display output with the modes it offers. Owned by the display.
struct Monitor {
  struct Settings {
    const VideoMode *mode = nullptr; // null when unknown
    unsigned rotation = 1;
  };

  unsigned index = 0;
  std::string name;
  std::list<const VideoMode *> video_modes;
  // The mode the output had when the display was built.
  Settings desktop_settings;
  // Null until set_mode switches the output; then the mode last set.
  Settings current_settings;
};

} // namespace Graphics
} // namespace Kvt

#endif
