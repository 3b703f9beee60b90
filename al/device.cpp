#include "al/device.h"

#include "al/private.h"

#include <stdexcept>

namespace Kvt {
namespace AL {

namespace {

ALCdevice *open_device(const char *name)
{
  ALCdevice *device = alcOpenDevice(name);
  if (!device)
    throw std::runtime_error("Couldn't get OpenAL device");
  return device;
}

} // namespace

Device::Device() : priv(new Private{open_device(nullptr)}) {}

Device::Device(const std::string &name) : priv(new Private{open_device(name.c_str())}) {}

Device::~Device()
{
  alcCloseDevice(priv->device);
}

} // namespace AL
} // namespace Kvt
