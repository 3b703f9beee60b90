#ifndef KVT_GL_ANIMATION_ANIMATIONEVENTOBSERVER_H
#define KVT_GL_ANIMATION_ANIMATIONEVENTOBSERVER_H

#include "core/variant.h"

#include <string>

namespace Kvt {
namespace GL {

class Placeable;

// Told of the events of an animation as they come due. The placeable is the
// animated one when the animation player forwards the event, null when an
// iterator delivers it directly.
class AnimationEventObserver {
public:
  virtual ~AnimationEventObserver() {}

  virtual void animation_event(Placeable *, const std::string &, const Variant &) {}
};

} // namespace GL
} // namespace Kvt

#endif
