// fontgen: renders an outline font into a grey atlas image and writes the
// ".font" item that describes it: metrics, glyph rectangles and advances in
// ems, kerning from the font, and the atlas named as an item.

#include "tools/common/toolmain.h"
#include "tools/fontgen/fontface.h"
#include "tools/fontgen/pngwriter.h"
#include "tools/fontgen/stagedoutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char HELP[] =
    "Usage: fontgen [OPTION]... FONTFILE OUTPUT.font\n"
    "Renders the characters of an outline font into a single-channel atlas,\n"
    "written as a grey PNG beside OUTPUT (its name with \".png\" for \".font\"),\n"
    "and writes OUTPUT, a font item naming the atlas as texture \"NAME.png\".\n"
    "Metrics, glyph sizes, offsets, advances and kerning are in ems; texture\n"
    "coordinates run from 0 to 1 with t = 0 on the atlas' bottom row.\n"
    "\n"
    "  -c, --chars LIST        characters: comma-separated code points and ranges\n"
    "                          A-B, decimal or 0x hex, and 'TEXT' for the\n"
    "                          characters of a UTF-8 text (default 32-126)\n"
    "  -s, --size PX           pixels per em in the atlas (default 48)\n"
    "  -d, --distance-field    store the distance to the outline instead of\n"
    "                          coverage: 0.5 on the outline, more inside; exact\n"
    "                          Euclidean distances taken at 4x the size\n"
    "      --spread PX         distance that maps to 0 and 1, in atlas texels\n"
    "                          (default 6)\n"
    "      --max-advance EM    fail when a glyph advances further than EM\n"
    "  -w, --width PX          atlas width (default 512)\n"
    "  -h, --help              print this help and exit\n"
    "\n"
    "Every character must have a glyph in the font. Nothing is written unless\n"
    "both files are complete.\n"
    "\n"
    "Exit status: 0 when both files are written, 1 for a usage error, 2 when a\n"
    "file can't be read or written or the font lacks a character (the message\n"
    "names the file).\n";

// distance_field draws outlines at this multiple of the atlas size. At 48 px per em it draws at
// 192, and each atlas texel covers 4 by 4 of those pixels.
const int SUPERSAMPLE = 4;
// Empty texels around every rectangle, so linear filtering never reaches a
// neighbour.
const int GAP = 1;

using Tool::usage_error;

// A max_advance of 0 leaves the advance limit off. chars, font_file and output are filled only
// after parse_options has checked the rest.
struct Options {
  std::vector<unsigned> chars;
  unsigned size = 48;
  bool distance_field = false;
  unsigned spread = 6;
  double max_advance = 0;
  unsigned width = 512;
  std::string font_file;
  std::string output;
};

// Base 0 lets strtoul read a 0x prefix as hex, so "0x41" and "65" both give 65. Empty text,
// trailing characters, overflow and anything above 0x10FFFF are usage errors, for sizes as well as
// characters.
unsigned parse_unsigned(const std::string &text, const std::string &what) {
  char *end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end || errno || v > 0x10FFFF)
    throw usage_error("bad " + what + " '" + text + "'");
  return unsigned(v);
}

// The code points of a UTF-8 text.
std::vector<unsigned> decode_utf8(const std::string &s) {
  std::vector<unsigned> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // n is the number of continuation bytes the lead byte announces. A stray continuation byte
    // (0x80 to 0xBF) gets 4, which is rejected.
    unsigned n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 4;
    // For n > 0, the last continuation byte must lie before the end; for n = 0 the test can never
    // fire.
    if (n == 4 || i + n >= s.size() + (n ? 0 : 1))
      throw usage_error("malformed UTF-8 in --chars");
    // The lead byte keeps 6 - n payload bits. "é", the bytes C3 A9, gives 0xC3 & 0x1F = 3, then (3
    // << 6) | 0x29 = 0xE9.
    unsigned v = n == 0 ? c : c & (0x3F >> n);
    for (unsigned k = 1; k <= n; ++k) {
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80)
        throw usage_error("malformed UTF-8 in --chars");
      v = (v << 6) | (d & 0x3F);
    }
    out.push_back(v);
    i += n + 1;
  }
  return out;
}

std::vector<unsigned> parse_chars(const std::string &list) {
  std::vector<unsigned> out;
  std::size_t i = 0;
  // Using <= lets an empty list, or one with a trailing comma, yield an empty item, which
  // parse_unsigned rejects.
  while (i <= list.size()) {
    if (i < list.size() && list[i] == '\'') {
      // The next quote closes the text, so commas inside quotes count as characters, but a quote
      // can't appear inside.
      std::size_t close = list.find('\'', i + 1);
      if (close == std::string::npos)
        throw usage_error("unclosed quote in --chars");
      for (unsigned c : decode_utf8(list.substr(i + 1, close - i - 1)))
        out.push_back(c);
      i = close + 1;
      if (i < list.size() && list[i] != ',')
        throw usage_error("bad --chars list");
      ++i;
      continue;
    }
    std::size_t comma = list.find(',', i);
    std::string item = list.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
    std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
      out.push_back(parse_unsigned(item, "character"));
    } else {
      unsigned a = parse_unsigned(item.substr(0, dash), "character");
      unsigned b = parse_unsigned(item.substr(dash + 1), "character");
      if (b < a)
        throw usage_error("empty range '" + item + "'");
      for (unsigned c = a; c <= b; ++c)
        out.push_back(c);
    }
    if (comma == std::string::npos)
      break;
    i = comma + 1;
  }
  // Sorted and deduplicated, so "65-67,'AB',0x20" gives 32, 65, 66, 67. Code point 0 would sort
  // first and is refused.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.empty() || out.front() == 0)
    throw usage_error("bad --chars list");
  return out;
}

Options parse_options(int argc, char **argv, bool &help) {
  Options o;
  std::vector<std::string> rest;
  std::string chars = "32-126";
  help = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    std::size_t eq = arg.find('=');
    // Only long options take "=value"; a short option, or a long one written without it, takes the
    // next argument through next().
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    auto next = [&]() -> std::string {
      if (has_value)
        return value;
      if (i + 1 >= argc)
        throw usage_error(arg + " needs an argument");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help")
      help = true;
    else if (arg == "-c" || arg == "--chars")
      chars = next();
    else if (arg == "-s" || arg == "--size")
      o.size = parse_unsigned(next(), "size");
    else if (arg == "-d" || arg == "--distance-field")
      o.distance_field = true;
    else if (arg == "--spread")
      o.spread = parse_unsigned(next(), "spread");
    else if (arg == "--max-advance")
      o.max_advance = std::atof(next().c_str());
    else if (arg == "-w" || arg == "--width")
      o.width = parse_unsigned(next(), "width");
    else if (arg.size() > 1 && arg[0] == '-')
      throw usage_error("unknown option " + arg);
    else
      rest.push_back(arg);
  }
  // Help skips the positional checks, so "fontgen --help" alone succeeds; every option around it
  // is still parsed and can fail.
  if (help)
    return o;
  if (rest.size() != 2)
    throw usage_error("expected FONTFILE and OUTPUT.font");
  if (o.size < 4 || o.size > 1024 || o.width < 16 || o.width > 16384 || o.spread < 1 || o.spread > 64)
    throw usage_error("size, width or spread out of range");
  o.font_file = rest[0];
  o.output = rest[1];
  // At least one character must come before ".font", so the atlas stem is never empty.
  if (o.output.size() < 6 || o.output.compare(o.output.size() - 5, 5, ".font") != 0)
    throw usage_error("OUTPUT must end in .font");
  // Parsed only here, so the last --chars given wins and is the only one checked.
  o.chars = parse_chars(chars);
  return o;
}

// A glyph's picture and where it sits: box in atlas texels relative to the
// glyph origin (y up), and, once packed, its top-left corner in the atlas.
struct Glyph {
  unsigned code = 0;
  Kvt::Tools::FontFace::Box box;
  std::vector<unsigned char> pixels; // rows from the top
  // In ems, from the unhinted font.
  double advance = 0;
  // Top-left corner in atlas texels, with rows counted from the top; left at 0 for an empty box,
  // which pack skips.
  int ax = 0, ay = 0;
};

// Squared distances along one line to the nearest zero of f (Felzenszwalb
// and Huttenlocher's lower envelope of parabolas), exact for every sample.
void distance_1d(const std::vector<double> &f, std::vector<double> &d, std::vector<int> &v,
                 std::vector<double> &z) {
  const double INF = std::numeric_limits<double>::infinity();
  int n = int(f.size());
  // v holds the sample index of each parabola in the lower envelope, z the abscissas where one
  // gives way to the next, and k the last one in use. z needs n + 1 slots because of z[k + 1].
  int k = 0;
  v[0] = 0;
  z[0] = -INF;
  z[1] = INF;
  for (int q = 1; q < n; ++q) {
    // Samples at infinity add no parabola. While the envelope holds only an infinite one, the
    // first finite sample takes its place.
    if (f[q] == INF)
      continue;
    if (f[v[k]] == INF) {
      v[k] = q;
      continue;
    }
    double s;
    for (;;) {
      int p = v[k];
      // s is the abscissa where the parabolas rooted at q and p cross. If it lies left of where
      // p's interval starts, p is hidden and dropped.
      s = ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * q - 2.0 * p);
      if (s <= z[k] && k > 0)
        --k;
      else
        break;
    }
    if (s <= z[k]) {
      v[k] = q;
      z[k + 1] = INF;
      continue;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = INF;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    // Walks right to the parabola whose interval holds q. With f = [INF, 0, INF, INF], sample 1 is
    // the only parabola and d = [1, 0, 1, 4]; a line with no finite sample stays at infinity.
    while (z[k + 1] < q)
      ++k;
    double p = v[k];
    d[q] = f[v[k]] == INF ? INF : (q - p) * (q - p) + f[v[k]];
  }
}

// Squared Euclidean distance of every pixel centre to the nearest pixel
// centre where mask equals target.
std::vector<double> distance_2d(const std::vector<bool> &mask, int w, int h, bool target) {
  const double INF = std::numeric_limits<double>::infinity();
  std::vector<double> grid(std::size_t(w) * h);
  for (std::size_t i = 0; i < grid.size(); ++i)
    grid[i] = mask[i] == target ? 0.0 : INF;
  // Scratch space sized once for the longer side. Each pass resizes f and d to its line length,
  // which distance_1d takes as n.
  int n = std::max(w, h);
  std::vector<double> f(n), d(n), z(n + 1);
  std::vector<int> v(n);
  // Columns first give each pixel its squared vertical distance; the row pass then adds the
  // horizontal part, which makes the result the exact squared Euclidean distance.
  for (int x = 0; x < w; ++x) {
    f.resize(h);
    d.resize(h);
    for (int y = 0; y < h; ++y)
      f[y] = grid[std::size_t(y) * w + x];
    distance_1d(f, d, v, z);
    for (int y = 0; y < h; ++y)
      grid[std::size_t(y) * w + x] = d[y];
  }
  for (int y = 0; y < h; ++y) {
    f.assign(grid.begin() + std::size_t(y) * w, grid.begin() + std::size_t(y + 1) * w);
    d.resize(w);
    distance_1d(f, d, v, z);
    std::copy(d.begin(), d.end(), grid.begin() + std::size_t(y) * w);
  }
  return grid;
}

// The distance field of one glyph. The outline is drawn at SUPERSAMPLE times
// the atlas size and split into inside and outside at half coverage; each
// high-resolution pixel gets its exact distance to the nearest pixel of the
// other side, less half a pixel so that the value crosses zero on the edge
// between them. An atlas texel's centre is the corner shared by the middle
// four of its pixels, and their mean is the signed distance there.
std::vector<unsigned char> distance_field(const Kvt::Tools::FontFace &face, unsigned code, double px,
                                          const Kvt::Tools::FontFace::Box &box, unsigned spread) {
  const int S = SUPERSAMPLE;
  // The atlas box scaled by S, with the outline drawn at px * S, so the grids line up: texel x
  // covers high-resolution columns S*x to S*x + S - 1.
  Kvt::Tools::FontFace::Box big{box.x0 * S, box.y0 * S, box.x1 * S, box.y1 * S};
  int W = big.x1 - big.x0, H = big.y1 - big.y0;
  std::vector<unsigned char> cover = face.render(code, px * S, big);
  std::vector<bool> inside(cover.size());
  for (std::size_t i = 0; i < cover.size(); ++i)
    inside[i] = cover[i] >= 128;
  std::vector<double> to_inside = distance_2d(inside, W, H, true);
  std::vector<double> to_outside = distance_2d(inside, W, H, false);
  std::vector<double> signed_dist(cover.size());
  for (std::size_t i = 0; i < cover.size(); ++i)
    signed_dist[i] = inside[i] ? std::sqrt(to_outside[i]) - 0.5 : 0.5 - std::sqrt(to_inside[i]);
  int w = box.x1 - box.x0, h = box.y1 - box.y0;
  std::vector<unsigned char> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With S = 4, texel x takes columns 4x + 1 and 4x + 2, the middle pair of its four.
      int cx = x * S + S / 2, cy = y * S + S / 2;
      double sum = signed_dist[std::size_t(cy - 1) * W + cx - 1] + signed_dist[std::size_t(cy - 1) * W + cx] +
                   signed_dist[std::size_t(cy) * W + cx - 1] + signed_dist[std::size_t(cy) * W + cx];
      double texels = sum / 4.0 / S;
      // Maps -spread to +spread texels onto 0 to 1. With spread 6, a point 3 texels inside gives
      // 0.75, stored as 191. When one side has no pixel at all, the infinite distance clamps to 0
      // or 1.
      double v = 0.5 + texels / (2.0 * spread);
      v = std::min(1.0, std::max(0.0, v));
      out[std::size_t(y) * w + x] = static_cast<unsigned char>(std::lround(v * 255.0));
    }
  return out;
}

// Shelf packing, tallest first (code points break ties, so the layout never
// depends on the order of equal glyphs). Returns the atlas height: the
// smallest power of two that holds every shelf.
unsigned pack(std::vector<Glyph> &glyphs, unsigned width) {
  std::vector<Glyph *> order;
  for (Glyph &g : glyphs)
    if (!g.box.empty())
      order.push_back(&g);
  std::sort(order.begin(), order.end(), [](const Glyph *a, const Glyph *b) {
    int ha = a->box.y1 - a->box.y0, hb = b->box.y1 - b->box.y0;
    return ha != hb ? ha > hb : a->code < b->code;
  });
  // Rectangles run left to right with GAP texels around each. One that would pass width - GAP
  // opens a new shelf below the tallest rectangle of the current shelf. For example, 95 glyphs of
  // 20 by 30 at width 512 fit 24 to a shelf; the fourth shelf starts at y 94, so 125 texels are
  // needed and the height is 128.
  int x = GAP, y = GAP, shelf = 0;
  for (Glyph *g : order) {
    int w = g->box.x1 - g->box.x0, h = g->box.y1 - g->box.y0;
    if (w + 2 * GAP > int(width))
      throw std::runtime_error("a glyph is wider than the atlas; give a larger --width");
    if (x + w + GAP > int(width)) {
      x = GAP;
      y += shelf + GAP;
      shelf = 0;
    }
    g->ax = x;
    g->ay = y;
    x += w + GAP;
    shelf = std::max(shelf, h);
  }
  unsigned needed = unsigned(y + shelf + GAP);
  // Never below 16, which is also the height when no glyph has ink.
  unsigned height = 16;
  while (height < needed)
    height *= 2;
  return height;
}

// Shortest text that reads back as the same float, so the file holds exactly
// what was computed and never depends on the locale.
std::string num(double v) {
  // Rounded to float first, then given the fewest significant digits, from 1 up, that strtof reads
  // back as that float. 0.1 stops at 1 digit, as "0.1"; 9 digits always suffice for a float.
  float f = float(v);
  char buf[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof(buf), "%.*g", digits, double(f));
    if (std::strtof(buf, nullptr) == f)
      break;
  }
  std::string s = buf;
  // Negative zero is written as 0.
  if (s == "-0")
    s = "0";
  return s;
}

std::string base_name(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run(int argc, char **argv) {
  bool help = false;
  Options o = parse_options(argc, argv, help);
  if (help) {
    std::cout << HELP;
    return 0;
  }
  Kvt::Tools::FontFace face(o.font_file);
  // Every character is checked before any drawing, so a missing glyph fails before any work is
  // done.
  for (unsigned c : o.chars)
    face.require_char(c);

  const double px = o.size;
  // A distance field needs spread texels of margin on every side for its values to fall to 0
  // around the ink; coverage needs none.
  const int pad = o.distance_field ? int(o.spread) : 0;
  std::vector<Glyph> glyphs;
  for (unsigned c : o.chars) {
    Glyph g;
    g.code = c;
    g.advance = face.get_advance(c);
    if (o.max_advance > 0 && g.advance > o.max_advance) {
      char buf[64];
      std::snprintf(buf, sizeof(buf), "U+%04X advances %.3f em, more than %.3f", c, g.advance, o.max_advance);
      throw std::runtime_error(o.font_file + ": " + buf);
    }
    Kvt::Tools::FontFace::Box box = face.get_box(c, px);
    // An outline with no ink, such as a space, keeps an empty box, no pixels and no place in the
    // atlas, but still gets its advance.
    if (!box.empty()) {
      box.x0 -= pad;
      box.y0 -= pad;
      box.x1 += pad;
      box.y1 += pad;
      g.box = box;
      // Both paths give w × h bytes with rows from the top, as the copy into the atlas expects.
      g.pixels = o.distance_field ? distance_field(face, c, px, box, o.spread) : face.render(c, px, box);
    }
    glyphs.push_back(std::move(g));
  }

  unsigned aw = o.width;
  unsigned ah = pack(glyphs, aw);
  std::vector<unsigned char> atlas(std::size_t(aw) * ah, 0);
  for (const Glyph &g : glyphs) {
    int w = g.box.x1 - g.box.x0, h = g.box.y1 - g.box.y0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        atlas[std::size_t(g.ay + y) * aw + g.ax + x] = g.pixels[std::size_t(y) * w + x];
  }

  // The five characters of ".font" give way to ".png" beside the item, which names the atlas by
  // its base name only.
  std::string stem = o.output.substr(0, o.output.size() - 5);
  std::string png_path = stem + ".png";
  std::string png_name = base_name(png_path);

  std::string text;
  text += "// Made by fontgen from " + base_name(o.font_file) + " at " + std::to_string(o.size) +
          " pixels per em" + (o.distance_field ? ", distance field spread " + std::to_string(o.spread) : "") +
          ". Lengths in ems.\n";
  text += "native_size " + num(px) + ";\n";
  text += "ascent " + num(face.get_ascent()) + ";\n";
  text += "descent " + num(face.get_descent()) + ";\n";
  // 'H' and 'x' are looked up whether or not --chars holds them, so a font lacking either fails
  // here.
  text += "cap_height " + num(face.get_ink_top('H')) + ";\n";
  text += "x_height " + num(face.get_ink_top('x')) + ";\n";
  text += "texture \"" + png_name + "\";\n";
  for (const Glyph &g : glyphs) {
    text += "glyph " + std::to_string(g.code) + "\n{\n";
    if (g.box.empty()) {
      text += "  texcoords 0 0 0 0;\n  size 0 0;\n  offset 0 0;\n";
    } else {
      // With aw 512, ah 128 and a 20 by 30 glyph at (1, 1), s runs from 1/512 to 21/512, and t
      // from 97/128 = 0.7578125 to 127/128 = 0.9921875.
      int w = g.box.x1 - g.box.x0, h = g.box.y1 - g.box.y0;
      // Texture rows run bottom-up, the atlas rows top-down.
      text += "  texcoords " + num(double(g.ax) / aw) + " " + num(double(ah - (g.ay + h)) / ah) + " " +
              num(double(g.ax + w) / aw) + " " + num(double(ah - g.ay) / ah) + ";\n";
      text += "  size " + num(w / px) + " " + num(h / px) + ";\n";
      // The box's lower-left corner relative to the glyph origin, in ems and with the pad
      // included: y0 = -10 at 48 px gives about -0.2083.
      text += "  offset " + num(g.box.x0 / px) + " " + num(g.box.y0 / px) + ";\n";
    }
    text += "  advance " + num(g.advance) + ";\n};\n";
  }
  // Every ordered pair is looked up, 9025 for the default 95 characters; only non-zero values are
  // written.
  if (face.has_kerning())
    for (unsigned a : o.chars)
      for (unsigned b : o.chars) {
        double k = face.get_kerning(a, b);
        if (k != 0)
          text += "kerning " + std::to_string(a) + " " + std::to_string(b) + " " + num(k) + ";\n";
      }

  // Both files are handed over before commit, the last step, so every failure caused by the font
  // comes before anything is committed.
  Kvt::Tools::StagedOutput out;
  out.add(png_path, Kvt::Tools::encode_png(atlas, aw, ah, 1));
  out.add(o.output, text);
  out.commit();
  return 0;
}

} // namespace

// Tool::main turns a usage_error into exit 1 and any other exception into exit 2.
int main(int argc, char **argv) { return Tool::main("fontgen", run, argc, argv); }
