// pagegen: the show's printed matter. The magazine's 88 page images, the two
// colour palettes of the plasma and the twister, and the twister's text
// strip with the texture item that names it.

#include "tools/common/toolmain.h"
#include "tools/fontgen/fontface.h"
#include "tools/fontgen/pngwriter.h"
#include "tools/fontgen/stagedoutput.h"
#include "tools/pagegen/canvas.h"
#include "tools/pagegen/jpegwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using Kvt::Tools::Canvas;
using Kvt::Tools::FontFace;
using Kvt::Tools::Rgb;

namespace {

const char HELP[] =
    "Usage: pagegen [OPTION]... -o DIRECTORY\n"
    "Writes into DIRECTORY the magazine's page images page_1.jpg to page_N.jpg\n"
    "(512x724, text set with the DejaVu fonts), the palettes hot_palette.tex1d\n"
    "and cold_palette.tex1d (storage RGB 256 with raw_data), and the twister's\n"
    "text strip scroller.png (grey) with scroller.tex2d naming it.\n"
    "\n"
    "  -o, --output DIRECTORY  where the files go (required; must exist)\n"
    "  -f, --font-dir DIR      where DejaVuSans.ttf, DejaVuSans-Bold.ttf and\n"
    "                          DejaVuSerif.ttf are (default\n"
    "                          /usr/share/fonts/truetype/dejavu)\n"
    "  -n, --pages N           number of pages (default 88)\n"
    "  -h, --help              print this help and exit\n"
    "\n"
    "Nothing is written unless every file is complete.\n"
    "\n"
    "Exit status: 0 when every file is written, 1 for a usage error, 2 when a\n"
    "font can't be read or a file can't be written (the message names it).\n";

const int PAGE_W = 512;
const int PAGE_H = 724;

using Tool::usage_error;

// The minimal standard generator, as the show's own random numbers (a seed
// that is a multiple of 2^31 - 1 starts it as 1 does).
class Random {
public:
  explicit Random(unsigned seed) : engine(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(engine() % n); }
  double unit() { return engine() / 2147483647.0; }

private:
  std::minstd_rand engine;
};

Rgb hsv(double h, double s, double v) {
  h = (h - std::floor(h)) * 6.0;
  int i = int(h) % 6;
  double f = h - std::floor(h);
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
  case 0: return {v, t, p};
  case 1: return {q, v, p};
  case 2: return {p, v, t};
  case 3: return {p, q, v};
  case 4: return {t, p, v};
  default: return {v, p, q};
  }
}

const char *const HEADLINES[] = {
    "Welcome to the party",          "How the plasma got its waves",  "Twisting bars, explained",
    "Flying over fractal hills",     "Greetings from far away",       "Mirror balls and glass",
    "Reading the hex dump",          "The scroller lives on",         "One beat, one frame",
    "Sync by the numbers",           "A magazine that turns itself",  "Palettes hot and cold",
    "Distance fields for beginners", "The party hall at night",       "Music at 128 beats a minute",
    "Notes from the compo desk",     "Small tools, big pictures",     "Cameras on rails",
    "Clouds made of noise",          "Why we still count cycles",     "The art of the fade",
    "Interview: the sound maker",    "Letters to the editor",         "Next year's party",
};

const char *const SENTENCES[] = {
    "The lights went down at midnight and the big screen woke up.",
    "Every effect in this show keeps time with the music, beat by beat.",
    "A plasma is nothing but a few waves added together and looked up in a palette.",
    "The twister bends a bar around its axis while a line of text runs along it.",
    "Fractal hills grow from a handful of random numbers and a lot of patience.",
    "The terrain camera never touches the ground; it reads the height under it first.",
    "Eight names float over the landscape, one for each group that made us smile.",
    "Mirror balls see the whole world around them, and the world sees itself in them.",
    "The hex dump shows the very numbers the hills are made of.",
    "A page turns in about a beat, bending as it goes, as paper does.",
    "Sound and picture share one clock, so a kick drum and a flash arrive together.",
    "Nothing in the show is loaded from the net; everything ships in one pack file.",
    "Our palettes run from black through red to white, or through blue to white.",
    "Distance fields keep text sharp however large it grows on the screen.",
    "The compo desk asks every entry to run from a clean machine, and so does ours.",
    "Coffee was served until four in the morning, and then it was served again.",
    "Some of us wrote the engine, some wrote the music, some wrote this magazine.",
    "A good fade hides the cut; a better one makes you wait for it.",
    "The scroller has been part of our craft since the very first intros.",
    "We measured every frame, then we measured again on the slowest laptop in the hall.",
    "The magazine you are reading is itself an effect, turning its own pages.",
    "The show lasts two hundred and eight seconds, and not one more.",
    "Cameras follow paths of keyframes, eased in and out like a steady hand.",
    "Clouds drift over the terrain, drawn from the same noise as the hills.",
    "When the music changes its pattern, the picture changes its scene.",
    "The beat counter in the corner tells the team where the show should be.",
    "A small synthesiser made the music from oscillators and a little noise.",
    "Every number on these pages was chosen by a seed, so every copy is the same.",
    "Thanks to the organisers, the cleaners and the people who carried the screens.",
    "If you can read this line, the page images made it into the pack.",
    "The party hall smelled of pizza, solder and fresh paint.",
    "Glass balls bend the light; mirror balls throw it back at you.",
    "Next time we promise fewer bugs and more colours.",
    "Write to us with your questions, your greetings and your best tricks.",
    "Old machines taught us to count cycles; new ones taught us to count watts.",
    "See you at the next party, and bring a friend who has never seen a demo.",
};

const int N_HEADLINES = sizeof(HEADLINES) / sizeof(HEADLINES[0]);
const int N_SENTENCES = sizeof(SENTENCES) / sizeof(SENTENCES[0]);

std::vector<std::string> split_words(const std::string &s) {
  std::vector<std::string> words;
  std::string w;
  for (char c : s) {
    if (c == ' ') {
      if (!w.empty())
        words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty())
    words.push_back(w);
  return words;
}

// Lines of at most width pixels; a word longer than that stands alone.
std::vector<std::string> wrap(FontFace &face, const std::string &text, int width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string &w : split_words(text)) {
    std::string candidate = line.empty() ? w : line + " " + w;
    if (!line.empty() && Canvas::measure(face, candidate) > width) {
      lines.push_back(line);
      line = w;
    } else {
      line = candidate;
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

struct Fonts {
  std::unique_ptr<FontFace> sans, bold, serif;
};

// A colour panel: a field, a few discs and stripes, and a caption.
void panel(Canvas &c, Fonts &f, Random &rnd, int x, int y, int w, int h, double hue, int page) {
  Rgb base = hsv(hue, 0.55 + 0.3 * rnd.unit(), 0.55 + 0.35 * rnd.unit());
  c.fill(x, y, w, h, base);
  int stripes = 2 + int(rnd.below(5));
  for (int i = 0; i < stripes; ++i) {
    int sy = y + int(rnd.below(unsigned(h)));
    c.fill(x, sy, w, 3 + int(rnd.below(10)), hsv(hue + 0.5, 0.4, 0.95));
  }
  int discs = 1 + int(rnd.below(4));
  for (int i = 0; i < discs; ++i) {
    double r = 12 + rnd.below(unsigned(std::max(13, std::min(w, h) / 3)));
    double cx = x + r + rnd.unit() * std::max(0.0, w - 2 * r);
    double cy = y + r + rnd.unit() * std::max(0.0, h - 2 * r);
    c.disc(cx, cy, r, hsv(hue + 0.15 * (i + 1), 0.7, 1.0));
  }
  f.sans->set_pixel_size(11);
  c.text(*f.sans, "Fig. " + std::to_string(page) + "." + std::to_string(1 + rnd.below(9)), x + 6, y + h - 7,
         Rgb{1, 1, 1});
}

// Body text in columns from (x, y) downwards; the panel, when given, takes
// the top of one column.
void body(Canvas &c, Fonts &f, Random &rnd, int top, int bottom, int panel_column, int panel_bottom) {
  const int margin = 32, gutter = 20;
  const int column_w = (PAGE_W - 2 * margin - gutter) / 2;
  const int line_h = 16;
  f.serif->set_pixel_size(12);
  Rgb ink{0.12, 0.12, 0.14};
  for (int col = 0; col < 2; ++col) {
    int x = margin + col * (column_w + gutter);
    int y = (col == panel_column ? panel_bottom : top) + 12;
    while (y + line_h < bottom) {
      std::string para;
      unsigned n = 2 + rnd.below(4);
      for (unsigned i = 0; i < n; ++i)
        para += std::string(i ? " " : "") + SENTENCES[rnd.below(N_SENTENCES)];
      for (const std::string &line : wrap(*f.serif, para, column_w)) {
        if (y + line_h >= bottom)
          break;
        c.text(*f.serif, line, x, y, ink);
        y += line_h;
      }
      y += line_h / 2;
    }
  }
}

std::string make_page(Fonts &f, int page) {
  Canvas c(PAGE_W, PAGE_H, 3);
  Random rnd(unsigned(page) * 7919u + 17u);
  double hue = std::fmod(page * 0.6180339887, 1.0);
  Rgb paper = hsv(hue, 0.06, 0.97);
  c.fill(0, 0, PAGE_W, PAGE_H, paper);
  const int margin = 32;
  Rgb grey{0.4, 0.4, 0.42};

  // Running head, on the outer side of the page.
  f.sans->set_pixel_size(11);
  std::string head = "RUROZ 2 - Tavunki party 2018.2";
  int head_w = Canvas::measure(*f.sans, head);
  c.text(*f.sans, head, page % 2 ? PAGE_W - margin - head_w : margin, 30, grey);
  c.fill(margin, 38, PAGE_W - 2 * margin, 1, grey);

  // Headline, with the page's own banner colour behind it on some pages.
  std::string headline = HEADLINES[(page - 1) % N_HEADLINES];
  if (page > N_HEADLINES)
    headline += ", part " + std::to_string((page - 1) / N_HEADLINES + 1);
  unsigned layout = rnd.below(3);
  f.bold->set_pixel_size(28);
  std::vector<std::string> lines = wrap(*f.bold, headline, PAGE_W - 2 * margin);
  int y = 50;
  int band_h = int(lines.size()) * 34 + 18;
  Rgb title_ink{0.1, 0.1, 0.12};
  if (layout == 2) {
    c.fill(0, y, PAGE_W, band_h, hsv(hue, 0.75, 0.6));
    title_ink = Rgb{1, 1, 1};
  }
  int ty = y + 36;
  for (const std::string &line : lines) {
    c.text(*f.bold, line, margin, ty, title_ink);
    ty += 34;
  }
  y += band_h + 8;

  const int bottom = PAGE_H - 48;
  if (layout == 0) {
    int h = 150 + int(rnd.below(60));
    panel(c, f, rnd, margin, y, PAGE_W - 2 * margin, h, hue, page);
    body(c, f, rnd, y + h + 8, bottom, -1, 0);
  } else {
    int column = int(rnd.below(2));
    int w = (PAGE_W - 2 * margin - 20) / 2;
    int h = 180 + int(rnd.below(160));
    panel(c, f, rnd, margin + column * (w + 20), y, w, h, hue + 0.3, page);
    body(c, f, rnd, y, bottom, column, y + h + 4);
  }

  // Folio.
  f.bold->set_pixel_size(13);
  std::string number = std::to_string(page);
  int nw = Canvas::measure(*f.bold, number);
  c.fill(margin, PAGE_H - 40, PAGE_W - 2 * margin, 1, grey);
  c.text(*f.bold, number, page % 2 ? PAGE_W - margin - nw : margin, PAGE_H - 22, grey);
  return Kvt::Tools::encode_jpeg(c.get_pixels(), PAGE_W, PAGE_H, 90);
}

// 256 colours interpolated between stops (index, colour), as a ".tex1d"
// item: RGB storage and the raw bytes. Rows of 768 bytes need no padding.
std::string palette(const std::string &comment, const std::vector<std::pair<int, Rgb>> &stops) {
  std::string raw;
  for (int i = 0; i < 256; ++i) {
    std::size_t k = 0;
    while (k + 2 < stops.size() && i > stops[k + 1].first)
      ++k;
    const auto &a = stops[k], &b = stops[k + 1];
    double t = double(i - a.first) / (b.first - a.first);
    t = std::min(1.0, std::max(0.0, t));
    const double va[3] = {a.second.r, a.second.g, a.second.b}, vb[3] = {b.second.r, b.second.g, b.second.b};
    for (int ch = 0; ch < 3; ++ch)
      raw += static_cast<char>(std::lround((va[ch] + (vb[ch] - va[ch]) * t) * 255.0));
  }
  std::string s = "// " + comment + "\n";
  s += "// Looked up by a coordinate from 0 to 1: no mipmaps, no wrapping.\n";
  s += "filter LINEAR;\nwrap CLAMP_TO_EDGE;\nstorage RGB 256;\nraw_data \"";
  static const char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char v = static_cast<unsigned char>(raw[i]);
    s += "\\x";
    s += hex[v >> 4];
    s += hex[v & 15];
  }
  s += "\";\n";
  return s;
}

// The twister's strip: one line of text, white on black, fitted to the
// width with empty ends, so the strip repeats without a seam.
std::vector<unsigned char> scroller_strip(Fonts &f, int w, int h) {
  const std::string text = "RUROZ 2 * TAVUNKI 2018.2 * TWIST AND SHOUT *";
  unsigned size = unsigned(h * 3 / 4);
  int tw = 0;
  for (;; --size) {
    f.bold->set_pixel_size(size);
    tw = Canvas::measure(*f.bold, text);
    if (tw <= w - h / 2 || size <= 8)
      break;
  }
  Canvas c(w, h, 1);
  // Baseline so that the capitals sit in the middle of the strip.
  int baseline = h / 2 + int(size * 0.729 / 2);
  c.text(*f.bold, text, (w - tw) / 2, baseline, Rgb{1, 1, 1});
  return c.get_pixels();
}

int run(int argc, char **argv) {
  std::string out_dir, font_dir = "/usr/share/fonts/truetype/dejavu";
  int pages = 88;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc)
        throw usage_error(arg + " needs an argument");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << HELP;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      out_dir = next();
    } else if (arg == "-f" || arg == "--font-dir") {
      font_dir = next();
    } else if (arg == "-n" || arg == "--pages") {
      std::string v = next();
      char *end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 1 || n > 1000)
        throw usage_error("bad page count '" + v + "'");
      pages = int(n);
    } else {
      throw usage_error("unknown argument " + arg);
    }
  }
  if (out_dir.empty())
    throw usage_error("no output directory (-o)");

  Fonts f;
  f.sans.reset(new FontFace(font_dir + "/DejaVuSans.ttf"));
  f.bold.reset(new FontFace(font_dir + "/DejaVuSans-Bold.ttf"));
  f.serif.reset(new FontFace(font_dir + "/DejaVuSerif.ttf"));
  // Every character the pages use, checked before anything is drawn.
  for (FontFace *face : {f.sans.get(), f.bold.get(), f.serif.get()})
    for (unsigned ch = 32; ch < 127; ++ch)
      face->require_char(ch);

  Kvt::Tools::StagedOutput out;
  const std::string dir = out_dir + "/";
  for (int p = 1; p <= pages; ++p)
    out.add(dir + "page_" + std::to_string(p) + ".jpg", make_page(f, p));
  out.add(dir + "hot_palette.tex1d", palette("Fire: black, deep red, orange, yellow, white.",
                                             {{0, {0, 0, 0}},
                                              {70, {0.5, 0.02, 0}},
                                              {140, {0.95, 0.35, 0.02}},
                                              {200, {1, 0.8, 0.15}},
                                              {255, {1, 1, 1}}}));
  out.add(dir + "cold_palette.tex1d", palette("Ice: black, navy, blue, cyan, white.",
                                              {{0, {0, 0, 0}},
                                               {70, {0.02, 0.05, 0.4}},
                                               {140, {0.05, 0.35, 0.85}},
                                               {200, {0.3, 0.85, 1}},
                                               {255, {1, 1, 1}}}));
  const int strip_w = 2048, strip_h = 128;
  out.add(dir + "scroller.png", Kvt::Tools::encode_png(scroller_strip(f, strip_w, strip_h), strip_w, strip_h, 1));
  out.add(dir + "scroller.tex2d",
          "// The twister's text strip: the text runs along s and repeats; t\n"
          "// spans the strip's height once.\n"
          "filter LINEAR;\nwrap_s REPEAT;\nwrap_t CLAMP_TO_EDGE;\nexternal_image \"scroller.png\";\n");
  out.commit();
  return 0;
}

} // namespace

int main(int argc, char **argv) { return Tool::main("pagegen", run, argc, argv); }
