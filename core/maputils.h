#ifndef KVT_CORE_MAPUTILS_H
#define KVT_CORE_MAPUTILS_H

#include "core/except.h"

#include <map>

namespace Kvt {

namespace Detail {
// Keeps a parameter out of template deduction, so that the map alone decides
// the key and value types (a string literal then works as a std::string key).
template <typename T>
struct NonDeduced {
  using type = T;
};
} // namespace Detail

// Inserts a key that must be new; an existing key throws key_error and
// leaves the map as it was.
template <typename K, typename V, typename C, typename A>
typename std::map<K, V, C, A>::iterator insert_unique(std::map<K, V, C, A> &map, const typename Detail::NonDeduced<K>::type &key,
              const typename Detail::NonDeduced<V>::type &value) {
  typename std::map<K, V, C, A>::iterator i = map.lower_bound(key);
  if (i != map.end() && !map.key_comp()(key, i->first))
    throw key_error(key);
  return map.insert(i, typename std::map<K, V, C, A>::value_type(key, value));
}

// Removes a key that must be present; a missing key throws key_error.
template <typename K, typename V, typename C, typename A>
void remove_existing(std::map<K, V, C, A> &map, const typename Detail::NonDeduced<K>::type &key) {
  typename std::map<K, V, C, A>::iterator i = map.find(key);
  if (i == map.end())
    throw key_error(key);
  map.erase(i);
}

} // namespace Kvt

#endif
