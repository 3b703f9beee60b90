// Loads arbitrary armature, pose, keyframe and animation texts through a
// collection without GL, then plays whatever animation loaded: nothing may
// crash, hang or allocate without bound, and what plays is never NaN where its
// keyframes are finite.
//
// The input is split at lines "%%" into the files "a.arma", "p.pose",
// "k.kframe" and "x.anim", in that order.

#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "gl/animation/animation.h"
#include "gl/animation/animationeventobserver.h"
#include "gl/animation/armature.h"
#include "gl/animation/keyframe.h"
#include "gl/animation/pose.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

class Items : public DataFile::Collection {
public:
  Items() {
    add_type<Animation>().suffix(".anim").keyword("animation");
    add_type<Armature>().suffix(".arma").keyword("armature");
    add_type<KeyFrame>().suffix(".kframe").keyword("keyframe");
    add_type<Pose>().keyword("pose");
    add_source(source);
  }

  DataFile::BuiltinSource source;
};

struct Counter : AnimationEventObserver {
  unsigned count = 0;
  void animation_event(Placeable *, const std::string &, const Variant &) override { ++count; }
};

bool finite(const Matrix &m) {
  for (unsigned i = 0; i < 16; ++i)
    if (!std::isfinite(m.data()[i]))
      return false;
  return true;
}

bool has_nan(const Matrix &m) {
  for (unsigned i = 0; i < 16; ++i)
    if (std::isnan(m.data()[i]))
      return true;
  return false;
}

void play(const Animation &anim) {
  if (anim.get_keyframes().empty())
    return;
  bool inputs_finite = true;
  for (const Animation::TimedKeyFrame &k : anim.get_keyframes())
    inputs_finite = inputs_finite && finite(k.keyframe->get_matrix()) && std::isfinite(k.start_slope) &&
                    std::isfinite(k.end_slope) && std::fabs(k.start_slope) < 1e6f && std::fabs(k.end_slope) < 1e6f;
  for (const Animation::TimedKeyFrame &k : anim.get_keyframes())
    for (unsigned i = 0; i < 16 && inputs_finite; ++i)
      inputs_finite = std::fabs(k.keyframe->get_matrix().data()[i]) < 1e6f;

  Animation::Iterator it(anim);
  Counter events;
  std::int64_t step = anim.get_duration().raw() / 13 + 1;
  for (unsigned n = 0; n < 40; ++n) {
    it += Time::TimeDelta(step);
    Matrix m = it.get_matrix();
    // Columns that nearly oppose each other may grow huge, but never NaN.
    if (inputs_finite && has_nan(m))
      __builtin_trap();
    for (unsigned u = 0; u < anim.get_n_uniforms(); ++u)
      if (it.get_uniform(u).size != anim.get_uniform_size(u))
        __builtin_trap();
    if (const Armature *arma = anim.get_armature())
      for (unsigned l = 0; l <= arma->get_max_link_index(); ++l) {
        try {
          it.get_pose_matrix(l);
        } catch (const std::exception &) {
          // Indices without a link have no base point.
        }
      }
    it.dispatch_events(events);
  }
  if (events.count > anim.get_events().size())
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const char *const names[] = {"a.arma", "p.pose", "k.kframe", "x.anim"};
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string parts[4];
  std::size_t start = 0;
  for (unsigned i = 0; i < 4; ++i) {
    std::size_t sep = i < 3 ? input.find("\n%%\n", start) : std::string::npos;
    parts[i] = input.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (sep == std::string::npos) {
      start = input.size();
    } else {
      start = sep + 4;
    }
  }

  Items items;
  for (unsigned i = 0; i < 4; ++i)
    items.source.add_object(names[i], parts[i].data(), static_cast<unsigned>(parts[i].size()));
  for (unsigned i = 0; i < 4; ++i) {
    try {
      switch (i) {
      case 0:
        items.get<Armature>(names[i]);
        break;
      case 1:
        items.get<Pose>(names[i]);
        break;
      case 2:
        items.get<KeyFrame>(names[i]);
        break;
      default:
        play(items.get<Animation>(names[i]));
      }
    } catch (const std::exception &) {
      // Refused input is fine; only crashes and hangs are not.
    }
  }
  return 0;
}
