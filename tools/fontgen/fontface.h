#ifndef KVT_TOOLS_FONTFACE_H
#define KVT_TOOLS_FONTFACE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace Tools {

// One outline font file opened through FreeType, measured in ems and drawn
// at any scale. Unhinted outlines keep every size a plain scaling of the
// design, which is what glyph metrics given in ems promise their users.
class FontFace {
public:
  // Pixel rectangle with y growing upwards, relative to the glyph origin.
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
  };

  // A glyph drawn for setting text on a picture: coverage rows from the
  // top, and where they go relative to the pen.
  struct Bitmap {
    std::vector<unsigned char> pixels;
    int width = 0, rows = 0;
    int left = 0, top = 0;
  };

  // Throws std::runtime_error "cannot read PATH: ..." when the file can't be
  // opened or is no font FreeType reads.
  explicit FontFace(const std::string &path);
  ~FontFace();
  FontFace(const FontFace &) = delete;
  FontFace &operator=(const FontFace &) = delete;

  const std::string &get_path() const { return path; }
  // Throws std::runtime_error "PATH has no glyph for U+XXXX".
  void require_char(unsigned code) const;

  // Metrics in ems.
  double get_ascent() const;
  double get_descent() const;
  // Height of the glyph's ink above the baseline.
  double get_ink_top(unsigned code) const;
  double get_advance(unsigned code) const;
  bool has_kerning() const;
  double get_kerning(unsigned left, unsigned right) const;

  // The glyph outline's extent at px pixels per em, widened to whole pixels.
  Box get_box(unsigned code, double px) const;
  // Coverage of the unhinted outline at px pixels per em over the pixel
  // rectangle box: box.width() × box.height() bytes, rows from the top.
  std::vector<unsigned char> render(unsigned code, double px, const Box &box) const;

  // Hinted drawing for small text on pages: sets the size once for the
  // calls below. Advances and kerning are in 1/64 pixels.
  void set_pixel_size(unsigned px);
  Bitmap render_hinted(unsigned code, long &advance) const;
  // The advance alone, remembered per size, as text is measured far more
  // often than drawn.
  long get_hinted_advance(unsigned code);
  long get_hinted_kerning(unsigned left, unsigned right) const;

private:
  struct Private;
  std::unique_ptr<Private> priv;
  std::string path;
  unsigned pixel_size = 0;
  std::map<std::pair<unsigned, unsigned>, long> advances;
  unsigned index(unsigned code) const;
};

} // namespace Tools
} // namespace Kvt

#endif
