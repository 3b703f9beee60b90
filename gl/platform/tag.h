#ifndef KVT_GL_PLATFORM_TAG_H
#define KVT_GL_PLATFORM_TAG_H

#include <cstdint>
#include <string>

namespace Kvt {
namespace GL {

// The identifier of a render pass or renderable: the 32-bit FNV-1a hash of its
// name, 0 for the empty name. Names that hash alike give equal tags; nothing
// detects it. A tag has no text form.
struct Tag {
  std::uint32_t id = 0;

  Tag() = default;
  // A null pointer is the empty name.
  Tag(const char *name);
  Tag(const std::string &name);

  bool operator==(const Tag &other) const { return id == other.id; }
  bool operator!=(const Tag &other) const { return id != other.id; }
  bool operator<(const Tag &other) const { return id < other.id; }
};

} // namespace GL
} // namespace Kvt

#endif
