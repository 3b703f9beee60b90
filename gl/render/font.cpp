/*
 * Implements the atlas font: glyphs and kerning pairs sit in maps keyed by code point. Measuring
 * and building a string both decode the text one code point at a time, carrying the previous code
 * so each pair's kerning applies. draw_string binds the font texture to unit 0, feeds build_string
 * into an immediate-mode builder and then restores unit 0. The Loader classes fill the font from a
 * ".font" file, either owning an inline texture or referring to one in a collection.
 */
#include "gl/render/font.h"

#include "core/except.h"
#include "datafile/collection.h"
#include "gl/objects/immediate.h"
#include "gl/objects/primitivebuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texunit.h"
#include "gl/platform/color.h"
#include "gl/platform/matrix.h"

#include <memory>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

const char NO_TEXTURE[] = "No texture";

// The next code point of the text, or -1 for an error the decoder was told
// to ignore.
inline StringCodec::UnicodeChar next_char(StringCodec::Codec::Decoder &decoder, const std::string &text,
                                          std::string::const_iterator &it) {
  return decoder.decode_char(text, it);
}

} // namespace

Font::Font() = default;

Font::~Font() = default;

void Font::set_texture(const Texture2D &t) {
  RefPtr<const Texture2D> ref(&t);
  // Disowning makes the pointer refer to the texture without deleting it when the font lets it go.
  ref.disown();
  texture = ref;
}

const Texture2D &Font::get_texture() const {
  if (!texture)
    throw std::logic_error(NO_TEXTURE);
  return *texture;
}

void Font::add_glyph(const Glyph &glyph) {
  // emplace keeps the existing entry and reports false for a code already present.
  if (!glyphs.emplace(glyph.code, glyph).second)
    throw key_error(glyph.code);
}

const Font::Glyph *Font::find_glyph(unsigned code) const {
  auto i = glyphs.find(code);
  return i == glyphs.end() ? nullptr : &i->second;
}

void Font::set_kerning(unsigned first, unsigned second, float distance) {
  kerning[std::make_pair(first, second)] = distance;
}

float Font::get_kerning(unsigned first, unsigned second) const {
  // Fonts without kerning pairs skip the lookup.
  if (kerning.empty())
    return 0.0f;
  auto i = kerning.find(std::make_pair(first, second));
  return i == kerning.end() ? 0.0f : i->second;
}

float Font::get_glyph_advance(unsigned code, unsigned next) const {
  const Glyph *g = find_glyph(code);
  if (!g)
    return 0.0f;
  float a = g->advance;
  if (next)
    a += get_kerning(code, next);
  return a;
}

float Font::get_string_width(const std::string &text, StringCodec::Codec::Decoder &decoder) const {
  float width = 0.0f;
  unsigned previous = 0;
  for (auto it = text.begin(); it != text.end();) {
    StringCodec::UnicodeChar c = next_char(decoder, text, it);
    if (c < 0)
      continue;
    // A character's advance is added once the next one is known, so pair kerning is included: "AV"
    // adds A's advance plus kerning (A, V), then V's advance after the loop. A character without a
    // glyph still becomes previous but adds 0.
    if (previous)
      width += get_glyph_advance(previous, c);
    previous = c;
  }
  if (previous)
    width += get_glyph_advance(previous, 0);
  return width;
}

void Font::build_string(const std::string &text, StringCodec::Codec::Decoder &decoder,
                        PrimitiveBuilder &builder) const {
  builder.matrix.push();
  // Whatever the decoder throws, the caller's matrix comes back.
  struct Pop {
    PrimitiveBuilder &b;
    ~Pop() { b.matrix.pop(); }
  } pop{builder};
  unsigned previous = 0;
  for (auto it = text.begin(); it != text.end();) {
    StringCodec::UnicodeChar c = next_char(decoder, text, it);
    if (c < 0)
      continue;
    // Unlike in get_string_width, a character without a glyph is skipped before it becomes
    // previous, so the next glyph is spaced from the last one drawn.
    const Glyph *g = find_glyph(c);
    if (!g)
      continue;
    if (previous)
      builder.matrix *= Matrix::translation(Matrix::Vector3(get_glyph_advance(previous, c), 0.0f, 0.0f));
    builder.begin(TRIANGLE_STRIP);
    // The strip runs top-left, bottom-left, top-right, bottom-right, with y2 as the glyph's top
    // edge in the texture and y1 its bottom.
    builder.texcoord(g->x1, g->y2);
    builder.vertex(g->off_x, g->off_y + g->h);
    builder.texcoord(g->x1, g->y1);
    builder.vertex(g->off_x, g->off_y);
    builder.texcoord(g->x2, g->y2);
    builder.vertex(g->off_x + g->w, g->off_y + g->h);
    builder.texcoord(g->x2, g->y1);
    builder.vertex(g->off_x + g->w, g->off_y);
    builder.end();
    previous = c;
  }
}

void Font::draw_string(const std::string &text, StringCodec::Codec::Decoder &decoder, const Color &color) const {
  if (!texture)
    throw std::logic_error(NO_TEXTURE);
  const TexUnit &unit = TexUnit::get_unit(0);
  const Texture *old = unit.get_texture();
  bool old_legacy = unit.is_legacy_bound();
  texture->bind_to(0, true);
  // Unit 0 gets back what it held also when the decoder throws.
  struct Restore {
    const Texture *font_texture;
    const Texture *old;
    bool old_legacy;
    ~Restore() {
      // When the font texture was already on unit 0, nothing is rebound.
      if (old == font_texture)
        return;
      if (old)
        old->bind_to(0, old_legacy);
      else
        Texture::unbind_from(0);
    }
  } restore{texture.get(), old, old_legacy};
  Immediate imm((TEXCOORD2, COLOR4_UBYTE, VERTEX2));
  // Set once before any vertex, so every glyph vertex takes this colour.
  imm.color(color.r, color.g, color.b, color.a);
  build_string(text, decoder, imm);
}

Font::Loader::Loader(Font &f) : DataFile::CollectionObjectLoader<Font>(f) { init(); }

Font::Loader::Loader(Font &f, DataFile::Collection &c) : DataFile::CollectionObjectLoader<Font>(f, c) { init(); }

void Font::Loader::init() {
  add("native_size", &Font::native_size);
  add("ascent", &Font::ascent);
  add("descent", &Font::descent);
  add("cap_height", &Font::cap_height);
  add("x_height", &Font::x_height);
  // The two "texture" statements differ by argument: none means an inline block, a string means a
  // collection name.
  add("texture", &Loader::texture_inline);
  add("texture", &Loader::texture_named);
  add("glyph", &Loader::glyph);
  add("kerning", &Loader::kerning);
}

void Font::Loader::texture_inline() {
  RefPtr<Texture2D> t(new Texture2D);
  Texture2D::Loader ldr(*t);
  load_sub(ldr);
  obj.texture = t;
}

void Font::Loader::texture_named(const std::string &name) {
  obj.set_texture(get_collection().get<Texture2D>(name));
}

void Font::Loader::glyph(unsigned code) {
  Glyph g;
  g.code = code;
  Glyph::Loader ldr(g);
  load_sub(ldr);
  // The first definition of a code stands.
  obj.glyphs.emplace(code, g);
}

void Font::Loader::kerning(unsigned first, unsigned second, float distance) {
  obj.set_kerning(first, second, distance);
}

Font::Glyph::Loader::Loader(Glyph &g) : DataFile::ObjectLoader<Glyph>(g) {
  add("texcoords", &Loader::texcoords);
  add("size", &Loader::size);
  add("offset", &Loader::offset);
  add("advance", &Glyph::advance);
}

void Font::Glyph::Loader::texcoords(float x1, float y1, float x2, float y2) {
  obj.x1 = x1;
  obj.y1 = y1;
  obj.x2 = x2;
  obj.y2 = y2;
}

void Font::Glyph::Loader::size(float w, float h) {
  obj.w = w;
  obj.h = h;
}

void Font::Glyph::Loader::offset(float x, float y) {
  obj.off_x = x;
  obj.off_y = y;
}

} // namespace GL
} // namespace Kvt
