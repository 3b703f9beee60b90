#ifndef KVT_DEMO_COUNTDOWNSCREEN_H
#define KVT_DEMO_COUNTDOWNSCREEN_H

#include "gl/render/camera.h"
#include "gl/render/text.h"

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Font;
class Technique;
} // namespace GL
} // namespace Kvt

// What the launcher shows while it counts down to fullscreen: the seconds
// left and how to stay windowed or leave, centred on a 1920 x 1080 screen.
// Once the count is over it says that the show is loading, for as long as
// building the show takes.
class CountdownScreen {
public:
  // Fetches "ikarius-48.font" and "basic_text.tech" from the collection.
  explicit CountdownScreen(Kvt::DataFile::Collection &resources);

  // Shows "Going fullscreen in n..." (rebuilt only when n changes).
  void set_seconds(unsigned n);
  unsigned get_seconds() const { return seconds; }

  // From now on the screen shows only "Loading..." in its middle.
  void set_loading();
  bool is_loading() const { return loading; }

  // Clears the window's framebuffer and draws the three lines, or the
  // loading line.
  void render();

private:
  const Kvt::GL::Font &font;
  const Kvt::GL::Technique &technique;
  Kvt::GL::Text seconds_text;
  unsigned seconds;
  Kvt::GL::Text enter_text;
  Kvt::GL::Text escape_text;
  Kvt::GL::Camera camera;
  bool loading;
};

#endif
