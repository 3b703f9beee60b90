#ifndef KVT_GL_PLATFORM_BLEND_H
#define KVT_GL_PLATFORM_BLEND_H

#include "gl/platform/bindable.h"

namespace Kvt {

class LexicalConverter;

namespace GL {

enum BlendEquation {
  FUNC_ADD = 0x8006,
  MIN = 0x8007,
  MAX = 0x8008,
  FUNC_SUBTRACT = 0x800A,
  FUNC_REVERSE_SUBTRACT = 0x800B
};

enum BlendFactor {
  ZERO = 0,
  ONE = 1,
  SRC_COLOR = 0x300,
  ONE_MINUS_SRC_COLOR = 0x301,
  SRC_ALPHA = 0x302,
  ONE_MINUS_SRC_ALPHA = 0x303,
  DST_ALPHA = 0x304,
  ONE_MINUS_DST_ALPHA = 0x305,
  DST_COLOR = 0x306,
  ONE_MINUS_DST_COLOR = 0x307,
  CONSTANT_COLOR = 0x8001,
  ONE_MINUS_CONSTANT_COLOR = 0x8002,
  CONSTANT_ALPHA = 0x8003,
  ONE_MINUS_CONSTANT_ALPHA = 0x8004
};

// The name, or "BlendFactor(0x...)" for a value without one.
void operator<<(LexicalConverter &conv, BlendFactor f);
// Exactly the fourteen names; else Kvt::lexical_error "conversion of '<text>'
// to BlendFactor".
void operator>>(const LexicalConverter &conv, BlendFactor &f);

// Blending: GL_BLEND on with an equation and two factors. Binding the blend
// that is in effect sends nothing.
class Blend : public Bindable<Blend> {
public:
  Blend();
  Blend(BlendFactor src, BlendFactor dst);
  // MIN and MAX require GL_EXT_blend_minmax, the subtractions
  // GL_EXT_blend_subtract.
  Blend(BlendEquation equation, BlendFactor src, BlendFactor dst);

  void bind() const;
  static void unbind();

  static const Blend &alpha();
  static const Blend &additive();
  static const Blend &additive_alpha();

  BlendEquation get_equation() const { return equation; }
  BlendFactor get_src() const { return src; }
  BlendFactor get_dst() const { return dst; }

private:
  BlendEquation equation;
  BlendFactor src;
  BlendFactor dst;
};

} // namespace GL
} // namespace Kvt

#endif
