#ifndef KVT_AL_CONTEXT_H
#define KVT_AL_CONTEXT_H

#include "core/noncopyable.h"

#include <memory>

namespace Kvt {
namespace AL {

class Device;

// An OpenAL context on a device, made current when it is created. Sources
// and buffers live while it is current and die before it.
class Context : private NonCopyable {
public:
  // Throws std::runtime_error "Couldn't create OpenAL context".
  explicit Context(Device &device);
  ~Context();

  struct Private;

private:
  std::unique_ptr<Private> priv;
};

} // namespace AL
} // namespace Kvt

#endif
