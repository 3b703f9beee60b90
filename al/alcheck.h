#ifndef KVT_AL_ALCHECK_H
#define KVT_AL_ALCHECK_H

#include "al/except.h"

#include <AL/al.h>

namespace Kvt {
namespace AL {

// OpenAL keeps one sticky error per context. Calls whose failure would lose
// sound or leave the streamer's bookkeeping out of step with the source are
// checked: the error left by an earlier call is dropped first, so that a
// failure is blamed on the call that made it.
inline void clear_al_error()
{
  alGetError();
}

inline void check_al_error(const char *call)
{
  ALenum error = alGetError();
  if (error != AL_NO_ERROR)
    throw al_error(call, error);
}

} // namespace AL
} // namespace Kvt

#endif
