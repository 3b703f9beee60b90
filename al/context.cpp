#include "al/context.h"

#include "al/private.h"

#include <stdexcept>

namespace Kvt {
namespace AL {

Context::Context(Device &device) : priv(new Private{nullptr})
{
  priv->context = alcCreateContext(device.get_private().device, nullptr);
  if (!priv->context)
    throw std::runtime_error("Couldn't create OpenAL context");
  alcMakeContextCurrent(priv->context);
}

Context::~Context()
{
  // A current context can't be destroyed; release it first so that the
  // handle is really freed and nothing keeps using it.
  if (alcGetCurrentContext() == priv->context)
    alcMakeContextCurrent(nullptr);
  alcDestroyContext(priv->context);
}

} // namespace AL
} // namespace Kvt
