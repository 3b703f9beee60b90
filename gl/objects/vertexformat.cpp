/*
 * Converts vertex components between their byte codes and text names, moves texture and attribute
 * components to another unit or index, and builds and measures vertex formats. Parsing tries the
 * fixed names first, then the TEXCOORD and ATTRIB forms, whose digits go straight into the code;
 * printing reads the name back from the semantic and size bits. Each comma returns a new format,
 * so a chain never changes a format already held.
 */
#include "gl/objects/vertexformat.h"

#include "core/enumtext.h"
#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "gl/platform/except.h"

#include <stdexcept>
#include <string>

namespace Kvt {
namespace GL {

namespace {

// Generic attributes 0-47 use semantics 16-63, all that the code's six
// semantic bits hold.
const unsigned MAX_GENERIC_ATTRIBUTE = 47;

[[noreturn]] void conversion_failed(const std::string &text) { throw_enum_conversion_error(text, "VertexComponent"); }

bool is_digit_in(char c, char low, char high) { return c >= low && c <= high; }

} // namespace

VertexComponent make_indexed_component(VertexComponent comp, unsigned index) {
  if (comp >= TEXCOORD1 && comp <= TEXCOORD4) {
    if (index > 3)
      throw std::out_of_range("make_indexed_component");
  } else if (comp >= ATTRIB1 && comp <= ATTRIB4) {
    if (index > 23)
      throw std::out_of_range("make_indexed_component");
  } else
    throw std::invalid_argument("make_indexed_component");
  // Each step of index moves one semantic up: TEXCOORD2 (33) with index 3 gives 45, semantic 11,
  // unit 3.
  return static_cast<VertexComponent>(comp + 4 * index);
}

void operator>>(const LexicalConverter &conv, VertexComponent &comp) {
  const std::string &s = conv.get();
  const std::size_t n = s.size();
  int code = -1;
  // VERTEXn maps to n - 1, so VERTEX3 gives 2.
  if (n == 7 && s.compare(0, 6, "VERTEX") == 0 && is_digit_in(s[6], '2', '4'))
    code = s[6] - '1';
  else if (s == "NORMAL3")
    code = NORMAL3;
  else if (n == 12 && s.compare(0, 5, "COLOR") == 0 && (s[5] == '3' || s[5] == '4') && s.compare(6, 6, "_FLOAT") == 0)
    code = s[5] == '3' ? COLOR3_FLOAT : COLOR4_FLOAT;
  else if (s == "COLOR4_UBYTE")
    code = COLOR4_UBYTE;
  else if (s == "TANGENT3")
    code = TANGENT3;
  else if (s == "BINORMAL3")
    code = BINORMAL3;
  else if (n > 8 && s.compare(0, 8, "TEXCOORD") == 0 && is_digit_in(s[8], '1', '4')) {
    // TEXCOORD2_5 gives 31 + 2 + 20 = 53, semantic 13, unit 5, size 2; with no suffix the unit is
    // 0.
    int size = s[8] - '0';
    if (n == 9)
      code = 31 + size;
    else if (n == 11 && s[9] == '_' && is_digit_in(s[10], '0', '7'))
      code = 31 + size + 4 * (s[10] - '0');
    else
      conversion_failed(s);
  } else if (n > 8 && s.compare(0, 6, "ATTRIB") == 0 && is_digit_in(s[6], '1', '4') && s[7] == '_') {
    unsigned index = 0;
    try {
      // A suffix the converter rejects is reported as the whole name failing to convert.
      LexicalConverter(s.substr(8)) >> index;
    } catch (const lexical_error &) {
      conversion_failed(s);
    }
    // A larger index would not fit the code byte and would wrap round to
    // some other component.
    if (index > MAX_GENERIC_ATTRIBUTE)
      conversion_failed(s);
    // ATTRIB3_47 gives 63 + 3 + 188 = 254, semantic 63, size 3.
    code = 63 + (s[6] - '0') + 4 * static_cast<int>(index);
  }
  if (code < 0)
    conversion_failed(s);
  comp = static_cast<VertexComponent>(code);
}

void operator<<(LexicalConverter &conv, VertexComponent comp) {
  const unsigned code = static_cast<unsigned>(comp);
  const unsigned semantic = get_component_semantic(comp);
  const unsigned size = get_component_size(comp);
  std::string text;
  // A code past one byte gets no name, since its masked semantic bits would match a named
  // component.
  if (code <= 255) {
    if (semantic == 0 && size >= 2)
      text = format("VERTEX%u", size);
    else if (comp == NORMAL3)
      text = "NORMAL3";
    else if (comp == COLOR4_UBYTE)
      text = "COLOR4_UBYTE";
    else if (comp == COLOR3_FLOAT || comp == COLOR4_FLOAT)
      text = format("COLOR%u_FLOAT", size);
    else if (comp == TANGENT3)
      text = "TANGENT3";
    else if (comp == BINORMAL3)
      text = "BINORMAL3";
    else if (semantic >= 8 && semantic < 16)
      text = semantic == 8 ? format("TEXCOORD%u", size) : format("TEXCOORD%u_%u", size, semantic - 8);
    else if (semantic >= 16)
      text = format("ATTRIB%u_%u", size, semantic - 16);
  }
  if (text.empty())
    text = format("VertexComponent(%#x)", code);
  conv.set_result(text);
}

VertexFormat VertexFormat::operator,(VertexComponent comp) const {
  if (count >= MAX_COMPONENTS)
    throw invalid_operation("VertexFormat::operator,");
  VertexFormat r(*this);
  r.components[r.count++] = static_cast<unsigned char>(comp);
  return r;
}

VertexFormat VertexFormat::operator,(unsigned index) const {
  if (!count)
    throw invalid_operation("VertexFormat::operator,");
  // The last component is replaced, not appended: (TEXCOORD2, 1) stays one component, code 37.
  VertexComponent last = make_indexed_component((*this)[count - 1], index);
  VertexFormat r(*this);
  r.components[count - 1] = static_cast<unsigned char>(last);
  return r;
}

// Sizes are in 4-byte slots, so (NORMAL3, TEXCOORD2, VERTEX3) gives 3 + 2 + 3 = 8.
unsigned VertexFormat::stride() const {
  unsigned s = 0;
  for (unsigned i = 0; i < count; ++i)
    s += get_component_size((*this)[i]);
  return s;
}

int VertexFormat::offset(VertexComponent comp) const {
  const unsigned semantic = get_component_semantic(comp);
  int o = 0;
  for (unsigned i = 0; i < count; ++i) {
    VertexComponent c = (*this)[i];
    // Only the first component of that semantic counts: in (VERTEX2, NORMAL3), VERTEX3 gives -1
    // and NORMAL3 gives 2.
    if (get_component_semantic(c) == semantic)
      return get_component_size(c) >= get_component_size(comp) ? o : -1;
    o += static_cast<int>(get_component_size(c));
  }
  return -1;
}

// Entries past count are not compared.
bool VertexFormat::operator==(const VertexFormat &other) const {
  if (count != other.count)
    return false;
  for (unsigned i = 0; i < count; ++i)
    if (components[i] != other.components[i])
      return false;
  return true;
}

} // namespace GL
} // namespace Kvt
