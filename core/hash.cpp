#include "core/hash.h"

#include <cstdint>
#include <stdexcept>

namespace Kvt {

unsigned hash32(const void *data, unsigned size, unsigned bits) {
  if (bits == 0 || bits > 32)
    throw std::invalid_argument("hash32");
  const unsigned char *p = static_cast<const unsigned char *>(data);
  std::uint32_t h = 2166136261u;
  for (unsigned i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  if (bits < 32)
    h = (h ^ (h >> bits)) & ((std::uint32_t(1) << bits) - 1);
  return h;
}

unsigned long long hash64(const void *data, unsigned size, unsigned bits) {
  if (bits == 0 || bits > 64)
    throw std::invalid_argument("hash64");
  const unsigned char *p = static_cast<const unsigned char *>(data);
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  if (bits < 64)
    h = (h ^ (h >> bits)) & ((std::uint64_t(1) << bits) - 1);
  return h;
}

} // namespace Kvt
