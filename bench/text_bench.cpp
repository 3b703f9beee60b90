// Text::set_text of a line of 100 glyphs against a hand-written loop that
// writes the same quads into a mesh through a mesh builder, their places
// worked out beforehand.

#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/render/font.h"
#include "gl/render/text.h"
#include "stringcodec/utf8.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "glbench.h"

namespace {

using namespace Kvt::GL;

// Each iteration lays out this many glyphs, so the items-processed rate of both rows is glyphs per
// second.
constexpr unsigned glyph_count = 100;

// One glyph's rectangle in layout units (x0, y0 to x1, y1) and its corner texture coordinates in
// the atlas.
struct Quad {
  float x0, y0, x1, y1;
  float s0, t0, s1, t1;
};

struct Setup : KvtBench::GLWindow {
  Font font;
  std::string line;
  std::vector<Quad> quads;

  static Setup *get() {
    // Built once for both rows; stays null when open_gl yields no window, and each row then
    // returns at once.
    static std::unique_ptr<Setup> setup = [] {
      auto s = KvtBench::open_gl<Setup>(64, 64, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      // Printable ASCII in a 16 x 6 grid, with kerning on a few pairs as a
      // real font has.
      for (unsigned c = 32; c < 127; ++c) {
        Font::Glyph g;
        g.code = c;
        unsigned i = c - 32;
        // Glyph i sits at column i % 16, row i / 16 of the atlas; for 'A', i = 33 gives column 1,
        // row 2, so x1 = 1/16 and y1 = 2/6.
        g.x1 = (i % 16) / 16.0f;
        g.y1 = (i / 16) / 6.0f;
        g.x2 = g.x1 + 1 / 16.0f;
        g.y2 = g.y1 + 1 / 6.0f;
        g.w = 0.5f + 0.001f * i;
        g.h = 0.7f;
        g.off_x = 0.05f;
        g.off_y = -0.1f;
        g.advance = 0.6f + 0.002f * i;
        s->font.add_glyph(g);
      }
      for (unsigned a = 'A'; a <= 'Z'; ++a)
        s->font.set_kerning(a, 'V', -0.05f);
      // 33 + (i * 7) % 94 stays within 33..126, so every character of the line has a glyph and the
      // dereference below finds one.
      for (unsigned i = 0; i < glyph_count; ++i)
        s->line += char(33 + (i * 7) % 94);
      // The places the baseline loop writes: the font's own layout, worked
      // out once.
      float x = 0;
      for (std::size_t i = 0; i < s->line.size(); ++i) {
        unsigned c = static_cast<unsigned char>(s->line[i]);
        const Font::Glyph &g = *s->font.find_glyph(c);
        s->quads.push_back({x + g.off_x, g.off_y, x + g.off_x + g.w, g.off_y + g.h, g.x1, g.y1, g.x2, g.y2});
        // The last glyph pairs with 0, so it gets no kerning.
        unsigned next = i + 1 < s->line.size() ? static_cast<unsigned char>(s->line[i + 1]) : 0;
        x += s->font.get_glyph_advance(c, next);
      }
      return s;
    }();
    return setup.get();
  }
};

void BM_TextSetText_Kvt(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  Text text(setup->font);
  text.set_alignment(Text::CENTER, Text::MIDLINE);
  Kvt::StringCodec::Utf8::Decoder decoder;
  for (auto _ : state) {
    text.set_text(setup->line, decoder);
    benchmark::DoNotOptimize(text.get_mesh().get_vertices().get_data());
  }
  // Both rows count glyph_count items per iteration, making their rates comparable.
  state.SetItemsProcessed(state.iterations() * glyph_count);
  state.counters["min_ratio"] = 0.5;
}
BENCHMARK(BM_TextSetText_Kvt)->Unit(benchmark::kMicrosecond);

void BM_TextSetText_Base(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  Mesh mesh((TEXCOORD2, VERTEX2));
  for (auto _ : state) {
    // Cleared each round so the mesh holds just one line's quads.
    mesh.clear();
    MeshBuilder b(mesh);
    for (const Quad &q : setup->quads) {
      // One four-vertex strip per glyph, left edge then right edge, each texture corner matched to
      // the same corner of the quad.
      b.begin(TRIANGLE_STRIP);
      b.texcoord(q.s0, q.t1);
      b.vertex(q.x0, q.y1);
      b.texcoord(q.s0, q.t0);
      b.vertex(q.x0, q.y0);
      b.texcoord(q.s1, q.t1);
      b.vertex(q.x1, q.y1);
      b.texcoord(q.s1, q.t0);
      b.vertex(q.x1, q.y0);
      b.end();
    }
    benchmark::DoNotOptimize(mesh.get_vertices().get_data());
  }
  state.SetItemsProcessed(state.iterations() * glyph_count);
}
BENCHMARK(BM_TextSetText_Base)->Unit(benchmark::kMicrosecond);

} // namespace
