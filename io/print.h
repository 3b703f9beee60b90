#ifndef KVT_IO_PRINT_H
#define KVT_IO_PRINT_H

#include "core/formatter.h"
#include "io/base.h"

#include <string>

namespace Kvt {
namespace IO {

// Formats the arguments as Kvt::format does and writes the whole text to out
// in one call; returns what that write returns. Formatting errors are thrown
// before anything is written.
template <typename... Args>
unsigned print(Base &out, const std::string &fmt, const Args &...args) {
  std::string text = format(fmt, args...);
  return out.write(text.data(), unsigned(text.size()));
}

} // namespace IO
} // namespace Kvt

#endif
