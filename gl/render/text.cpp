/*
 * Builds a glyph mesh for a string through the font and draws it through an Object that holds the
 * mesh and a private copy of the technique. Alignment is kept as a horizontal fraction and a
 * vertical offset. set_text builds with them; realign moves the vertices already built by the
 * difference instead of rebuilding.
 */
#include "gl/render/text.h"

#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/matrix.h"
#include "gl/render/font.h"
#include "gl/render/object.h"
#include "gl/render/technique.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

Text::Text(const Font &f, const Technique *t)
    : font(f), mesh(new Mesh((TEXCOORD2, VERTEX2))), object(new Object) {
  object->set_mesh(mesh.get());
  if (t)
    set_technique(t);
}

Text::~Text() {
  // The object refers to the technique and the mesh; it goes first.
  object.reset();
  technique.reset();
  mesh.reset();
}

void Text::set_technique(const Technique *t) {
  if (!t) {
    object->set_technique(nullptr);
    technique.reset();
    return;
  }
  // The object is pointed at the new copy before the move releases the old one, so it never refers
  // to a deleted technique.
  std::unique_ptr<Technique> copy(new Technique(*t));
  copy->replace_texture("diffuse_map", font.get_texture());
  object->set_technique(copy.get());
  technique = std::move(copy);
}

// For example, CENTER with BASELINE gives realign(0.5, 0), and ASCENT gives minus the ascent,
// which puts the top of the text on the origin.
void Text::set_alignment(HorizontalAlign h, VerticalAlign v) {
  float fraction;
  switch (h) {
  case LEFT:
    fraction = 0.0f;
    break;
  case CENTER:
    fraction = 0.5f;
    break;
  case RIGHT:
    fraction = 1.0f;
    break;
  default:
    throw std::invalid_argument("Text::set_alignment");
  }
  float offset;
  switch (v) {
  case DESCENT:
    offset = font.get_descent();
    break;
  case BASELINE:
    offset = 0.0f;
    break;
  case MIDLINE:
    offset = -0.5f * font.get_cap_height();
    break;
  case ASCENT:
    offset = -font.get_ascent();
    break;
  default:
    throw std::invalid_argument("Text::set_alignment");
  }
  realign(fraction, offset);
}

void Text::set_alignment(float horizontal, float vertical) { realign(horizontal, -vertical); }

void Text::realign(float horizontal, float offset) {
  if (horizontal == horizontal_align && offset == vertical_offset)
    return;
  // Worked example: width 10, going from LEFT (0) to RIGHT (1), gives dx = (0 - 1) * 10 = -10, so
  // every vertex moves one full width to the left.
  float dx = (horizontal_align - horizontal) * width;
  float dy = offset - vertical_offset;
  horizontal_align = horizontal;
  vertical_offset = offset;
  unsigned n = mesh->get_n_vertices();
  // With no vertices, only the stored values change, and set_text uses them at the next build.
  if (!n || (dx == 0.0f && dy == 0.0f))
    return;
  unsigned pos = mesh->get_vertices().get_arrays()[0].offset;
  for (unsigned i = 0; i < n; ++i) {
    float *v = mesh->modify_vertex(i) + pos;
    v[0] += dx;
    v[1] += dy;
  }
}

void Text::set_text(const std::string &text, StringCodec::Codec::Decoder &decoder) {
  mesh->clear();
  // Zeroed first so that, if get_string_width throws, the width matches the cleared mesh.
  width = 0.0f;
  width = font.get_string_width(text, decoder);
  MeshBuilder builder(*mesh);
  // For example, a width of 8 with CENTER starts the string at x = -4, plus the vertical offset.
  builder.matrix *= Matrix::translation(Matrix::Vector3(-horizontal_align * width, vertical_offset, 0.0f));
  font.build_string(text, decoder, builder);
}

void Text::clear() {
  mesh->clear();
  width = 0.0f;
}

void Text::render(Renderer &renderer, Tag tag) const { object->render(renderer, tag); }

} // namespace GL
} // namespace Kvt
