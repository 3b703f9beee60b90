#include "core/except.h"

#include "core/demangle.h"
#include "core/formatter.h"
#include "core/strutils.h"

#include <climits>

namespace Kvt {

std::string key_error::make_what(const std::type_info &key_type, const std::string &key_text) {
  if (key_type == typeid(std::string))
    return format("\"%s\"", c_escape(key_text, true));
  return format("%s(%s)", Debug::demangle(key_type.name()), key_text);
}

type_mismatch::type_mismatch(const std::type_info &expected, const std::type_info &actual)
    : std::runtime_error(format("expected: %s\nactual: %s", Debug::demangle(expected.name()),
                                Debug::demangle(actual.name()))) {}

// The system's text is fetched before anything else runs, so nothing can
// overwrite the thread's last error first.
system_error::system_error(const std::string &what, int code)
    : std::runtime_error(get_message(code).insert(0, what + ": ")), code_(code) {}

system_error::system_error(const std::string &what, const std::string &detail)
    : std::runtime_error(what + ": " + detail), code_(INT_MIN) {}

} // namespace Kvt
