#ifndef KVT_GL_ANIMATION_ANIMATION_H
#define KVT_GL_ANIMATION_ANIMATION_H

#include "core/refptr.h"
#include "core/timedelta.h"
#include "core/variant.h"
#include "datafile/collection.h"
#include "gl/animation/keyframe.h"
#include "gl/platform/matrix.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

class AnimationEventObserver;
class Armature;

// A timed sequence of keyframes with eased segments, events carrying values,
// an optional armature for poses and a looping flag. Everything that needs
// trigonometry is prepared as keyframes are added, so playback only blends.
class Animation {
public:
  using TimeDelta = Time::TimeDelta;

  // The blend of one basis column: its slope and the cosine of the half
  // angle it turns through.
  struct AxisInterpolation {
    float slope = 0;
    float scale = 0;
  };

  // From one matrix to another: the basis columns turn with near-constant
  // speed and keep near-constant length, the translation moves linearly.
  // The two matrices are not owned.
  class MatrixInterpolation {
  public:
    MatrixInterpolation();
    MatrixInterpolation(const Matrix &from, const Matrix &to);

    // The matrix at t in [0, 1]: from at 0, to at 1.
    Matrix get(float t) const;

  private:
    const Matrix *from;
    const Matrix *to;
    AxisInterpolation axes[3];
  };

  struct TimedKeyFrame {
    // The entry before, when this one is strictly later than it; the
    // segment ending here interpolates from it.
    const TimedKeyFrame *prev = nullptr;
    TimeDelta time;
    TimeDelta delta;
    float start_slope = 1;
    float end_slope = 1;
    RefPtr<const KeyFrame> keyframe;
    MatrixInterpolation transform;
    // By the animation's uniform index.
    std::vector<KeyFrame::AnimatedUniform> uniforms;
    // By link index, when prepared with an armature.
    std::vector<MatrixInterpolation> pose_matrices;
  };

  struct Event {
    TimeDelta time;
    std::string name;
    Variant value;
  };

  struct UniformInfo {
    std::string name;
    unsigned size;
  };

  // The playback cursor. The animation must outlive it and must not get
  // keyframes or events while it exists.
  class Iterator {
  public:
    // No keyframes: std::invalid_argument "Animation::Iterator::Iterator".
    explicit Iterator(const Animation &a);

    Iterator &operator+=(const TimeDelta &dt);

    // Delivers the events that have come due, each once, with no placeable.
    void dispatch_events(AnimationEventObserver &observer);

    Matrix get_matrix() const;
    KeyFrame::AnimatedUniform get_uniform(unsigned index) const;
    // The link's matrix, turning about its base point. No armature:
    // invalid_operation; an index past the armature's: std::out_of_range;
    // both "Animation::Iterator::get_pose_matrix".
    Matrix get_pose_matrix(unsigned link_index) const;
    bool is_end() const { return end; }

    // The eased position in the current segment, from 0 to 1.
    float get_progress() const { return progress; }
    // The time since the start of the animation's current pass.
    TimeDelta get_time() const;

  private:
    const Animation *animation;
    std::size_t current;
    std::size_t next_event;
    TimeDelta time;
    float progress;
    bool end;
  };

  // ".anim" files; "keyframe" and "armature" by name need a collection.
  class Loader : public DataFile::CollectionObjectLoader<Animation> {
  public:
    explicit Loader(Animation &a);
    Loader(Animation &a, DataFile::Collection &c);

  private:
    void init();
    void armature(const std::string &name);
    void interval(float seconds);
    void slopes(float start, float end);
    void keyframe(const std::string &name);
    void keyframe_inline();
    void event(const std::string &name);
    void event1(const std::string &name, float x);
    void event2(const std::string &name, float x, float y);
    void event3(const std::string &name, float x, float y, float z);
    void event4(const std::string &name, float x, float y, float z, float w);
    void looping(bool l);
    void append(const RefPtr<const KeyFrame> &k);

    TimeDelta current_time;
    float start_slope;
    float end_slope;
  };

  Animation();
  ~Animation();
  Animation(const Animation &) = delete;
  Animation &operator=(const Animation &) = delete;

  // Not owned. Only keyframes added afterwards get pose interpolations.
  void set_armature(const Armature *a) { armature = a; }
  const Armature *get_armature() const { return armature; }

  // The first keyframe must be at zero, each later one no earlier than the
  // last, else std::invalid_argument "Animation::add_keyframe". A keyframe
  // giving a uniform another size than an earlier one did throws
  // invalid_operation "Animation::prepare_keyframe". A refused keyframe
  // leaves the animation as it was. The overloads taking a reference don't
  // own the keyframe, which must outlive the animation.
  void add_keyframe(const TimeDelta &time, const KeyFrame &kf);
  void add_keyframe(const TimeDelta &time, const KeyFrame &kf, float slope);
  void add_keyframe(const TimeDelta &time, const KeyFrame &kf, float start_slope, float end_slope);
  void add_keyframe(const TimeDelta &time, const RefPtr<const KeyFrame> &kf, float start_slope, float end_slope);
  void add_event(const TimeDelta &time, const std::string &name, const Variant &value = Variant());

  // A looping animation whose last keyframe is at zero has no period and
  // plays as a non-looping one.
  void set_looping(bool l) { looping = l; }
  bool is_looping() const { return looping; }

  // The last keyframe's time; zero without keyframes.
  const TimeDelta &get_duration() const;

  // std::out_of_range "Animation::get_uniform_name"; key_error of the name.
  unsigned get_n_uniforms() const { return static_cast<unsigned>(uniforms.size()); }
  unsigned get_uniform_index(const std::string &name) const;
  const std::string &get_uniform_name(unsigned index) const;
  unsigned get_uniform_size(unsigned index) const;

  const std::vector<TimedKeyFrame> &get_keyframes() const { return keyframes; }
  const std::vector<Event> &get_events() const { return events; }

private:
  void prepare_keyframe(TimedKeyFrame &entry);

  const Armature *armature;
  std::vector<TimedKeyFrame> keyframes;
  std::vector<Event> events;
  bool looping;
  std::vector<UniformInfo> uniforms;
};

} // namespace GL
} // namespace Kvt

#endif
