#ifndef KVT_TESTS_GL_ANIMATION_ANIMATIONITEMS_H
#define KVT_TESTS_GL_ANIMATION_ANIMATIONITEMS_H

// A collection of the animation item types over texts held in memory, with
// no GL behind it, and small helpers for the tests that load from it.

#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "datafile/parser.h"
#include "gl/animation/animation.h"
#include "gl/animation/armature.h"
#include "gl/animation/keyframe.h"
#include "gl/animation/pose.h"
#include "gl/platform/matrix.h"
#include "io/memory.h"

#include <map>
#include <string>

namespace KvtTest {

class AnimationItems : public Kvt::DataFile::Collection {
public:
  AnimationItems() {
    add_type<Kvt::GL::Animation>().suffix(".anim").keyword("animation");
    add_type<Kvt::GL::Armature>().suffix(".arma").keyword("armature");
    add_type<Kvt::GL::KeyFrame>().suffix(".kframe").keyword("keyframe");
    add_type<Kvt::GL::Pose>().keyword("pose");
    add_source(source);
  }

  void file(const std::string &name, const std::string &text) {
    std::string &t = texts[name] = text;
    source.add_object(name, t.data(), static_cast<unsigned>(t.size()));
  }

private:
  Kvt::DataFile::BuiltinSource source;
  std::map<std::string, std::string> texts;
};

// Loads text into the object through its loader, with the collection when
// one is given; returns the error text, "" on success.
template <typename T>
std::string load_text(T &object, const std::string &text, Kvt::DataFile::Collection *coll = nullptr,
                      const std::string &source = "fixture") {
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataFile::Parser parser(mem, source);
  try {
    if constexpr (std::is_constructible<typename T::Loader, T &, Kvt::DataFile::Collection &>::value) {
      if (coll) {
        typename T::Loader loader(object, *coll);
        loader.load(parser);
        return "";
      }
    }
    typename T::Loader loader(object);
    loader.load(parser);
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

inline Kvt::LinAl::Vector<float, 3> transform_point(const Kvt::GL::Matrix &m, float x, float y, float z) {
  const float *p = m.data();
  return Kvt::LinAl::Vector<float, 3>(p[0] * x + p[4] * y + p[8] * z + p[12], p[1] * x + p[5] * y + p[9] * z + p[13],
                                      p[2] * x + p[6] * y + p[10] * z + p[14]);
}

} // namespace KvtTest

#endif
