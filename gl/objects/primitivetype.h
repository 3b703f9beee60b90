#ifndef KVT_GL_OBJECTS_PRIMITIVETYPE_H
#define KVT_GL_OBJECTS_PRIMITIVETYPE_H

namespace Kvt {

class LexicalConverter;

namespace GL {

// The primitive types with GL's values, handed to GL unchanged.
enum PrimitiveType : unsigned {
  POINTS = 0,
  LINES = 1,
  LINE_LOOP = 2,
  LINE_STRIP = 3,
  TRIANGLES = 4,
  TRIANGLE_STRIP = 5,
  TRIANGLE_FAN = 6,
  QUADS = 7,
  QUAD_STRIP = 8
};

// Quads and quad strips exist only in the fixed-function pipeline:
// Kvt::GL::unsupported_extension when GL_KVT_legacy_features is missing.
void require_primitive_type(PrimitiveType type);

// Text form: the GL name without "GL_", or "PrimitiveType(0x..)" for a value
// without one. Input takes only the names, exactly; anything else throws
// Kvt::lexical_error "conversion of '...' to PrimitiveType".
void operator<<(LexicalConverter &conv, PrimitiveType type);
void operator>>(const LexicalConverter &conv, PrimitiveType &type);

} // namespace GL
} // namespace Kvt

#endif
