#ifndef KVT_AL_ALCHECK_H
#define KVT_AL_ALCHECK_H

#include "al/except.h"

#include <AL/al.h>

namespace Kvt {
namespace AL {

// Runs an OpenAL call and throws al_error naming it when it fails. OpenAL
// keeps one sticky error per context, so the error left by an earlier call
// is dropped first: a failure is blamed on the call that made it. Calls
// whose failure would lose sound or leave the streamer's bookkeeping out of
// step with the source go through here.
template <class Function, class... Args>
void checked_al_call(const char *name, Function function, Args... args)
{
  alGetError();
  function(args...);
  ALenum error = alGetError();
  if (error != AL_NO_ERROR)
    throw al_error(name, error);
}

} // namespace AL
} // namespace Kvt

#endif
