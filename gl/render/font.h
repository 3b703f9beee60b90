#ifndef KVT_GL_RENDER_FONT_H
#define KVT_GL_RENDER_FONT_H

#include "core/refptr.h"
#include "datafile/objectloader.h"
#include "stringcodec/codec.h"

#include <map>
#include <string>
#include <utility>

namespace Kvt {
namespace GL {

struct Color;
class PrimitiveBuilder;
class Texture2D;

// A texture-atlas font: every glyph image in one texture, glyph rectangles
// and advances by code point, kerning by pair of code points, and the
// vertical metrics. Lengths are in font units (those of the ".font" file);
// text lies on a baseline at y = 0, growing to the right. Code point 0
// means "no previous character" and never has a glyph.
class Font {
public:
  struct Glyph {
    // ".font" glyph blocks: "texcoords", "size", "offset" and "advance". A
    // statement left out leaves its fields at zero.
    class Loader : public DataFile::ObjectLoader<Glyph> {
    public:
      explicit Loader(Glyph &glyph);

    private:
      void texcoords(float x1, float y1, float x2, float y2);
      void size(float w, float h);
      void offset(float x, float y);
    };

    unsigned code = 0;
    // Lower-left and upper-right corners in the texture, as given.
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float w = 0, h = 0;
    // The lower-left corner relative to the pen on the baseline.
    float off_x = 0, off_y = 0;
    float advance = 0;
  };

  // ".font" items: the metrics, "texture" (an inline block the font owns, or
  // the name of a collection texture it refers to), "glyph" code blocks
  // (a repeated code keeps the first) and "kerning" first second distance.
  class Loader : public DataFile::CollectionObjectLoader<Font> {
  public:
    explicit Loader(Font &font);
    Loader(Font &font, DataFile::Collection &collection);

  private:
    void init();
    void texture_inline();
    void texture_named(const std::string &name);
    void glyph(unsigned code);
    void kerning(unsigned first, unsigned second, float distance);
  };

  Font();
  ~Font();
  Font(const Font &) = delete;
  Font &operator=(const Font &) = delete;

  // Refers to the texture without owning it; the previous one is dropped
  // (and deleted when the font owned it).
  void set_texture(const Texture2D &texture);
  // std::logic_error "No texture" when none is set.
  const Texture2D &get_texture() const;
  bool has_texture() const { return texture.get() != nullptr; }

  float get_native_size() const { return native_size; }
  float get_ascent() const { return ascent; }
  // Below the baseline, as a positive distance.
  float get_descent() const { return descent; }
  float get_cap_height() const { return cap_height; }
  float get_x_height() const { return x_height; }

  // Kvt::key_error for the code when it already has a glyph.
  void add_glyph(const Glyph &glyph);
  // Null when the font has no glyph for the code.
  const Glyph *find_glyph(unsigned code) const;
  // Sets or replaces the distance added to first's advance when second
  // follows it.
  void set_kerning(unsigned first, unsigned second, float distance);

  // The text's width: every glyph's advance with the kerning of each pair;
  // characters without a glyph add nothing. Errors of the decoder propagate.
  float get_string_width(const std::string &text, StringCodec::Codec::Decoder &decoder) const;
  // 0 when code has no glyph; otherwise its advance plus the kerning of
  // (code, next) when next is not 0.
  float get_glyph_advance(unsigned code, unsigned next) const;
  // One TRIANGLE_STRIP quad per glyph (texture coordinates on unit 0, z = 0),
  // the first at the builder's origin, the rest one advance apart along x
  // in the builder's coordinates; characters without a glyph are skipped.
  // The builder's matrix is as the caller left it afterwards.
  void build_string(const std::string &text, StringCodec::Codec::Decoder &decoder,
                    PrimitiveBuilder &builder) const;
  // Draws the text at once through the fixed-function pipeline with the
  // font's texture on unit 0, tinted by the colour; unit 0 gets back what it
  // held. std::logic_error "No texture" without a texture.
  void draw_string(const std::string &text, StringCodec::Codec::Decoder &decoder, const Color &color) const;

private:
  RefPtr<const Texture2D> texture;
  float native_size = 1.0f;
  float ascent = 1.0f;
  float descent = 0.0f;
  float cap_height = 1.0f;
  float x_height = 0.5f;
  std::map<unsigned, Glyph> glyphs;
  std::map<std::pair<unsigned, unsigned>, float> kerning;

  float get_kerning(unsigned first, unsigned second) const;
};

} // namespace GL
} // namespace Kvt

#endif
