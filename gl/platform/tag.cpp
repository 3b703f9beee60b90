#include "gl/platform/tag.h"

#include "core/hash.h"

#include <cstring>

namespace Kvt {
namespace GL {

// The empty name is tested before hashing: it is the default pass, 0, and not
// the hash's offset basis.
Tag::Tag(const char *name) : id(name && *name ? hash32(name, std::strlen(name)) : 0) {}

Tag::Tag(const std::string &name) : id(name.empty() ? 0 : hash32(name.data(), name.size())) {}

} // namespace GL
} // namespace Kvt
