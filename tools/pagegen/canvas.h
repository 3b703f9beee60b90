#ifndef KVT_TOOLS_CANVAS_H
#define KVT_TOOLS_CANVAS_H

#include "tools/fontgen/fontface.h"

#include <string>
#include <vector>

namespace Kvt {
namespace Tools {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// An RGB picture in memory, rows from the top, drawn with flat fills and
// FreeType text.
class Canvas {
public:
  Canvas(int width, int height, unsigned channels);

  int get_width() const { return width; }
  int get_height() const { return height; }
  const std::vector<unsigned char> &get_pixels() const { return pixels; }

  void fill(int x, int y, int w, int h, const Rgb &c);
  // A disc, edges smoothed over one pixel.
  void disc(double cx, double cy, double radius, const Rgb &c);

  // Text in the face at its current size, baseline at y, starting at x.
  // Returns the pen's advance in pixels. Characters are bytes of Latin-1.
  int text(FontFace &face, const std::string &s, int x, int y, const Rgb &c);

  // Width of a text in the face at its current size, in pixels.
  static int measure(FontFace &face, const std::string &s);

private:
  void blend(int x, int y, double a, const Rgb &c);
  int width, height;
  unsigned channels;
  std::vector<unsigned char> pixels;
};

} // namespace Tools
} // namespace Kvt

#endif
