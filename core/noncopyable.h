#ifndef KVT_CORE_NONCOPYABLE_H
#define KVT_CORE_NONCOPYABLE_H

namespace Kvt {

// Base of classes that own operating-system resources: they can be neither
// copied nor assigned.
class NonCopyable {
protected:
  NonCopyable() = default;
  ~NonCopyable() = default;

public:
  NonCopyable(const NonCopyable &) = delete;
  NonCopyable &operator=(const NonCopyable &) = delete;
};

} // namespace Kvt

#endif
