/*
 * Drives animations onto placeables through one Target per placeable pointer. Each target holds
 * its playing animations with their iterators, an optional AnimatedObject for uniforms and poses,
 * the armature's resolvable link indices, a base matrix for stacked play, and event observers.
 * tick advances each target, writes its matrix, uniforms and link matrices, and lets an
 * EventCollector queue the events that come due. Only after the walk does deliver_events hand
 * those events to the observers, so handlers can start, stop or re-observe targets without
 * disturbing the walk. During tick, a target with neither animations nor observers is dropped.
 */
#include "gl/animation/animationplayer.h"

#include "gl/animation/animatedobject.h"
#include "gl/animation/animationeventobserver.h"
#include "gl/animation/armature.h"
#include "core/except.h"
#include "gl/programs/programdata.h"
#include "gl/render/placeable.h"

#include <algorithm>
#include <utility>

namespace Kvt {
namespace GL {

// Gathers the events an iterator delivers, naming the placeable being
// advanced, for delivery once the walk over the targets is over.
class AnimationPlayer::EventCollector : public AnimationEventObserver {
public:
  explicit EventCollector(AnimationPlayer &p) : player(p) {}

  void animation_event(Placeable *, const std::string &name, const Variant &value) override {
    // The iterator passes no placeable, so the one stored in current is recorded instead.
    player.queue_event(current, name, value);
  }

  Placeable *current = nullptr;

private:
  AnimationPlayer &player;
};

namespace {

// The product is formed in floating point and truncated toward zero; the
// common full speed skips the arithmetic.
Time::TimeDelta step_size(const Time::TimeDelta &dt, float speed) {
  // At half speed, a 16 ms step advances 8 ms.
  return speed == 1.0f ? dt : dt * speed;
}

} // namespace

AnimationPlayer::AnimationPlayer() : n_pending(0), delivering(false) {}

AnimationPlayer::~AnimationPlayer() = default;

AnimationPlayer::Target &AnimationPlayer::get_target(Placeable &obj) {
  // An existing target is returned untouched; a new one is built from obj only when the pointer is
  // not yet a key.
  return targets.try_emplace(&obj, obj).first->second;
}

void AnimationPlayer::set_armature(Target &t, const Armature *armature) {
  t.armature = armature;
  t.pose_links.clear();
  if (!armature)
    return;
  const unsigned last = armature->get_max_link_index();
  // Only indices the armature resolves are kept: get_link throwing key_error marks a gap, so later
  // ticks never ask for that index.
  for (unsigned i = 0; i <= last; ++i) {
    try {
      armature->get_link(i);
      t.pose_links.push_back(i);
    } catch (const key_error &) {
    }
  }
}

void AnimationPlayer::play_replacing(Target &t, PlayingAnimation &&entry) {
  const Animation &anim = *entry.animation;
  // Replacing ends stacked play: the base matrix goes back to the default and the target plays
  // this one animation alone.
  t.animations.clear();
  t.base_matrix = Matrix();
  t.stacked = false;
  set_armature(t, anim.get_armature());
  t.animations.push_back(std::move(entry));
}

void AnimationPlayer::play_adding(Target &t, PlayingAnimation &&entry) {
  const Animation &anim = *entry.animation;
  // The first animation of a stack records the current placement as the base the stack multiplies
  // onto; later ones keep that base.
  if (t.animations.empty()) {
    const Matrix *m = t.placeable->get_matrix();
    t.base_matrix = m ? *m : Matrix();
  }
  t.stacked = true;
  // The newest animation's armature, or its lack of one, decides which links get poses.
  set_armature(t, anim.get_armature());
  t.animations.push_back(std::move(entry));
}

void AnimationPlayer::play(AnimatedObject &obj, const Animation &anim, float speed) {
  PlayingAnimation entry(anim, speed);
  Target &t = get_target(obj);
  t.animated_object = &obj;
  play_replacing(t, std::move(entry));
}

void AnimationPlayer::play_stacked(AnimatedObject &obj, const Animation &anim, float speed) {
  PlayingAnimation entry(anim, speed);
  Target &t = get_target(obj);
  t.animated_object = &obj;
  play_adding(t, std::move(entry));
}

void AnimationPlayer::play(Placeable &obj, const Animation &anim, float speed) {
  // The entry is made first: an animation without keyframes is refused
  // before the object is touched.
  PlayingAnimation entry(anim, speed);
  play_replacing(get_target(obj), std::move(entry));
}

void AnimationPlayer::play_stacked(Placeable &obj, const Animation &anim, float speed) {
  PlayingAnimation entry(anim, speed);
  play_adding(get_target(obj), std::move(entry));
}

void AnimationPlayer::observe_events(Placeable &obj, AnimationEventObserver &observer) {
  Target &t = get_target(obj);
  // Registering the same observer twice is ignored. The target is created if needed, and while it
  // has an observer it survives tick even without animations.
  if (std::find(t.observers.begin(), t.observers.end(), &observer) == t.observers.end())
    t.observers.push_back(&observer);
}

void AnimationPlayer::unobserve_events(Placeable &obj, AnimationEventObserver &observer) {
  TargetMap::iterator i = targets.find(&obj);
  if (i == targets.end())
    return;
  std::vector<AnimationEventObserver *> &obs = i->second.observers;
  obs.erase(std::remove(obs.begin(), obs.end(), &observer), obs.end());
}

void AnimationPlayer::unobserve_events(AnimationEventObserver &observer) {
  for (auto &entry : targets) {
    std::vector<AnimationEventObserver *> &obs = entry.second.observers;
    obs.erase(std::remove(obs.begin(), obs.end(), &observer), obs.end());
  }
}

unsigned AnimationPlayer::get_n_active_animations(const Placeable &obj) const {
  TargetMap::const_iterator i = targets.find(&obj);
  return i == targets.end() ? 0 : static_cast<unsigned>(i->second.animations.size());
}

void AnimationPlayer::stop(Placeable &obj, const Animation &anim) {
  TargetMap::iterator i = targets.find(&obj);
  if (i == targets.end())
    return;
  std::vector<PlayingAnimation> &anims = i->second.animations;
  for (auto j = anims.begin(); j != anims.end(); ++j)
    if (j->animation == &anim) {
      anims.erase(j);
      break;
    }
  // Stopping the last animation drops the whole target, observers included.
  if (anims.empty())
    targets.erase(i);
}

void AnimationPlayer::stop(Placeable &obj) {
  targets.erase(&obj);
}

void AnimationPlayer::tick(const TimeDelta &dt) {
  EventCollector collector(*this);
  try {
    for (TargetMap::iterator i = targets.begin(); i != targets.end();) {
      Target &t = i->second;
      // Events queued while this target advances are recorded against its placeable.
      collector.current = t.placeable;
      if (t.stacked)
        tick_stacked(t, dt, collector);
      else if (!t.animations.empty())
        tick_single(t, dt, collector);
      // erase returns the next iterator, so the walk goes on after a dropped target.
      if (t.animations.empty() && t.observers.empty())
        i = targets.erase(i);
      else
        ++i;
    }
  } catch (...) {
    // Events already queued are still delivered before the exception propagates.
    deliver_events();
    throw;
  }
  deliver_events();
}

void AnimationPlayer::tick_single(Target &t, const TimeDelta &dt, EventCollector &events) {
  PlayingAnimation &entry = t.animations.front();
  entry.iterator += step_size(dt, entry.speed);
  // A single animation sets the placement outright, with no base matrix.
  t.placeable->set_matrix(entry.iterator.get_matrix());
  if (AnimatedObject *obj = t.animated_object) {
    set_uniforms(*obj, entry);
    if (t.armature)
      for (unsigned i : t.pose_links)
        obj->set_pose_matrix(i, entry.iterator.get_pose_matrix(i));
  }
  entry.iterator.dispatch_events(events);
  // A finished animation is cleared only after its last events are queued.
  if (entry.iterator.is_end())
    t.animations.clear();
}

void AnimationPlayer::tick_stacked(Target &t, const TimeDelta &dt, EventCollector &events) {
  Matrix m = t.base_matrix;
  for (PlayingAnimation &entry : t.animations) {
    entry.iterator += step_size(dt, entry.speed);
    // Matrices multiply onto the base in play order. Each animation sets its uniforms in turn, so
    // for a shared name the value from the most recently added animation stays.
    m *= entry.iterator.get_matrix();
    if (t.animated_object)
      set_uniforms(*t.animated_object, entry);
  }
  t.placeable->set_matrix(m);
  if (t.animated_object && t.armature) {
    for (unsigned i : t.pose_links) {
      // Starts from the default matrix, and animations without an armature are left out of the
      // product.
      Matrix pose;
      for (const PlayingAnimation &entry : t.animations)
        if (entry.animation->get_armature())
          pose *= entry.iterator.get_pose_matrix(i);
      t.animated_object->set_pose_matrix(i, pose);
    }
  }
  for (PlayingAnimation &entry : t.animations)
    entry.iterator.dispatch_events(events);
  // Finished entries are removed only after their final events are queued.
  t.animations.erase(std::remove_if(t.animations.begin(), t.animations.end(),
                                    [](const PlayingAnimation &e) { return e.iterator.is_end(); }),
                     t.animations.end());
  // Clearing stacked makes the next play_stacked capture a fresh base.
  if (t.animations.empty())
    t.stacked = false;
}

void AnimationPlayer::set_uniforms(AnimatedObject &obj, const PlayingAnimation &entry) {
  const Animation &anim = *entry.animation;
  const unsigned n = anim.get_n_uniforms();
  // An animation without uniforms never touches the shader data, so it also plays on an object
  // that has none.
  if (!n)
    return;
  // Fails for an object without shader data.
  ProgramData &data = obj.get_shader_data();
  for (unsigned i = 0; i < n; ++i) {
    const KeyFrame::AnimatedUniform value = entry.iterator.get_uniform(i);
    const std::string &name = anim.get_uniform_name(i);
    switch (value.size) {
    case 1:
      data.uniform(name, value.values[0]);
      break;
    case 2:
      data.uniform2(name, value.values);
      break;
    case 3:
      data.uniform3(name, value.values);
      break;
    case 4:
      data.uniform4(name, value.values);
      break;
    default:
      // Refused as the object refuses it.
      obj.set_uniform(name, value);
    }
  }
}

void AnimationPlayer::queue_event(Placeable *placeable, const std::string &name, const Variant &value) {
  // Slots below n_pending are overwritten in place and keep their strings' storage. The vector
  // never shrinks, and n_pending returns to 0 after each delivery.
  if (n_pending < pending.size()) {
    PendingEvent &slot = pending[n_pending];
    slot.placeable = placeable;
    slot.name = name;
    slot.value = value;
  } else {
    pending.push_back(PendingEvent{placeable, name, value});
  }
  ++n_pending;
}

void AnimationPlayer::deliver_events() {
  // A tick run from inside a handler only queues; the delivery under way
  // picks its events up in order.
  if (delivering)
    return;

  // The guard resets the count and the flag even if a handler throws, in which case the events not
  // yet delivered are dropped.
  struct Reset {
    AnimationPlayer &p;
    ~Reset() {
      p.n_pending = 0;
      p.delivering = false;
    }
  } reset{*this};
  delivering = true;

  PendingEvent ev;
  // n_pending is reread on each pass, so events queued by a handler's nested tick are delivered
  // later in this same loop.
  for (std::size_t i = 0; i < n_pending; ++i) {
    // Held outside the queue, which a handler's tick may reallocate.
    std::swap(ev, pending[i]);
    // An event whose placeable no longer has a target is dropped.
    TargetMap::iterator t = targets.find(ev.placeable);
    if (t != targets.end()) {
      // Handlers may add or remove observers, or stop the object: those
      // present when the event is delivered hear it, each only while it is
      // still registered.
      snapshot = t->second.observers;
      for (AnimationEventObserver *o : snapshot) {
        // The target is looked up again for each observer, since a handler may have stopped the
        // object and erased its target.
        t = targets.find(ev.placeable);
        if (t == targets.end())
          break;
        const std::vector<AnimationEventObserver *> &now = t->second.observers;
        if (std::find(now.begin(), now.end(), o) != now.end())
          o->animation_event(ev.placeable, ev.name, ev.value);
      }
    }
    // Swapping back puts the event's storage back in its slot for reuse by a later tick.
    std::swap(ev, pending[i]);
  }
}

} // namespace GL
} // namespace Kvt
