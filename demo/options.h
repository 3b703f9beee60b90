#ifndef KVT_DEMO_OPTIONS_H
#define KVT_DEMO_OPTIONS_H

#include "graphics/window.h"

#include <string>

namespace Kvt {
namespace Graphics {
class Display;
struct VideoMode;
} // namespace Graphics
} // namespace Kvt

// The launcher's command line: window sizes, how to start, frame rate, music
// and vertical sync.
class Options {
public:
  // Parses the command line; a wrong one, or --help, throws
  // Kvt::usage_error. The default window size depends on the desktop mode.
  Options(const Kvt::Graphics::Display &display, int argc, char **argv);
  // The same against a given desktop mode.
  Options(const Kvt::Graphics::VideoMode &desktop, int argc, char **argv);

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
};

#endif
