/*
 * Keeps keyframes in time order and, as each one is added, prepares the blend of the segment that
 * ends at it. That blend is a MatrixInterpolation of the placement, one interpolation per armature
 * link for poses, and its uniforms laid out by an index shared across the animation. An Iterator
 * holds the current entry and the time into its segment. It turns that time into an eased progress
 * using the entry's slopes, then blends matrix, uniforms and link matrices from the previous entry
 * to the current one. The Loader calls add_keyframe and add_event at a running time that interval
 * statements move forward.
 */
#include "gl/animation/animation.h"

#include "core/except.h"
#include "gl/animation/animationeventobserver.h"
#include "gl/animation/armature.h"
#include "gl/animation/pose.h"
#include "gl/platform/except.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Stands in for the matrices of a missing pose, and for both ends of an
// interpolation that has none.
const Matrix &identity_matrix() {
  static const Matrix identity;
  return identity;
}

const float zero_values[4] = {0, 0, 0, 0};

Time::TimeDelta saturating_add(const Time::TimeDelta &a, const Time::TimeDelta &b) {
  std::int64_t sum;
  // On overflow the sum saturates toward b's sign: INT64_MAX - 5 plus 10 gives INT64_MAX, so a
  // huge step clamps instead of wrapping negative.
  if (__builtin_add_overflow(a.raw(), b.raw(), &sum))
    sum = b.raw() < 0 ? INT64_MIN : INT64_MAX;
  return Time::TimeDelta(sum);
}

} // namespace

// Both ends point at the shared static identity, so a default interpolation never refers to a
// destroyed matrix.
Animation::MatrixInterpolation::MatrixInterpolation() : from(&identity_matrix()), to(&identity_matrix()) {}

Animation::MatrixInterpolation::MatrixInterpolation(const Matrix &m1, const Matrix &m2) : from(&m1), to(&m2) {
  const float *x = m1.data();
  const float *y = m2.data();
  for (unsigned j = 0; j < 3; ++j) {
    const float *a = x + 4 * j;
    const float *b = y + 4 * j;
    float h[3];
    for (unsigned i = 0; i < 3; ++i)
      h[i] = (a[i] + b[i]) * 0.5f;
    float ah = a[0] * h[0] + a[1] * h[1] + a[2] * h[2];
    float aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    float hh = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
    // For each basis column a, its counterpart b and their half vector h, c is the cosine of the
    // angle between a and h. For unit columns 90 degrees apart that angle is 45 degrees, so c is
    // about 0.7071, theta is pi/4 and the slope theta/tan(theta) is about 0.785.
    float c = ah / std::sqrt(aa * hh);
    AxisInterpolation &axis = axes[j];
    // A column that turns half round (its half vector is zero), shrinks to
    // nothing or turns more than a quarter away from the half vector would
    // have the blend's divisor pass through zero somewhere in the segment;
    // such a column blends linearly instead.
    if (!(c > 0) || c > 1) {
      // With this fallback get reduces to a plain lerp, with g = t and a divisor of 1. The test c
      // > 1 catches rounding just above one, where acos would give NaN. The NaN that two zero
      // lengths produce fails c > 0.
      axis.slope = 1;
      axis.scale = 1;
    } else {
      float theta = std::acos(c);
      // Equal columns give theta 0, where theta/tan(theta) is 0/0, so its limit of 1 is used.
      axis.slope = theta == 0 ? 1.0f : theta / std::tan(theta);
      axis.scale = c;
    }
  }
}

Matrix Animation::MatrixInterpolation::get(float t) const {
  // Played every frame for every animated object: whole columns at once,
  // one division per column.
  using Detail::Column;
  using Detail::load_column;
  const float *x = from->data();
  const float *y = to->data();
  // f runs from -1 to 1 and g is an odd cubic in it: t=0 gives g=0, t=0.5 gives g=0.5 and t=1
  // gives g=1. The slope k sets how fast g moves in the middle.
  const float f = 2 * t - 1;
  const float f2 = f * f;
  Matrix result(*to);
  float *r = result.data();
  for (unsigned j = 0; j < 3; ++j) {
    const float k = axes[j].slope;
    const float c = axes[j].scale;
    const float g = f * (k + f2 * (1 - k)) / 2 + 0.5f;
    // The divisor is 1 at both ends and c at the middle, which undoes the shortening of the linear
    // blend. Two unit columns 90 degrees apart blend to a length of about 0.7071 at t=0.5, and
    // dividing by c brings that back to 1.
    const float inv = 1 / (c + f2 * (1 - c));
    Column col = (load_column(y + 4 * j) * g + load_column(x + 4 * j) * (1 - g)) * inv;
    __builtin_memcpy(r + 4 * j, &col, sizeof(col));
    // The fourth component of each basis column is forced to 0, and the corner is set to 1.
    r[4 * j + 3] = 0;
  }
  // Translation is a plain lerp in t, not in g.
  Column tr = load_column(x + 12) * (1 - t) + load_column(y + 12) * t;
  __builtin_memcpy(r + 12, &tr, sizeof(tr));
  r[15] = 1;
  return result;
}

Animation::Animation() : armature(nullptr), looping(false) {}

Animation::~Animation() = default;

void Animation::add_keyframe(const TimeDelta &time, const KeyFrame &kf) {
  add_keyframe(time, kf, 1.0f, 1.0f);
}

void Animation::add_keyframe(const TimeDelta &time, const KeyFrame &kf, float slope) {
  add_keyframe(time, kf, slope, slope);
}

void Animation::add_keyframe(const TimeDelta &time, const KeyFrame &kf, float start_slope, float end_slope) {
  // The caller keeps ownership, as the header states for the overloads taking a reference.
  RefPtr<const KeyFrame> ref(&kf);
  ref.disown();
  add_keyframe(time, ref, start_slope, end_slope);
}

void Animation::add_keyframe(const TimeDelta &time, const RefPtr<const KeyFrame> &kf, float start_slope,
                             float end_slope) {
  if (!kf)
    throw std::invalid_argument("Animation::add_keyframe");
  // Equal times are allowed; they make an entry with no segment before it.
  if (keyframes.empty() ? time != Time::zero : time < keyframes.back().time)
    throw std::invalid_argument("Animation::add_keyframe");

  // prev pointers point into this vector, so a reallocation by emplace_back leaves them stale
  // until they are re-pointed below. entry is taken only after the push.
  const TimedKeyFrame *old_storage = keyframes.data();
  keyframes.emplace_back();
  TimedKeyFrame &entry = keyframes.back();
  entry.time = time;
  entry.start_slope = start_slope;
  entry.end_slope = end_slope;
  entry.keyframe = kf;
  std::size_t n = keyframes.size();
  // Only entries that already had a prev get one again, and it is always the entry just before.
  // The new entry is linked below.
  if (keyframes.data() != old_storage)
    for (std::size_t i = 1; i + 1 < n; ++i)
      if (keyframes[i].prev)
        keyframes[i].prev = &keyframes[i - 1];
  // A keyframe at the same time as the last one gets no prev, so playback jumps straight to it.
  if (n >= 2 && time > keyframes[n - 2].time)
    entry.prev = &keyframes[n - 2];

  // A refused keyframe must never be played: take it back out with the
  // uniform names it brought.
  std::size_t n_uniforms = uniforms.size();
  try {
    prepare_keyframe(entry);
  } catch (...) {
    keyframes.pop_back();
    // prepare_keyframe may have appended some names before throwing on a later one, so every name
    // past the old count is removed.
    uniforms.erase(uniforms.begin() + n_uniforms, uniforms.end());
    throw;
  }
}

void Animation::prepare_keyframe(TimedKeyFrame &entry) {
  const KeyFrame::UniformMap &kf_uniforms = entry.keyframe->get_uniforms();
  // The first pass checks and registers every name before any entry value is written, so a size
  // clash throws before entry.uniforms changes.
  for (const auto &u : kf_uniforms) {
    bool found = false;
    for (const UniformInfo &info : uniforms)
      if (info.name == u.first) {
        if (info.size != u.second.size)
          throw invalid_operation("Animation::prepare_keyframe");
        found = true;
        break;
      }
    if (!found)
      uniforms.push_back(UniformInfo{u.first, u.second.size});
  }
  for (const auto &u : kf_uniforms) {
    unsigned i = get_uniform_index(u.first);
    // Pads earlier indices with placeholders of their registered sizes. With uniforms [a of size
    // 1, b of size 3] and a keyframe giving only b, index 0 gets a size-1 placeholder and b lands
    // at index 1. Entries prepared before a name existed stay shorter, and get_uniform covers that
    // case with zero_values.
    while (entry.uniforms.size() <= i) {
      unsigned size = uniforms[entry.uniforms.size()].size;
      entry.uniforms.push_back(KeyFrame::AnimatedUniform(size, 0));
    }
    entry.uniforms[i] = u.second;
    // Blending reads all four components.
    for (unsigned c = u.second.size; c < 4; ++c)
      entry.uniforms[i].values[c] = 0;
  }

  if (!entry.prev)
    return;
  // delta is the segment length the iterator divides by; it is positive here, since prev is only
  // set for a strictly later time.
  entry.delta = entry.time - entry.prev->time;
  const KeyFrame &prev_kf = *entry.prev->keyframe;
  const KeyFrame &kf = *entry.keyframe;
  entry.transform = MatrixInterpolation(prev_kf.get_matrix(), kf.get_matrix());
  if (armature) {
    // One interpolation per link index from 0 to max; a keyframe without a pose stands in the
    // identity at its end.
    unsigned max = armature->get_max_link_index();
    const Pose *prev_pose = prev_kf.get_pose();
    const Pose *pose = kf.get_pose();
    entry.pose_matrices.reserve(max + 1);
    for (unsigned j = 0; j <= max; ++j) {
      const Matrix &a = prev_pose ? prev_pose->get_link_matrix(j) : identity_matrix();
      const Matrix &b = pose ? pose->get_link_matrix(j) : identity_matrix();
      entry.pose_matrices.emplace_back(a, b);
    }
  }
}

void Animation::add_event(const TimeDelta &time, const std::string &name, const Variant &value) {
  events.push_back(Event{time, name, value});
}

const Animation::TimeDelta &Animation::get_duration() const {
  return keyframes.empty() ? Time::zero : keyframes.back().time;
}

unsigned Animation::get_uniform_index(const std::string &name) const {
  for (std::size_t i = 0; i < uniforms.size(); ++i)
    if (uniforms[i].name == name)
      return static_cast<unsigned>(i);
  throw key_error(name);
}

const std::string &Animation::get_uniform_name(unsigned index) const {
  if (index >= uniforms.size())
    throw std::out_of_range("Animation::get_uniform_name");
  return uniforms[index].name;
}

unsigned Animation::get_uniform_size(unsigned index) const {
  if (index >= uniforms.size())
    throw std::out_of_range("Animation::get_uniform_size");
  return uniforms[index].size;
}

Animation::Iterator::Iterator(const Animation &a)
    : animation(&a), current(0), next_event(0), progress(0), end(false) {
  if (a.keyframes.empty())
    throw std::invalid_argument("Animation::Iterator::Iterator");
}

Animation::Iterator &Animation::Iterator::operator+=(const TimeDelta &dt) {
  const std::vector<TimedKeyFrame> &kfs = animation->keyframes;
  // Without a period the animation would jump back to its start forever.
  bool looping = animation->looping && animation->get_duration() > Time::zero;
  // time is the offset into the current entry's segment, not the time since the animation started.
  time = saturating_add(time, dt);
  if (looping && time > kfs[current].delta) {
    // Whole passes come back to this same segment; skip them at once.
    std::int64_t period = animation->get_duration().raw();
    // Example: period 10, current delta 4, time 27 gives passes = (27-4-1)/10 = 2, so time becomes
    // 7. The -1 keeps the result in (delta, delta+period], so the walk below has at most one pass
    // left to do.
    std::int64_t passes = (time.raw() - kfs[current].delta.raw() - 1) / period;
    time -= TimeDelta(passes * period);
  }
  // Each step subtracts the finished segment's length and moves to the next entry, until time
  // falls within the current segment.
  while (time > kfs[current].delta) {
    std::size_t next = current + 1;
    if (next == kfs.size()) {
      if (!looping) {
        end = true;
        // A non-looping animation stops at its last keyframe and reports this through is_end.
        time = kfs[current].delta;
        break;
      }
      next = 0;
    }
    time -= kfs[current].delta;
    current = next;
  }

  const TimedKeyFrame &e = kfs[current];
  // An entry without a segment before it is reached as soon as it is current.
  float d = e.delta.raw() ? static_cast<float>(time.raw()) / static_cast<float>(e.delta.raw()) : 1.0f;
  float s = e.start_slope;
  float en = e.end_slope;
  // A cubic Hermite ease with tangent s at d=0 and en at d=1; when both are 1, progress = d. With
  // s=2, en=1 and d=0.5: 0.5 + 1*0.5*0.25 = 0.625.
  progress = d + (s - 1) * d * (d - 1) * (d - 1) + (en - 1) * d * d * (d - 1);
  return *this;
}

Animation::TimeDelta Animation::Iterator::get_time() const {
  const TimedKeyFrame &e = animation->keyframes[current];
  return e.prev ? e.prev->time + time : time;
}

void Animation::Iterator::dispatch_events(AnimationEventObserver &observer) {
  const std::vector<Event> &events = animation->events;
  // At the end every remaining event is delivered, whatever its time.
  if (end) {
    while (next_event < events.size()) {
      const Event &ev = events[next_event++];
      observer.animation_event(nullptr, ev.name, ev.value);
    }
    return;
  }
  const TimedKeyFrame &e = animation->keyframes[current];
  TimeDelta now = e.prev ? e.prev->time + time : time;
  // Events are taken in the order they were added, stopping at the first one not yet due;
  // next_event only moves forward.
  while (next_event < events.size() && events[next_event].time <= now) {
    const Event &ev = events[next_event++];
    observer.animation_event(nullptr, ev.name, ev.value);
  }
}

Matrix Animation::Iterator::get_matrix() const {
  const TimedKeyFrame &e = animation->keyframes[current];
  if (e.prev)
    return e.transform.get(progress);
  return e.keyframe->get_matrix();
}

KeyFrame::AnimatedUniform Animation::Iterator::get_uniform(unsigned index) const {
  unsigned size = animation->get_uniform_size(index);
  const TimedKeyFrame &e = animation->keyframes[current];
  const float *to = index < e.uniforms.size() ? e.uniforms[index].values : zero_values;
  if (!e.prev)
    return KeyFrame::AnimatedUniform(size, to[0], to[1], to[2], to[3]);
  const float *from = index < e.prev->uniforms.size() ? e.prev->uniforms[index].values : zero_values;
  // Components past the size are zero in every stored value.
  const float p = progress;
  // Components blend linearly by the eased progress, with q weighting the previous keyframe.
  const float q = 1 - progress;
  return KeyFrame::AnimatedUniform(size, from[0] * q + to[0] * p, from[1] * q + to[1] * p, from[2] * q + to[2] * p,
                                   from[3] * q + to[3] * p);
}

Matrix Animation::Iterator::get_pose_matrix(unsigned link_index) const {
  const Armature *armature = animation->armature;
  if (!armature)
    throw invalid_operation("Animation::Iterator::get_pose_matrix");
  if (link_index > armature->get_max_link_index())
    throw std::out_of_range("Animation::Iterator::get_pose_matrix");
  const TimedKeyFrame &e = animation->keyframes[current];
  if (!e.prev) {
    const Pose *pose = e.keyframe->get_pose();
    return pose ? pose->get_link_matrix(link_index) : Matrix();
  }
  // Entries prepared before the armature was set have no pose to blend.
  if (link_index >= e.pose_matrices.size())
    return Matrix();
  Matrix m = e.pose_matrices[link_index].get(progress);
  const LinAl::Vector<float, 3> &b = armature->get_link(link_index).get_base();
  const float *p = m.data();
  LinAl::Vector<float, 3> moved(p[0] * b.x + p[4] * b.y + p[8] * b.z + p[12], p[1] * b.x + p[5] * b.y + p[9] * b.z + p[13],
                                p[2] * b.x + p[6] * b.y + p[10] * b.z + p[14]);
  // Pins the link's base point: m moves b to moved, and the translation by b - moved carries it
  // back. The blended link therefore turns about b instead of the origin.
  return Matrix::translation(b - moved) * m;
}

Animation::Loader::Loader(Animation &a) : DataFile::CollectionObjectLoader<Animation>(a) {
  init();
}

Animation::Loader::Loader(Animation &a, DataFile::Collection &c) : DataFile::CollectionObjectLoader<Animation>(a, c) {
  init();
}

void Animation::Loader::init() {
  start_slope = 1;
  end_slope = 1;
  add("armature", &Loader::armature);
  add("interval", &Loader::interval);
  add("slopes", &Loader::slopes);
  add("keyframe", &Loader::keyframe);
  add("keyframe", &Loader::keyframe_inline);
  add("event", &Loader::event);
  add("event", &Loader::event1);
  add("event", &Loader::event2);
  add("event", &Loader::event3);
  add("event", &Loader::event4);
  add("looping", &Loader::looping);
}

void Animation::Loader::armature(const std::string &name) {
  obj.set_armature(&get_collection().get<Armature>(name));
}

void Animation::Loader::interval(float seconds) {
  // The float seconds are scaled into a TimeDelta; only the addition is checked for overflow.
  TimeDelta step = Time::sec * seconds;
  std::int64_t sum;
  if (__builtin_add_overflow(current_time.raw(), step.raw(), &sum))
    throw std::out_of_range("Animation::Loader::interval");
  current_time = TimeDelta(sum);
}

void Animation::Loader::slopes(float start, float end) {
  start_slope = start;
  end_slope = end;
}

void Animation::Loader::append(const RefPtr<const KeyFrame> &k) {
  // A first keyframe placed after an interval is refused, because add_keyframe needs the first one
  // at zero.
  obj.add_keyframe(current_time, k, start_slope, end_slope);
  // The next segment starts as steep as this one ended.
  start_slope = end_slope;
  end_slope = 1;
}

void Animation::Loader::keyframe(const std::string &name) {
  RefPtr<const KeyFrame> ref(&get_collection().get<KeyFrame>(name));
  ref.disown();
  append(ref);
}

void Animation::Loader::keyframe_inline() {
  std::unique_ptr<KeyFrame> kf(new KeyFrame);
  // The sub-loader gets the collection only when this loader has one.
  if (coll) {
    KeyFrame::Loader ldr(*kf, *coll);
    load_sub(ldr);
  } else {
    KeyFrame::Loader ldr(*kf);
    load_sub(ldr);
  }
  RefPtr<const KeyFrame> ref(kf.release());
  append(ref);
}

void Animation::Loader::event(const std::string &name) {
  obj.add_event(current_time, name, Variant());
}

void Animation::Loader::event1(const std::string &name, float x) {
  obj.add_event(current_time, name, Variant(x));
}

void Animation::Loader::event2(const std::string &name, float x, float y) {
  obj.add_event(current_time, name, Variant(LinAl::Vector<float, 2>(x, y)));
}

void Animation::Loader::event3(const std::string &name, float x, float y, float z) {
  obj.add_event(current_time, name, Variant(LinAl::Vector<float, 3>(x, y, z)));
}

void Animation::Loader::event4(const std::string &name, float x, float y, float z, float w) {
  obj.add_event(current_time, name, Variant(LinAl::Vector<float, 4>(x, y, z, w)));
}

void Animation::Loader::looping(bool l) {
  obj.set_looping(l);
}

} // namespace GL
} // namespace Kvt
