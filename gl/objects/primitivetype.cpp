/*
 * Names the primitive types for text conversion and checks that the GL can draw the quad types.
 */
#include "gl/objects/primitivetype.h"

#include "core/enumtext.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

namespace Kvt {
namespace GL {

namespace {

// Reading and writing share this table, so both use exactly these names.
const EnumName<PrimitiveType> primitive_names[] = {
    {"POINTS", POINTS},         {"LINES", LINES},         {"LINE_LOOP", LINE_LOOP},
    {"LINE_STRIP", LINE_STRIP}, {"TRIANGLES", TRIANGLES}, {"TRIANGLE_STRIP", TRIANGLE_STRIP},
    {"TRIANGLE_FAN", TRIANGLE_FAN}, {"QUADS", QUADS},     {"QUAD_STRIP", QUAD_STRIP}};

} // namespace

void require_primitive_type(PrimitiveType type) {
  if (type == QUADS || type == QUAD_STRIP) {
    // Being static, the check runs once, at the first quad type asked for; other types need
    // nothing.
    static Require legacy(KVT_legacy_features);
  }
}

void operator<<(LexicalConverter &conv, PrimitiveType type) {
  write_enum(conv, type, primitive_names, "PrimitiveType");
}

void operator>>(const LexicalConverter &conv, PrimitiveType &type) {
  read_enum(conv, type, primitive_names, "PrimitiveType");
}

} // namespace GL
} // namespace Kvt
