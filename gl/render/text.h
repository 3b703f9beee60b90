#ifndef KVT_GL_RENDER_TEXT_H
#define KVT_GL_RENDER_TEXT_H

#include "gl/render/renderable.h"
#include "stringcodec/codec.h"

#include <memory>
#include <string>

namespace Kvt {
namespace GL {

class Font;
class Mesh;
class Object;
class Technique;

// A renderable line of text in one font: a mesh of glyph quads drawn with a
// private copy of a technique whose "diffuse_map" slots get the font's
// texture. It has no placement of its own and draws under the renderer's
// matrix, in font units, aligned on the origin as set.
class Text : public Renderable {
public:
  enum HorizontalAlign { LEFT = 0, CENTER = 1, RIGHT = 2 };
  enum VerticalAlign { DESCENT = 0, BASELINE = 1, MIDLINE = 2, ASCENT = 3 };

  // The font must outlive the text.
  explicit Text(const Font &font, const Technique *technique = nullptr);
  ~Text() override;
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;

  // Null leaves the text without a technique. Otherwise a copy of it,
  // which later changes of the original don't reach; std::logic_error "No
  // texture" when the font has none.
  void set_technique(const Technique *technique);
  // Moves what is built already, without rebuilding. std::invalid_argument
  // "Text::set_alignment" for a value outside the enumerations.
  void set_alignment(HorizontalAlign horizontal, VerticalAlign vertical);
  // horizontal: the fraction of the width left of the origin; vertical: the
  // height above the baseline (font units) that lies on the origin.
  void set_alignment(float horizontal, float vertical);
  // Rebuilds the mesh. A decoder error leaves it cleared or partly built.
  void set_text(const std::string &text, StringCodec::Codec::Decoder &decoder);
  void clear();

  float get_width() const { return width; }
  const Mesh &get_mesh() const { return *mesh; }
  const Object &get_object() const { return *object; }

  // std::logic_error "no technique" without one; nothing for a pass the
  // technique lacks.
  void render(Renderer &renderer, Tag tag) const override;

private:
  const Font &font;
  std::unique_ptr<Mesh> mesh;
  std::unique_ptr<Object> object;
  std::unique_ptr<Technique> technique;
  float horizontal_align = 0.0f;
  float vertical_offset = 0.0f;
  float width = 0.0f;

  void realign(float horizontal, float offset);
};

} // namespace GL
} // namespace Kvt

#endif
