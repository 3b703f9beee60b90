#ifndef KVT_GL_ANIMATION_ANIMATIONPLAYER_H
#define KVT_GL_ANIMATION_ANIMATIONPLAYER_H

#include "core/noncopyable.h"
#include "core/timedelta.h"
#include "core/variant.h"
#include "gl/animation/animation.h"
#include "gl/platform/matrix.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

class AnimatedObject;
class AnimationEventObserver;
class Armature;
class Placeable;

// Plays animations on placeables: every tick advances each playing
// animation by the elapsed time times its speed and writes the result into
// the placeable, and into an animated object's shader data its animated
// uniforms and pose. Animations on one object either replace each other
// (play) or multiply (play_stacked). The placeables, animations and
// observers are not owned and must stay alive while they are in use.
class AnimationPlayer : private NonCopyable {
public:
  using TimeDelta = Time::TimeDelta;

  AnimationPlayer();
  ~AnimationPlayer();

  // Replaces whatever the object plays. Played as an animated object, the
  // object also gets the animation's uniforms and its armature's pose.
  void play(AnimatedObject &obj, const Animation &anim, float speed = 1.0f);
  void play(Placeable &obj, const Animation &anim, float speed = 1.0f);
  // Adds to what the object plays; the object's matrix when it played
  // nothing becomes the base the animations multiply.
  void play_stacked(AnimatedObject &obj, const Animation &anim, float speed = 1.0f);
  void play_stacked(Placeable &obj, const Animation &anim, float speed = 1.0f);

  // The observer hears every event of every animation on the object, with
  // the object as placeable. Registering twice has no further effect.
  void observe_events(Placeable &obj, AnimationEventObserver &observer);
  void unobserve_events(Placeable &obj, AnimationEventObserver &observer);
  void unobserve_events(AnimationEventObserver &observer);

  unsigned get_n_active_animations(const Placeable &obj) const;

  // Stops the first playing entry of the animation; the object is forgotten
  // (observers too) when it then plays nothing.
  void stop(Placeable &obj, const Animation &anim);
  // Forgets the object with its animations and observers.
  void stop(Placeable &obj);

  // Events that come due are delivered once every object has been advanced,
  // so observers may play, stop and observe from inside their handlers.
  // An error (an animated uniform on an object without shader data, a pose
  // link past an animation's armature) leaves
  // what was advanced advanced; the events gathered so far are still
  // delivered before it propagates.
  void tick(const TimeDelta &dt);

private:
  struct PlayingAnimation {
    const Animation *animation;
    float speed;
    Animation::Iterator iterator;

    PlayingAnimation(const Animation &a, float s) : animation(&a), speed(s), iterator(a) {}
  };

  struct Target {
    Placeable *placeable;
    AnimatedObject *animated_object = nullptr;
    Matrix base_matrix;
    const Armature *armature = nullptr;
    // The link indices of the armature in use: an index it skips has no
    // link to pose, and its matrix stays zero in the object's pose.
    std::vector<unsigned> pose_links;
    std::vector<PlayingAnimation> animations;
    bool stacked = false;
    std::vector<AnimationEventObserver *> observers;

    explicit Target(Placeable &p) : placeable(&p) {}
  };

  struct PendingEvent {
    Placeable *placeable = nullptr;
    std::string name;
    Variant value;
  };

  class EventCollector;

  using TargetMap = std::map<const Placeable *, Target>;

  Target &get_target(Placeable &obj);
  void play_replacing(Target &t, PlayingAnimation &&entry);
  void play_adding(Target &t, PlayingAnimation &&entry);
  static void set_armature(Target &t, const Armature *armature);
  void tick_single(Target &t, const TimeDelta &dt, EventCollector &events);
  void tick_stacked(Target &t, const TimeDelta &dt, EventCollector &events);
  static void set_uniforms(AnimatedObject &obj, const PlayingAnimation &entry);
  void queue_event(Placeable *placeable, const std::string &name, const Variant &value);
  void deliver_events();

  TargetMap targets;
  // Slots are reused from tick to tick so that their strings keep their
  // storage; n_pending of them hold events not yet delivered.
  std::vector<PendingEvent> pending;
  std::size_t n_pending;
  bool delivering;
  // The observers of the event being delivered, reused likewise.
  std::vector<AnimationEventObserver *> snapshot;
};

} // namespace GL
} // namespace Kvt

#endif
