#include "gl/objects/primitivetype.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

namespace Kvt {
namespace GL {

namespace {

const char *const names[] = {"POINTS",         "LINES",        "LINE_LOOP", "LINE_STRIP", "TRIANGLES",
                             "TRIANGLE_STRIP", "TRIANGLE_FAN", "QUADS",     "QUAD_STRIP"};
const unsigned name_count = sizeof(names) / sizeof(names[0]);

} // namespace

void require_primitive_type(PrimitiveType type) {
  if (type == QUADS || type == QUAD_STRIP) {
    static Require legacy(KVT_legacy_features);
  }
}

void operator<<(LexicalConverter &conv, PrimitiveType type) {
  if (type < name_count)
    conv.set_result(names[type]);
  else
    conv.set_result(format("PrimitiveType(%#x)", static_cast<unsigned>(type)));
}

void operator>>(const LexicalConverter &conv, PrimitiveType &type) {
  const std::string &text = conv.get();
  for (unsigned i = 0; i < name_count; ++i)
    if (text == names[i]) {
      type = static_cast<PrimitiveType>(i);
      return;
    }
  throw lexical_error(format("conversion of '%s' to PrimitiveType", text));
}

} // namespace GL
} // namespace Kvt
