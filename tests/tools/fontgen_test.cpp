// The show's fonts as fontgen made them for the build: their items parse in
// the font vocabulary, cover their characters, keep their rectangles apart,
// and the distance fields put 0.5 on the outline FreeType draws.

#include "graphics/image.h"
#include "tests/tools/helpers.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <set>

using namespace ToolTest;
using Kvt::DataFile::Statement;

namespace {

// Build-time paths to the generated show data and to the DejaVu fonts.
const std::string SHOW = KVT_SHOW_DATA_DIR;
const std::string DEJAVU = KVT_DEJAVU_DIR;

// Texture coordinates are fractions of the atlas (checked to lie in 0..1). Size, offset and
// advance are in ems.
struct Glyph {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, w = 0, h = 0, off_x = 0, off_y = 0, advance = 0;
};

// The font's metrics, its atlas image name, its glyphs keyed by code point, and its kerning keyed
// by pair.
struct Font {
  double native_size = 0, ascent = 0, descent = 0, cap_height = 0, x_height = 0;
  std::string texture;
  std::map<unsigned, Glyph> glyphs;
  std::map<std::pair<unsigned, unsigned>, double> kerning;
};

// Reads a ".font" item, failing on anything outside the font vocabulary
// (keywords and argument signatures, blocks where they belong).
Font load_font(const std::string &path) {
  Font f;
  for (const Statement &st : parse(path)) {
    // The argument signatures joined together, such as "iif", so that one string comparison checks
    // the argument count and types at once.
    std::string sig;
    for (const auto &a : st.args)
      sig += a.signature;
    SCOPED_TRACE(path + ": " + st.keyword + " " + sig);
    if (st.keyword == "native_size" || st.keyword == "ascent" || st.keyword == "descent" ||
        st.keyword == "cap_height" || st.keyword == "x_height") {
      EXPECT_TRUE(sig.size() == 1 && numeric_signature(sig));
      EXPECT_TRUE(st.sub.empty());
      // The conditional expression picks which metric field takes the value, so one assignment
      // serves all five keywords.
      double v = number(st, 0);
      (st.keyword == "native_size" ? f.native_size
       : st.keyword == "ascent"    ? f.ascent
       : st.keyword == "descent"   ? f.descent
       : st.keyword == "cap_height" ? f.cap_height
                                    : f.x_height) = v;
    } else if (st.keyword == "texture") {
      EXPECT_EQ("s", sig);
      EXPECT_TRUE(st.sub.empty());
      f.texture = st.args[0].value.value<std::string>();
    } else if (st.keyword == "glyph") {
      EXPECT_EQ("i", sig);
      // The code point is read from the single integer argument checked above.
      unsigned code = unsigned(st.args[0].value.value<long long>());
      EXPECT_EQ(0u, f.glyphs.count(code)) << "glyph " << code << " twice";
      Glyph g;
      // Collects keyword names. A repeated keyword adds no second entry, so a glyph that repeats
      // one statement and lacks another fails the count of four below.
      std::set<std::string> seen;
      for (const Statement &s : st.sub) {
        std::string ssig;
        for (const auto &a : s.args)
          ssig += a.signature;
        EXPECT_TRUE(numeric_signature(ssig)) << s.keyword;
        seen.insert(s.keyword);
        if (s.keyword == "texcoords" && ssig.size() == 4) {
          g.x1 = number(s, 0), g.y1 = number(s, 1), g.x2 = number(s, 2), g.y2 = number(s, 3);
        } else if (s.keyword == "size" && ssig.size() == 2) {
          g.w = number(s, 0), g.h = number(s, 1);
        } else if (s.keyword == "offset" && ssig.size() == 2) {
          g.off_x = number(s, 0), g.off_y = number(s, 1);
        } else if (s.keyword == "advance" && ssig.size() == 1) {
          g.advance = number(s, 0);
        } else {
          ADD_FAILURE() << "not a glyph statement: " << s.keyword << " " << ssig;
        }
      }
      EXPECT_EQ(4u, seen.size()) << "glyph " << code << " lacks a statement";
      f.glyphs[code] = g;
    } else if (st.keyword == "kerning") {
      EXPECT_TRUE(sig == "iif" || sig == "iii");
      // A repeated pair overwrites the earlier amount.
      f.kerning[{unsigned(number(st, 0)), unsigned(number(st, 1))}] = number(st, 2);
    } else {
      ADD_FAILURE() << "not a font statement: " << st.keyword;
    }
  }
  return f;
}

// A font's item name, the DejaVu file it was made from, its inclusive character ranges, and
// whether its atlas holds a distance field.
struct FontCase {
  const char *name;
  const char *font_file;
  std::vector<std::pair<unsigned, unsigned>> ranges;
  bool distance_field;
};

const std::vector<FontCase> &cases() {
  static const std::vector<FontCase> c = {
      {"ikarius-48", "DejaVuSans.ttf", {{32, 126}}, false},
      {"mail_ray_stuff-distfield", "DejaVuSans-Bold.ttf", {{32, 126}, {160, 255}}, true},
      {"zeroes-distfield", "DejaVuSansMono-Bold.ttf", {{'0', '9'}, {'A', 'F'}}, true},
  };
  return c;
}

const int SPREAD = 6;

TEST(FontgenShowFonts, ParseCoverAndPackWithoutOverlap) {
  for (const FontCase &c : cases()) {
    SCOPED_TRACE(c.name);
    Font f = load_font(SHOW + "/" + c.name + ".font");
    EXPECT_EQ(std::string(c.name) + ".png", f.texture);

    std::set<unsigned> expected;
    // Inclusive ranges: 32..126 gives 95 characters, and adding 160..255 gives 191.
    for (auto r : c.ranges)
      for (unsigned ch = r.first; ch <= r.second; ++ch)
        expected.insert(ch);
    std::set<unsigned> got;
    for (const auto &g : f.glyphs)
      got.insert(g.first);
    EXPECT_EQ(expected, got);

    // Metrics in ems, as a text layout expects them.
    EXPECT_GT(f.ascent, 0.6);
    EXPECT_LT(f.ascent, 1.2);
    EXPECT_GT(f.descent, 0.1);
    EXPECT_LT(f.descent, 0.4);
    EXPECT_GT(f.cap_height, 0.6);
    EXPECT_LT(f.cap_height, f.ascent);
    EXPECT_GT(f.x_height, 0.4);
    EXPECT_LT(f.x_height, f.cap_height);

    Kvt::Graphics::Image atlas;
    atlas.load_file(SHOW + "/" + f.texture);
    // Only a single-channel atlas can be read by sample, which takes one byte per texel.
    EXPECT_EQ(Kvt::Graphics::LUMINANCE, atlas.get_format()) << "atlas is not single-channel";
    const double aw = atlas.get_width(), ah = atlas.get_height();

    std::vector<std::pair<unsigned, Glyph>> rects;
    for (const auto &e : f.glyphs) {
      const Glyph &g = e.second;
      SCOPED_TRACE("glyph " + std::to_string(e.first));
      EXPECT_GT(g.advance, 0.0);
      EXPECT_LT(g.advance, 1.5);
      EXPECT_LE(0.0, g.x1);
      EXPECT_LE(g.x1, g.x2);
      EXPECT_LE(g.x2, 1.0);
      EXPECT_LE(0.0, g.y1);
      EXPECT_LE(g.y1, g.y2);
      EXPECT_LE(g.y2, 1.0);
      // The quad's size matches its rectangle at the native size.
      EXPECT_NEAR(g.w, (g.x2 - g.x1) * aw / f.native_size, 1e-5);
      EXPECT_NEAR(g.h, (g.y2 - g.y1) * ah / f.native_size, 1e-5);
      // Zero-area glyphs are only allowed for the space and the no-break space.
      if (g.x2 > g.x1 && g.y2 > g.y1)
        rects.push_back(e);
      else
        EXPECT_TRUE(e.first == ' ' || e.first == 0xA0) << "a visible character without a picture";
    }
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const Glyph &a = rects[i].second, &b = rects[j].second;
        // Rectangles that only touch along an edge count as apart, because the comparisons use <=.
        bool apart = a.x2 <= b.x1 || b.x2 <= a.x1 || a.y2 <= b.y1 || b.y2 <= a.y1;
        EXPECT_TRUE(apart) << rects[i].first << " overlaps " << rects[j].first;
      }
    // The monospaced digits and hex letters must all fit in 0.7 em.
    if (std::string(c.name) == "zeroes-distfield") {
      for (const auto &e : f.glyphs)
        EXPECT_LE(e.second.advance, 0.7) << e.first;
    }
  }
}

// Kerning and advances are the font's own, in ems.
TEST(FontgenShowFonts, AdvancesAndKerningFromTheFont) {
  FT_Library lib;
  ASSERT_EQ(0, FT_Init_FreeType(&lib));
  for (const FontCase &c : cases()) {
    SCOPED_TRACE(c.name);
    Font f = load_font(SHOW + "/" + c.name + ".font");
    FT_Face face;
    ASSERT_EQ(0, FT_New_Face(lib, (DEJAVU + "/" + c.font_file).c_str(), 0, &face));
    const double upem = face->units_per_EM;
    for (const auto &e : f.glyphs) {
      // FT_LOAD_NO_SCALE gives the advance in font units, and dividing by units_per_EM gives ems,
      // so 1300 of 2048 gives 0.635.
      ASSERT_EQ(0, FT_Load_Char(face, e.first, FT_LOAD_NO_SCALE));
      EXPECT_NEAR(face->glyph->advance.x / upem, e.second.advance, 1e-6) << e.first;
    }
    for (const auto &k : f.kerning) {
      FT_Vector v;
      // Unscaled kerning is also in font units, looked up by glyph index rather than code point.
      FT_Get_Kerning(face, FT_Get_Char_Index(face, k.first.first), FT_Get_Char_Index(face, k.first.second),
                     FT_KERNING_UNSCALED, &v);
      EXPECT_NEAR(v.x / upem, k.second, 1e-6);
    }
    // The zeroes font has no V, so the AV check is skipped for it.
    if (FT_HAS_KERNING(face) && std::string(c.name) != "zeroes-distfield") {
      auto av = f.kerning.find(std::make_pair(unsigned('A'), unsigned('V')));
      ASSERT_TRUE(av != f.kerning.end()) << "no kerning for AV";
      EXPECT_LT(av->second, 0.0);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

// Linear filtering of the atlas, texel centres at half coordinates, y from
// the bottom row (the image keeps rows bottom-up).
double sample(const Kvt::Graphics::Image &img, double x, double y) {
  // Texel centres lie at half coordinates, so x = 10.75 gives fx 10.25, x0 10, and weight 0.25 for
  // texel 11.
  double fx = x - 0.5, fy = y - 0.5;
  int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  double tx = fx - x0, ty = fy - y0;
  auto at = [&](int xx, int yy) {
    // Neighbours outside the image are clamped to the edge texel.
    xx = std::max(0, std::min(int(img.get_width()) - 1, xx));
    yy = std::max(0, std::min(int(img.get_height()) - 1, yy));
    return static_cast<unsigned char>(img.get_pixels()[std::size_t(yy) * img.get_stride() + xx]) / 255.0;
  };
  return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
         (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
}

// Along each glyph's outline, drawn by FreeType at 16 times the atlas size,
// the field reads 0.5 within a quarter of a texel. Points near corners,
// where a field is rounded by nature, are left out: a point counts only when
// the outline through it bends no more than a smooth curve does within two
// texels either way.
TEST(FontgenShowFonts, DistanceFieldIsHalfOnTheOutline) {
  FT_Library lib;
  ASSERT_EQ(0, FT_Init_FreeType(&lib));
  const int SCALE = 16;
  for (const FontCase &c : cases()) {
    if (!c.distance_field)
      continue;
    SCOPED_TRACE(c.name);
    Font f = load_font(SHOW + "/" + c.name + ".font");
    Kvt::Graphics::Image atlas;
    atlas.load_file(SHOW + "/" + f.texture);
    FT_Face face;
    ASSERT_EQ(0, FT_New_Face(lib, (DEJAVU + "/" + c.font_file).c_str(), 0, &face));
    // Renders at 16 times the atlas's native size, so one atlas texel spans 16 rendered pixels and
    // rows.
    const int px = int(f.native_size) * SCALE;
    ASSERT_EQ(0, FT_Set_Pixel_Sizes(face, 0, px));
    const std::string probe = std::string(c.name) == "zeroes-distfield" ? "0123456789ABCDEF" : "AHMOVWegks&@%4";
    for (unsigned char ch : probe) {
      SCOPED_TRACE(std::string("glyph ") + char(ch));
      // FreeType's unhinted, antialiased rendering gives the coverage bitmap whose half level
      // marks the outline.
      ASSERT_EQ(0, FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_RENDER));
      const FT_Bitmap &bm = face->glyph->bitmap;
      const int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
      const Glyph &g = f.glyphs.at(ch);
      // Crossings of half coverage along each row, in 16x pixels from the
      // glyph origin, y up; keyed by row for the straightness check.
      std::map<int, std::vector<double>> rows;
      for (int r = 0; r < int(bm.rows); ++r)
        for (int i = 0; i + 1 < int(bm.width); ++i) {
          int a = bm.buffer[r * bm.pitch + i], b = bm.buffer[r * bm.pitch + i + 1];
          // A crossing lies between neighbours on opposite sides of 128. Interpolating to 127.5
          // with a = 100 and b = 200 gives t = 0.275, so x = left + i + 0.775, counted from the
          // pixel centres.
          if ((a < 128) != (b < 128)) {
            double t = (127.5 - a) / double(b - a);
            rows[r].push_back(left + i + 0.5 + t);
          }
        }
      // Finds the crossing in row r nearest x, and accepts it only within 48 pixels (3 texels), so
      // that a different edge of the same glyph is not used.
      auto near_x = [&](int r, double x, double &out) {
        auto it = rows.find(r);
        if (it == rows.end())
          return false;
        double best = 1e9;
        for (double v : it->second)
          if (std::fabs(v - x) < std::fabs(best - x))
            best = v;
        out = best;
        return std::fabs(best - x) < 3.0 * SCALE;
      };
      int tested = 0;
      double worst = 0;
      for (const auto &row : rows) {
        int r = row.first;
        for (double x : row.second) {
          double xm, xp, xmm, xpp;
          // Needs crossings one and two texels both above and below.
          if (!near_x(r - 2 * SCALE, x, xmm) || !near_x(r + 2 * SCALE, x, xpp) || !near_x(r - SCALE, x, xm) ||
              !near_x(r + SCALE, x, xp))
            continue;
          // The change in x per row across four texels.
          double slope = (xpp - xmm) / (4.0 * SCALE);
          // Shallow edges cross rows at poorly defined places.
          if (std::fabs(slope) > 2.0)
            continue;
          // A corner bends the outline within a texel; a curve of the
          // glyph's size only a little.
          if (std::fabs(xm + xp - 2 * x) > 2.0 || std::fabs(xmm + xpp - 2 * x) > 6.0)
            continue;
          // Converts to ems with y up, taking the row's centre as r + 0.5 below the bitmap top.
          double em_x = x / px, em_y = (top - r - 0.5) / px;
          // Maps the em position into atlas pixels: the rectangle's corner plus the distance from
          // the glyph's offset, scaled by native_size.
          double tx = g.x1 * atlas.get_width() + (em_x - g.off_x) * f.native_size;
          double ty = g.y1 * atlas.get_height() + (em_y - g.off_y) * f.native_size;
          // Turns the sample into texels of signed distance: a sample of 0.52 gives 0.02 × 12 =
          // 0.24.
          double d = (sample(atlas, tx, ty) - 0.5) * 2.0 * SPREAD;
          worst = std::max(worst, std::fabs(d));
          EXPECT_LE(std::fabs(d), 0.25) << "at " << em_x << ", " << em_y << " em";
          ++tested;
        }
      }
      // Requires more than 64 usable points per glyph, so that the filters cannot skip almost
      // every point and still pass.
      EXPECT_GT(tested, 4 * SCALE) << "too few outline points tested";
      // Records each glyph's largest distance in the test's property output.
      RecordProperty(std::string("worst_") + char(ch), std::to_string(worst));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

// Everything the font needs is checked before anything is written.
TEST(FontgenErrors, BadInputNamesTheFileAndWritesNothing) {
  struct Case {
    const char *what;
    std::vector<std::string> args; // OUT stands for the output item
    std::string named;
  };
  // Each case must leave this directory empty.
  ScratchDir dir;
  const std::string out = dir.path + "/f.font";
  const std::vector<Case> table = {
      {"missing font", {"--size", "32", "/nonexistent/font.ttf", out}, "/nonexistent/font.ttf"},
      {"not a font", {"--size", "32", std::string(KVT_TEST_SOURCE_DIR) + "/helpers.h", out}, "helpers.h"},
      {"character the font lacks",
       {"--chars", "65,0x4E00", DEJAVU + "/DejaVuSansMono.ttf", out},
       "DejaVuSansMono.ttf has no glyph for U+4E00"},
      {"advance too wide", {"--max-advance", "0.5", DEJAVU + "/DejaVuSans.ttf", out}, "DejaVuSans.ttf"},
      {"unwritable output", {DEJAVU + "/DejaVuSans.ttf", dir.path + "/no/such/dir/f.font"}, "/no/such/dir/f"},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {KVT_FONTGEN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    // Status 2 is expected for each bad input, and the output must name the file.
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.named)) << r.output;
    // The message after << is only built when the check fails, so front() is only called on a list
    // that is not empty.
    EXPECT_TRUE(list_files(dir.path).empty()) << "left " << list_files(dir.path).front();
  }
  // A range whose end comes before its start is a usage error, which gives status 1.
  RunResult usage = run({KVT_FONTGEN, "--chars", "9-1", DEJAVU + "/DejaVuSans.ttf", out});
  EXPECT_EQ(1, usage.status);
  RunResult help = run({KVT_FONTGEN, "--help"});
  // --help exits with 0 and prints the usage line.
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.output.find("Usage: fontgen"));
}

} // namespace
