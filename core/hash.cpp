#include "core/hash.h"

#include <cstdint>
#include <stdexcept>

namespace Kvt {

namespace {

// FNV-1a of the bytes in a Word; a narrower result folds the high
// part onto the low bits before masking.
template <typename Word>
Word fnv1a(const void *data, unsigned size, unsigned bits, Word basis, Word prime, const char *name) {
  const unsigned width = sizeof(Word) * 8;
  if (bits == 0 || bits > width)
    throw std::invalid_argument(name);
  const unsigned char *p = static_cast<const unsigned char *>(data);
  Word h = basis;
  for (unsigned i = 0; i < size; ++i) {
    h ^= p[i];
    h *= prime;
  }
  if (bits < width)
    h = (h ^ (h >> bits)) & ((Word(1) << bits) - 1);
  return h;
}

} // namespace

unsigned hash32(const void *data, unsigned size, unsigned bits) {
  return fnv1a<std::uint32_t>(data, size, bits, 2166136261u, 16777619u, "hash32");
}

unsigned long long hash64(const void *data, unsigned size, unsigned bits) {
  return fnv1a<std::uint64_t>(data, size, bits, 14695981039346656037ull, 1099511628211ull, "hash64");
}

} // namespace Kvt
