#ifndef KVT_DEMO_OPTIONS_H
#define KVT_DEMO_OPTIONS_H

#include "graphics/window.h"

#include <string>

namespace Kvt {
namespace Graphics {
struct VideoMode;
}
} // namespace Kvt

// The launcher's command line: window sizes, how to start, frame rate, music
// and vertical sync.
class Options {
public:
  // Parses the command line; a wrong one, or --help, throws
  // Kvt::usage_error. It needs no display: the sizes the command line leaves
  // open come from the desktop mode, given to fit_desktop once the display
  // is open.
  Options(int argc, char **argv);
  // Both at once.
  Options(const Kvt::Graphics::VideoMode &desktop, int argc, char **argv);

  // Sizes the windows as the command line says or, where it says nothing,
  // after the desktop, and puts fullscreen on the desktop's monitor. A
  // malformed size throws as parse_size does.
  void fit_desktop(const Kvt::Graphics::VideoMode &desktop);

  // "WIDTHxHEIGHT" into the size of out; anything else, or a side below 8
  // pixels, throws std::invalid_argument "Options::parse_size".
  static void parse_size(const std::string &text, Kvt::Graphics::WindowOptions &out);

  Kvt::Graphics::WindowOptions window_opts;
  Kvt::Graphics::WindowOptions fullscreen_opts;
  // -1 neither --fullscreen nor --windowed (the countdown), 0 windowed,
  // 1 fullscreen.
  int start_mode;
  // 0 when not given.
  float fps;
  bool no_music;
  bool no_vsync;

private:
  // The sizes as the command line gave them, empty for none.
  std::string window_size;
  std::string fullscreen_size;
};

#endif
