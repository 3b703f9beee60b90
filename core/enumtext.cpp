/*
 * Builds the error and fallback texts shared by the enumeration reader and writer templates.
 */
#include "core/enumtext.h"

#include "core/except.h"
#include "core/formatter.h"

namespace Kvt {

void throw_enum_conversion_error(const std::string &text, const char *type_name) {
  throw lexical_error(format("conversion of '%s' to %s", text, type_name));
}

// With %#x, the value 10 gives "<type_name>(0xa)".
std::string unnamed_enum_text(const char *type_name, unsigned value) { return format("%s(%#x)", type_name, value); }

} // namespace Kvt
