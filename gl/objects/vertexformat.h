#ifndef KVT_GL_OBJECTS_VERTEXFORMAT_H
#define KVT_GL_OBJECTS_VERTEXFORMAT_H

namespace Kvt {

class LexicalConverter;

namespace GL {

// One component of a vertex as a one-byte code: bits 7-2 the semantic, bits
// 1-0 the number of 4-byte slots minus one. Semantics: 0 position, 2 normal,
// 3 colour, 4 tangent, 5 binormal, 8 + u texture coordinates of unit u (0-7),
// 16 + i generic attribute i (0-47). Fixed to int so that every code built
// from these, named or not, is a valid value.
enum VertexComponent : int {
  VERTEX2 = 1,
  VERTEX3 = 2,
  VERTEX4 = 3,
  NORMAL3 = 10,
  // Four normalised unsigned bytes in one slot, red in the lowest byte.
  COLOR4_UBYTE = 12,
  COLOR3_FLOAT = 14,
  COLOR4_FLOAT = 15,
  TANGENT3 = 18,
  BINORMAL3 = 22,
  // Unit 0; unit u adds 4u (make_indexed_component).
  TEXCOORD1 = 32,
  TEXCOORD2 = 33,
  TEXCOORD3 = 34,
  TEXCOORD4 = 35,
  // Generic attribute 0; attribute i adds 4i.
  ATTRIB1 = 64,
  ATTRIB2 = 65,
  ATTRIB3 = 66,
  ATTRIB4 = 67
};

inline unsigned get_component_semantic(VertexComponent c) { return (static_cast<unsigned>(c) >> 2) & 0x3F; }
// In 4-byte slots.
inline unsigned get_component_size(VertexComponent c) { return (static_cast<unsigned>(c) & 3) + 1; }
// The vertex attribute number that the component feeds: the semantic, or i
// for generic attribute i, so generic attributes below 16 share their number
// with the standard component of that semantic.
inline unsigned get_component_attribute(VertexComponent c) {
  unsigned s = get_component_semantic(c);
  return s < 16 ? s : s - 16;
}

// A texture-coordinate component of unit 0 moved to unit index (0-3), or a
// generic-attribute component of attribute 0 moved to attribute index
// (0-23). std::invalid_argument "make_indexed_component" for any other
// component, std::out_of_range "make_indexed_component" for a larger index.
VertexComponent make_indexed_component(VertexComponent comp, unsigned index);

// Text form: "VERTEX2".."VERTEX4", "NORMAL3", "COLOR4_UBYTE", "COLOR3_FLOAT",
// "COLOR4_FLOAT", "TANGENT3", "BINORMAL3", "TEXCOORDn" or "TEXCOORDn_u" for
// unit u, "ATTRIBn_i" for generic attribute i; anything else throws
// Kvt::lexical_error "conversion of '...' to VertexComponent".
void operator>>(const LexicalConverter &conv, VertexComponent &comp);
// Writes the text form; "VertexComponent(0x..)" for a code without one.
void operator<<(LexicalConverter &conv, VertexComponent comp);

// The layout of interleaved float vertices: up to 15 components in vertex
// order, each at the sum of the sizes of those before it. Built as comma
// chains: (NORMAL3, TEXCOORD2, 1, VERTEX3) is a normal, two texture
// coordinates of unit 1 and a position. A plain 16-byte value.
class VertexFormat {
public:
  static constexpr unsigned MAX_COMPONENTS = 15;

  VertexFormat() : count(0), components() {}
  VertexFormat(VertexComponent comp) : count(1), components() { components[0] = static_cast<unsigned char>(comp); }

  // A copy with comp appended; Kvt::GL::invalid_operation
  // "VertexFormat::operator," on a format that is full.
  VertexFormat operator,(VertexComponent comp) const;
  // A copy whose last component is moved to that texture unit or generic
  // attribute (make_indexed_component, whose exceptions pass through);
  // Kvt::GL::invalid_operation "VertexFormat::operator," on an empty format.
  VertexFormat operator,(unsigned index) const;

  bool empty() const { return count == 0; }
  unsigned size() const { return count; }
  VertexComponent operator[](unsigned i) const { return static_cast<VertexComponent>(components[i]); }
  const unsigned char *begin() const { return components; }
  const unsigned char *end() const { return components + count; }

  // Floats per vertex.
  unsigned stride() const;
  // In floats, the offset of the first component with comp's semantic when
  // it is at least as large as comp; -1 otherwise.
  int offset(VertexComponent comp) const;

  bool operator==(const VertexFormat &other) const;
  bool operator!=(const VertexFormat &other) const { return !(*this == other); }

private:
  unsigned char count;
  unsigned char components[MAX_COMPONENTS];
};

inline VertexFormat operator,(VertexComponent a, VertexComponent b) { return (VertexFormat(a), b); }
inline VertexFormat operator,(VertexComponent a, unsigned index) { return (VertexFormat(a), index); }

} // namespace GL
} // namespace Kvt

#endif
