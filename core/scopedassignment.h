#ifndef KVT_CORE_SCOPEDASSIGNMENT_H
#define KVT_CORE_SCOPEDASSIGNMENT_H

#include <utility>

namespace Kvt {

// Gives a variable a new value for the life of the object, then restores the
// value it had.
template <typename T>
class ScopedAssignment {
public:
  ScopedAssignment(T &var, const T &value) : ref(var), old_value(var) { ref = value; }
  ScopedAssignment(T &var, T &&value) : ref(var), old_value(var) { ref = std::move(value); }
  ~ScopedAssignment() { ref = std::move(old_value); }

  ScopedAssignment(const ScopedAssignment &) = delete;
  ScopedAssignment &operator=(const ScopedAssignment &) = delete;

private:
  T &ref;
  T old_value;
};

} // namespace Kvt

#endif
