/*
 * Gives Device and Context their private parts, each holding one raw OpenAL handle.
 */
#ifndef KVT_AL_PRIVATE_H
#define KVT_AL_PRIVATE_H

#include "al/context.h"
#include "al/device.h"

#include <AL/alc.h>

namespace Kvt {
namespace AL {

struct Device::Private {
  ALCdevice *device;
};

struct Context::Private {
  ALCcontext *context;
};

} // namespace AL
} // namespace Kvt

#endif
