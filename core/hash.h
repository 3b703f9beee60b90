#ifndef KVT_CORE_HASH_H
#define KVT_CORE_HASH_H

namespace Kvt {

// FNV-1a of size bytes, xor-folded to bits bits when bits is below the full
// width. bits of 0 or above 32 (64) throws std::invalid_argument "hash32"
// ("hash64"). No bytes give the FNV-1a offset basis.
unsigned hash32(const void *data, unsigned size, unsigned bits = 32);
unsigned long long hash64(const void *data, unsigned size, unsigned bits = 64);

} // namespace Kvt

#endif
