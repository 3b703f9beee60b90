#include "al/device.h"

#include "al/private.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Kvt {
namespace AL {

namespace {

// The devices open now. A process that ends by exit() from deep inside a
// library (Xlib does when its connection breaks) never destroys the objects
// that own them; they are closed at exit, so that the output ends as it
// would on a normal close (a recording gets its final length).
std::vector<ALCdevice *> &open_devices() {
  static std::vector<ALCdevice *> devices;
  return devices;
}

void close_open_devices() {
  std::vector<ALCdevice *> &devices = open_devices();
  if (devices.empty())
    return;
  // Closing a device releases the contexts still on it.
  alcMakeContextCurrent(nullptr);
  while (!devices.empty()) {
    ALCdevice *device = devices.back();
    devices.pop_back();
    alcCloseDevice(device);
  }
}

ALCdevice *open_device(const char *name)
{
  // Made before the exit handler is registered, so that it outlives it.
  std::vector<ALCdevice *> &devices = open_devices();
  static const bool registered = std::atexit(close_open_devices) == 0;
  static_cast<void>(registered);
  devices.reserve(devices.size() + 1);
  ALCdevice *device = alcOpenDevice(name);
  if (!device)
    throw std::runtime_error("Couldn't get OpenAL device");
  devices.push_back(device);
  return device;
}

} // namespace

Device::Device() : priv(new Private{open_device(nullptr)}) {}

Device::Device(const std::string &name) : priv(new Private{open_device(name.c_str())}) {}

Device::~Device()
{
  std::vector<ALCdevice *> &devices = open_devices();
  devices.erase(std::remove(devices.begin(), devices.end(), priv->device), devices.end());
  alcCloseDevice(priv->device);
}

} // namespace AL
} // namespace Kvt
