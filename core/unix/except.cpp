#include "core/except.h"

#include <cerrno>
#include <cstring>

namespace Kvt {

std::string system_error::get_message(int code) {
  if (code == -1)
    code = errno;
  if (const char *text = strerrordesc_np(code))
    return text;
  // No text for this code: its signed hexadecimal value instead.
  unsigned magnitude = code < 0 ? 0u - static_cast<unsigned>(code) : static_cast<unsigned>(code);
  char digits[16];
  char *p = digits + sizeof(digits);
  do {
    *--p = "0123456789abcdef"[magnitude & 15];
    magnitude >>= 4;
  } while (magnitude);
  if (code < 0)
    *--p = '-';
  return std::string(p, digits + sizeof(digits) - p);
}

} // namespace Kvt
