#include "gl/platform/predicate.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

namespace Kvt {
namespace GL {

namespace {

const struct {
  const char *name;
  Predicate value;
} names[] = {{"NEVER", NEVER},   {"ALWAYS", ALWAYS},   {"LESS", LESS},     {"LEQUAL", LEQUAL},
             {"EQUAL", EQUAL},   {"GREATER", GREATER}, {"GEQUAL", GEQUAL}, {"NOTEQUAL", NOTEQUAL}};

} // namespace

void operator<<(LexicalConverter &conv, Predicate p) {
  for (const auto &n : names)
    if (n.value == p) {
      conv.set_result(n.name);
      return;
    }
  conv.set_result(format("Predicate(%#x)", static_cast<unsigned>(p)));
}

void operator>>(const LexicalConverter &conv, Predicate &p) {
  const std::string &text = conv.get();
  for (const auto &n : names)
    if (text == n.name) {
      p = n.value;
      return;
    }
  throw lexical_error(format("conversion of '%s' to Predicate", text));
}

} // namespace GL
} // namespace Kvt
