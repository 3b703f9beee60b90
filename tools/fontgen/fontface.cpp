/*
 * Holds one FreeType library and face behind Private, opened by the constructor and released by
 * the destructor, and reads glyphs in two ways. The unhinted path loads glyphs unscaled and
 * divides font units by units_per_EM to give ems, or scales the outline itself into 26.6 pixels
 * for get_box and render. The hinted path lets FreeType scale and grid-fit at the size chosen by
 * set_pixel_size, which must be called before get_hinted_advance, render_hinted and
 * get_hinted_kerning. Glyphs are found through index, which throws when the font maps a code to
 * glyph 0.
 */
#include "tools/fontgen/fontface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_BITMAP_H

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Kvt {
namespace Tools {

struct FontFace::Private {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

namespace {

std::string code_name(unsigned code) {
  char buf[16];
  // At least four hex digits: 0x41 gives "U+0041" and 0x1F600 gives "U+1F600".
  std::snprintf(buf, sizeof(buf), "U+%04X", code);
  return buf;
}

} // namespace

FontFace::FontFace(const std::string &p) : priv(new Private), path(p) {
  // A constructor that throws runs no destructor, so each failure below releases by hand whatever
  // was already made.
  if (FT_Init_FreeType(&priv->library))
    throw std::runtime_error("cannot start FreeType");
  // FreeType reports a missing file and a file it can't read as a font alike.
  std::FILE *probe = std::fopen(path.c_str(), "rb");
  if (!probe) {
    FT_Done_FreeType(priv->library);
    throw std::runtime_error("cannot read " + path + ": no such file or no access");
  }
  std::fclose(probe);
  if (FT_New_Face(priv->library, path.c_str(), 0, &priv->face) || !FT_IS_SCALABLE(priv->face)) {
    if (priv->face)
      FT_Done_Face(priv->face);
    FT_Done_FreeType(priv->library);
    throw std::runtime_error("cannot read " + path + ": not an outline font");
  }
}

FontFace::~FontFace() {
  FT_Done_Face(priv->face);
  FT_Done_FreeType(priv->library);
}

unsigned FontFace::index(unsigned code) const {
  // Glyph 0 is FreeType's answer for a code the font lacks.
  unsigned i = FT_Get_Char_Index(priv->face, code);
  if (!i)
    throw std::runtime_error(path + " has no glyph for " + code_name(code));
  return i;
}

void FontFace::require_char(unsigned code) const { index(code); }

double FontFace::get_ascent() const { return double(priv->face->ascender) / priv->face->units_per_EM; }

// Negated so that a descender below the baseline comes out positive.
double FontFace::get_descent() const { return -double(priv->face->descender) / priv->face->units_per_EM; }

double FontFace::get_ink_top(unsigned code) const {
  if (FT_Load_Glyph(priv->face, index(code), FT_LOAD_NO_SCALE))
    throw std::runtime_error(path + ": cannot load the glyph for " + code_name(code));
  FT_BBox box;
  // The control box holds every outline point, off-curve ones too, in font units as
  // FT_LOAD_NO_SCALE left them.
  FT_Outline_Get_CBox(&priv->face->glyph->outline, &box);
  return double(box.yMax) / priv->face->units_per_EM;
}

double FontFace::get_advance(unsigned code) const {
  FT_Fixed adv = 0;
  if (FT_Get_Advance(priv->face, index(code), FT_LOAD_NO_SCALE, &adv))
    throw std::runtime_error(path + ": cannot load the glyph for " + code_name(code));
  return double(adv) / priv->face->units_per_EM;
}

bool FontFace::has_kerning() const { return FT_HAS_KERNING(priv->face); }

double FontFace::get_kerning(unsigned left, unsigned right) const {
  FT_Vector k{0, 0};
  // A failed lookup counts as no kerning; unscaled values are font units, hence the division.
  if (FT_Get_Kerning(priv->face, index(left), index(right), FT_KERNING_UNSCALED, &k))
    return 0;
  return double(k.x) / priv->face->units_per_EM;
}

namespace {

// The glyph's outline in font units, scaled to 26.6 pixels at px per em and
// moved by (dx, dy) pixels. The caller frees it.
FT_Outline scaled_outline(FT_Library lib, FT_Face face, unsigned glyph, double px, int dx, int dy,
                          const std::string &path, unsigned code) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    throw std::runtime_error(path + ": cannot load the outline for " + code_name(code));
  const FT_Outline &src = face->glyph->outline;
  FT_Outline out;
  // The slot's outline belongs to the face and is replaced by the next load, so the transforms
  // work on a copy.
  if (FT_Outline_New(lib, src.n_points, src.n_contours, &out))
    throw std::runtime_error("out of memory");
  FT_Outline_Copy(&src, &out);
  // px * 64 / units_per_EM turns font units into 26.6 pixels, and * 65536 makes that a 16.16
  // factor. For example, 48 px at 1000 units per em gives lround(3.072 * 65536) = 201327.
  FT_Fixed scale = FT_Fixed(std::lround(px * 64.0 / face->units_per_EM * 65536.0));
  FT_Matrix m{scale, 0, 0, scale};
  FT_Outline_Transform(&out, &m);
  FT_Outline_Translate(&out, FT_Pos(dx) * 64, FT_Pos(dy) * 64);
  return out;
}

} // namespace

FontFace::Box FontFace::get_box(unsigned code, double px) const {
  FT_Outline o = scaled_outline(priv->library, priv->face, index(code), px, 0, 0, path, code);
  Box b;
  // An outline with no points, such as a space's, leaves the box all zero, which empty() reports.
  if (o.n_points > 0) {
    FT_BBox c;
    FT_Outline_Get_CBox(&o, &c);
    // 26.6 values divided by 64 are pixels, widened outward: xMin -70 and xMax 650 give x0 -2 and
    // x1 11.
    b.x0 = int(std::floor(c.xMin / 64.0));
    b.y0 = int(std::floor(c.yMin / 64.0));
    b.x1 = int(std::ceil(c.xMax / 64.0));
    b.y1 = int(std::ceil(c.yMax / 64.0));
  }
  FT_Outline_Done(priv->library, &o);
  return b;
}

std::vector<unsigned char> FontFace::render(unsigned code, double px, const Box &box) const {
  int w = box.x1 - box.x0, h = box.y1 - box.y0;
  std::vector<unsigned char> pixels(std::size_t(w) * h, 0);
  if (w <= 0 || h <= 0)
    return pixels;
  // Moving by (-x0, -y0) puts the box's lower-left corner on the bitmap's lower-left corner.
  FT_Outline o = scaled_outline(priv->library, priv->face, index(code), px, -box.x0, -box.y0, path, code);
  // The rasteriser puts outline y = 0 on the bitmap's lower edge and, with a
  // positive pitch, stores the top row first.
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = h;
  bm.width = w;
  bm.pitch = w;
  // FreeType draws into the vector's own storage; the bitmap only borrows it.
  bm.buffer = pixels.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Error err = FT_Outline_Get_Bitmap(priv->library, &o, &bm);
  // Freed before the error check, so a failed draw still releases the outline.
  FT_Outline_Done(priv->library, &o);
  if (err)
    throw std::runtime_error(path + ": cannot draw the outline for " + code_name(code));
  return pixels;
}

void FontFace::set_pixel_size(unsigned px) {
  if (FT_Set_Pixel_Sizes(priv->face, 0, px))
    throw std::runtime_error(path + ": cannot set the size");
  // Part of the advances key, so a value cached at one size is never returned at another.
  pixel_size = px;
}

long FontFace::get_hinted_advance(unsigned code) {
  auto key = std::make_pair(pixel_size, code);
  auto it = advances.find(key);
  if (it != advances.end())
    return it->second;
  if (FT_Load_Glyph(priv->face, index(code), FT_LOAD_DEFAULT))
    throw std::runtime_error(path + ": cannot load the glyph for " + code_name(code));
  // FT_LOAD_DEFAULT scales and hints to the size set last; advance.x is in 1/64 pixels.
  return advances[key] = priv->face->glyph->advance.x;
}

FontFace::Bitmap FontFace::render_hinted(unsigned code, long &advance) const {
  if (FT_Load_Glyph(priv->face, index(code), FT_LOAD_RENDER))
    throw std::runtime_error(path + ": cannot draw the glyph for " + code_name(code));
  FT_GlyphSlot g = priv->face->glyph;
  Bitmap b;
  b.width = int(g->bitmap.width);
  b.rows = int(g->bitmap.rows);
  b.left = g->bitmap_left;
  b.top = g->bitmap_top;
  b.pixels.resize(std::size_t(b.width) * b.rows);
  // Copied row by row because the slot's rows lie pitch bytes apart and the next load reuses the
  // slot.
  for (int y = 0; y < b.rows; ++y)
    for (int x = 0; x < b.width; ++x)
      b.pixels[std::size_t(y) * b.width + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
  advance = g->advance.x;
  return b;
}

long FontFace::get_hinted_kerning(unsigned left, unsigned right) const {
  FT_Vector k{0, 0};
  // FT_KERNING_DEFAULT gives the pair scaled to the current size and grid-fitted, in 1/64 pixels.
  if (FT_Get_Kerning(priv->face, index(left), index(right), FT_KERNING_DEFAULT, &k))
    return 0;
  return k.x;
}

} // namespace Tools
} // namespace Kvt
