#include "tools/pagegen/canvas.h"

#include <algorithm>
#include <cmath>

namespace Kvt {
namespace Tools {

namespace {

unsigned char to_byte(double v) { return static_cast<unsigned char>(std::lround(std::min(1.0, std::max(0.0, v)) * 255.0)); }

} // namespace

Canvas::Canvas(int w, int h, unsigned ch) : width(w), height(h), channels(ch), pixels(std::size_t(w) * h * ch, 0) {}

void Canvas::blend(int x, int y, double a, const Rgb &c) {
  if (x < 0 || y < 0 || x >= width || y >= height || a <= 0)
    return;
  unsigned char *p = &pixels[(std::size_t(y) * width + x) * channels];
  const double src[3] = {c.r, c.g, c.b};
  for (unsigned i = 0; i < channels; ++i)
    p[i] = to_byte(p[i] / 255.0 * (1 - a) + src[i] * a);
}

void Canvas::fill(int x, int y, int w, int h, const Rgb &c) {
  for (int j = std::max(0, y); j < std::min(height, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(width, x + w); ++i)
      blend(i, j, 1.0, c);
}

void Canvas::disc(double cx, double cy, double radius, const Rgb &c) {
  int x0 = int(std::floor(cx - radius - 1)), x1 = int(std::ceil(cx + radius + 1));
  int y0 = int(std::floor(cy - radius - 1)), y1 = int(std::ceil(cy + radius + 1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      blend(x, y, std::min(1.0, std::max(0.0, radius - d + 0.5)), c);
    }
}

int Canvas::text(FontFace &face, const std::string &s, int x, int y, const Rgb &c) {
  long pen = long(x) * 64;
  unsigned prev = 0;
  for (unsigned char ch : s) {
    unsigned code = ch;
    if (prev)
      pen += face.get_hinted_kerning(prev, code);
    long advance = 0;
    FontFace::Bitmap b = face.render_hinted(code, advance);
    int ox = int((pen + 32) >> 6) + b.left, oy = y - b.top;
    for (int j = 0; j < b.rows; ++j)
      for (int i = 0; i < b.width; ++i)
        blend(ox + i, oy + j, b.pixels[std::size_t(j) * b.width + i] / 255.0, c);
    pen += advance;
    prev = code;
  }
  return int((pen - long(x) * 64 + 32) >> 6);
}

int Canvas::measure(FontFace &face, const std::string &s) {
  long pen = 0;
  unsigned prev = 0;
  for (unsigned char ch : s) {
    unsigned code = ch;
    if (prev)
      pen += face.get_hinted_kerning(prev, code);
    pen += face.get_hinted_advance(code);
    prev = code;
  }
  return int((pen + 32) >> 6);
}

} // namespace Tools
} // namespace Kvt
