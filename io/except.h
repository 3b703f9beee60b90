#ifndef KVT_IO_EXCEPT_H
#define KVT_IO_EXCEPT_H

#include "io/base.h"

#include <stdexcept>
#include <string>

namespace Kvt {
namespace IO {

// A transfer in a direction the stream was not opened for. The message names
// the mode: "read", "write", "read-write" or "generic".
class invalid_access : public std::logic_error {
public:
  explicit invalid_access(Mode mode);
};

// A seek target outside the stream. The message shows the caller's offset
// relative to its origin ("11", "CUR-3", "END+16").
class bad_seek : public std::runtime_error {
public:
  bad_seek(SeekOffset offset, SeekType type);
};

// The named file does not exist.
class file_not_found : public std::runtime_error {
public:
  explicit file_not_found(const std::string &name) : std::runtime_error(name) {}
};

// The named file exists, and it was asked not to.
class file_already_exists : public std::runtime_error {
public:
  explicit file_already_exists(const std::string &name) : std::runtime_error(name) {}
};

} // namespace IO
} // namespace Kvt

#endif
