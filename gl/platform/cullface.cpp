/*
 * Switches face culling and sets which winding counts as front, through Bindable's current-object
 * tracking. The two shared objects let get_reverse return the other winding without building an
 * object.
 */
#include "gl/platform/cullface.h"

#include "core/enumtext.h"

#include <GL/gl.h>

namespace Kvt {
namespace GL {

namespace {

const EnumName<FaceWinding> winding_names[] = {{"CLOCKWISE", CLOCKWISE}, {"COUNTERCLOCKWISE", COUNTERCLOCKWISE}};

} // namespace

void operator>>(const LexicalConverter &conv, FaceWinding &w) { read_enum(conv, w, winding_names, "FaceWinding"); }

// Counterclockwise, matching GL's own default front face.
CullFace::CullFace() : front_face(COUNTERCLOCKWISE) {}

CullFace::CullFace(FaceWinding front_face_) : front_face(front_face_) {}

void CullFace::bind() const {
  if (!set_current(this))
    return;
  glEnable(GL_CULL_FACE);
  glFrontFace(front_face);
}

void CullFace::unbind() {
  if (set_current(nullptr))
    glDisable(GL_CULL_FACE);
}

const CullFace &CullFace::get_reverse() const {
  // Returns a shared object for any receiver, shared or not. A COUNTERCLOCKWISE object gives
  // clockwise(), and the reverse.
  return front_face == CLOCKWISE ? counterclockwise() : clockwise();
}

const CullFace &CullFace::clockwise() {
  static CullFace c(CLOCKWISE);
  return c;
}

const CullFace &CullFace::counterclockwise() {
  static CullFace c(COUNTERCLOCKWISE);
  return c;
}

} // namespace GL
} // namespace Kvt
