/*
 * Builds the messages carried by the stream exceptions. invalid_access names the access mode, and
 * bad_seek shows the caller's offset together with its origin.
 */
#include "io/except.h"

#include "core/formatter.h"
#include "core/lexicalconverter.h"

namespace Kvt {
namespace IO {

namespace {

const char *access_name(Mode mode) {
  // Only the exact values match. A mode with any other bits set, or with neither direction, gives
  // "generic".
  switch (unsigned(mode)) {
  case READ:
    return "read";
  case WRITE:
    return "write";
  case READ_WRITE:
    return "read-write";
  default:
    return "generic";
  }
}

std::string seek_text(SeekOffset offset, SeekType type) {
  long long value = offset;
  switch (type) {
  case FROM_START:
    return lexical_cast<std::string>(value);
  case FROM_CURRENT:
    return format("CUR%+d", value);
  case FROM_END:
    return format("END%+d", value);
  // Any SeekType outside the three origins is shown by its number.
  default:
    return format("SeekType(%d)", int(type));
  }
}

} // namespace

invalid_access::invalid_access(Mode mode) : std::logic_error(access_name(mode)) {}

bad_seek::bad_seek(SeekOffset offset, SeekType type) : std::runtime_error(seek_text(offset, type)) {}

} // namespace IO
} // namespace Kvt
