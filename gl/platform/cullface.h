#ifndef KVT_GL_PLATFORM_CULLFACE_H
#define KVT_GL_PLATFORM_CULLFACE_H

#include "gl/platform/bindable.h"

namespace Kvt {

class LexicalConverter;

namespace GL {

enum FaceWinding { CLOCKWISE = 0x900, COUNTERCLOCKWISE = 0x901 };

// "CLOCKWISE" or "COUNTERCLOCKWISE"; else Kvt::lexical_error "conversion of
// '<text>' to FaceWinding".
void operator>>(const LexicalConverter &conv, FaceWinding &w);

// Face culling: GL_CULL_FACE on with the winding of front faces; GL's own
// choice, the back face, is culled.
class CullFace : public Bindable<CullFace> {
public:
  CullFace();
  explicit CullFace(FaceWinding front_face);

  void bind() const;
  static void unbind();

  // The shared object of the other winding, for drawing back faces.
  const CullFace &get_reverse() const;
  FaceWinding get_front_face() const { return front_face; }

  static const CullFace &clockwise();
  static const CullFace &counterclockwise();

private:
  FaceWinding front_face;
};

} // namespace GL
} // namespace Kvt

#endif
