#ifndef KVT_AL_DEVICE_H
#define KVT_AL_DEVICE_H

#include "core/noncopyable.h"

#include <memory>
#include <string>

namespace Kvt {
namespace AL {

// An OpenAL output device, open for the object's lifetime. One still open
// when the process exits (ended by exit() with the device's owner never
// destroyed) is closed then.
class Device : private NonCopyable {
public:
  // The default output. Throws std::runtime_error "Couldn't get OpenAL device".
  Device();
  explicit Device(const std::string &name);
  ~Device();

  struct Private;
  Private &get_private() const { return *priv; }

private:
  std::unique_ptr<Private> priv;
};

} // namespace AL
} // namespace Kvt

#endif
