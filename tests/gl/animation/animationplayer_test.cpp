// The animation player without GL: single and stacked play on placeables
// against hand-computed placements, stopping, speeds, observers, and
// handlers that play, stop, observe or tick from inside an event.

#include "gl/animation/animation.h"
#include "gl/animation/animationeventobserver.h"
#include "gl/animation/animationplayer.h"
#include "gl/animation/keyframe.h"
#include "gl/render/placeable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;
using Time::TimeDelta;

namespace {

using Vector3 = Matrix::Vector3;

const float PI_2 = 1.5707963267948966f;

TimeDelta ms(long long n) {
  return TimeDelta(n * 1000);
}

Vector3 apply(const Matrix &m, const Vector3 &v) {
  const float *p = m.data();
  return Vector3(p[0] * v.x + p[4] * v.y + p[8] * v.z + p[12], p[1] * v.x + p[5] * v.y + p[9] * v.z + p[13],
                 p[2] * v.x + p[6] * v.y + p[10] * v.z + p[14]);
}

void expect_point(const Placeable &obj, const Vector3 &in, const Vector3 &out, const std::string &what) {
  Vector3 got = apply(*obj.get_matrix(), in);
  EXPECT_NEAR(out.x, got.x, 1e-5) << what;
  EXPECT_NEAR(out.y, got.y, 1e-5) << what;
  EXPECT_NEAR(out.z, got.z, 1e-5) << what;
}

// Animations built in code; the keyframes live as long as the builder.
class Anims {
public:
  // Moves linearly from `from` to `to` over the span, non-looping.
  Animation &move(const Vector3 &from, const Vector3 &to, TimeDelta span) {
    Animation &a = make();
    a.add_keyframe(Time::zero, key(Matrix::translation(from)));
    a.add_keyframe(span, key(Matrix::translation(to)));
    return a;
  }

  // Holds one matrix for the span.
  Animation &hold(const Matrix &m, TimeDelta span) {
    Animation &a = make();
    a.add_keyframe(Time::zero, key(m));
    a.add_keyframe(span, key(m));
    return a;
  }

  Animation &make() {
    anims.emplace_back(new Animation);
    return *anims.back();
  }

  const KeyFrame &key(const Matrix &m) {
    keys.emplace_back(new KeyFrame);
    keys.back()->set_matrix(m);
    return *keys.back();
  }

private:
  std::vector<std::unique_ptr<KeyFrame>> keys;
  std::vector<std::unique_ptr<Animation>> anims;
};

struct Heard {
  Placeable *placeable;
  std::string name;
  int value;
};

// Records every event and runs an optional handler after recording it.
struct Listener : AnimationEventObserver {
  std::vector<Heard> heard;
  std::function<void(const std::string &)> handler;

  void animation_event(Placeable *p, const std::string &name, const Variant &value) override {
    heard.push_back(Heard{p, name, value.holds<int>() ? value.value<int>() : -1});
    if (handler)
      handler(name);
  }

  std::string names() const {
    std::string all;
    for (const Heard &h : heard)
      all += h.name + " ";
    return all;
  }
};

// Counts the placements written into it.
struct CountingPlaceable : Placeable {
  unsigned writes = 0;
  void set_matrix(const Matrix &m) override {
    ++writes;
    Placeable::set_matrix(m);
  }
};

} // namespace

TEST(AnimationPlayerTest, SingleStepsAndSpeeds) {
  Anims anims;
  Animation &a = anims.move(Vector3(0, 0, 0), Vector3(8, 0, 0), ms(1000));
  struct Case {
    const char *what;
    float speed;
    std::vector<long long> ticks_ms;
    float x;
  } cases[] = {
      {"speed 1", 1.0f, {250}, 2},
      {"speed 1, two ticks", 1.0f, {250, 500}, 6},
      {"speed 0.5", 0.5f, {500}, 2},
      {"speed 2", 2.0f, {125}, 2},
      {"speed 0", 0.0f, {500, 500}, 0},
      {"past the end", 1.0f, {5000}, 8},
  };
  for (const Case &c : cases) {
    AnimationPlayer player;
    Placeable obj;
    obj.set_matrix(Matrix::translation(Vector3(100, 100, 100)));
    player.play(obj, a, c.speed);
    for (long long t : c.ticks_ms)
      player.tick(ms(t));
    expect_point(obj, Vector3(0, 0, 0), Vector3(c.x, 0, 0), c.what);
  }

  // A speed of 0 keeps the animation in place, but the placement is still
  // written on every tick.
  AnimationPlayer player;
  CountingPlaceable obj;
  player.play(obj, a, 0.0f);
  for (int i = 0; i < 3; ++i) {
    obj.set_matrix(Matrix::translation(Vector3(5, 5, 5)));
    player.tick(ms(100));
    expect_point(obj, Vector3(0, 0, 0), Vector3(0, 0, 0), "speed 0 rewrites");
  }
  EXPECT_EQ(6u, obj.writes);
  EXPECT_EQ(1u, player.get_n_active_animations(obj));

  // The step is the elapsed microseconds times the speed, truncated: 3 us at
  // a third of the speed is 0.99... us, so nothing moves.
  AnimationPlayer slow;
  Placeable p;
  Animation &tiny = anims.move(Vector3(0, 0, 0), Vector3(1, 0, 0), TimeDelta(4));
  slow.play(p, tiny, 0.33f);
  slow.tick(TimeDelta(3));
  expect_point(p, Vector3(0, 0, 0), Vector3(0, 0, 0), "truncated step");
  slow.play(p, tiny, 0.5f);
  slow.tick(TimeDelta(5));
  expect_point(p, Vector3(0, 0, 0), Vector3(0.5f, 0, 0), "step of 2.5 us");
}

TEST(AnimationPlayerTest, StackedPlayMultipliesOnTheBase) {
  Anims anims;
  // A moves along x, B turns by 90 degrees about z throughout.
  Animation &a = anims.move(Vector3(0, 0, 0), Vector3(2, 0, 0), ms(1000));
  Animation &b = anims.hold(Matrix::rotation(PI_2, Vector3(0, 0, 1)), ms(4000));
  AnimationPlayer player;
  Placeable obj;
  obj.set_matrix(Matrix::translation(Vector3(0, 0, 5)));
  player.play_stacked(obj, a);
  player.play_stacked(obj, b);
  EXPECT_EQ(2u, player.get_n_active_animations(obj));

  // translation (0, 0, 5) x A x B: (1, 0, 0) turns to (0, 1, 0), moves by
  // (x, 0, 0), then up by 5.
  player.tick(ms(500));
  expect_point(obj, Vector3(1, 0, 0), Vector3(1, 1, 5), "half of A");
  player.tick(ms(250));
  expect_point(obj, Vector3(1, 0, 0), Vector3(1.5f, 1, 5), "three quarters of A");
  // A ends and is dropped; B goes on from the same base.
  player.tick(ms(500));
  EXPECT_EQ(1u, player.get_n_active_animations(obj));
  expect_point(obj, Vector3(1, 0, 0), Vector3(2, 1, 5), "A at its end");
  player.tick(ms(500));
  expect_point(obj, Vector3(1, 0, 0), Vector3(0, 1, 5), "B alone");

  // Once the stack runs empty the next stacked play takes the placement
  // then current as its base.
  player.tick(ms(5000));
  EXPECT_EQ(0u, player.get_n_active_animations(obj));
  obj.set_matrix(Matrix::translation(Vector3(3, 0, 0)));
  player.play_stacked(obj, a);
  player.tick(ms(500));
  expect_point(obj, Vector3(0, 0, 0), Vector3(4, 0, 0), "new base");
  // Stacking more while playing keeps that base.
  obj.set_matrix(Matrix::translation(Vector3(50, 0, 0)));
  player.play_stacked(obj, b);
  player.tick(ms(0));
  expect_point(obj, Vector3(1, 0, 0), Vector3(4, 1, 0), "base kept");
}

TEST(AnimationPlayerTest, PlayReplacesAStack) {
  Anims anims;
  Animation &a = anims.move(Vector3(0, 0, 0), Vector3(2, 0, 0), ms(1000));
  Animation &b = anims.hold(Matrix::rotation(PI_2, Vector3(0, 0, 1)), ms(1000));
  Animation &c = anims.move(Vector3(0, 1, 0), Vector3(0, 3, 0), ms(1000));
  AnimationPlayer player;
  Placeable obj;
  obj.set_matrix(Matrix::translation(Vector3(0, 0, 5)));
  player.play_stacked(obj, a);
  player.play_stacked(obj, b);
  player.play_stacked(obj, c);
  EXPECT_EQ(3u, player.get_n_active_animations(obj));
  player.play(obj, c);
  EXPECT_EQ(1u, player.get_n_active_animations(obj));
  // The base is gone: the placement is c's alone.
  player.tick(ms(500));
  expect_point(obj, Vector3(0, 0, 0), Vector3(0, 2, 0), "c alone");

  // An animation without keyframes is refused, and what plays stays.
  Animation &empty = anims.make();
  EXPECT_THROW(player.play(obj, empty), std::invalid_argument);
  EXPECT_THROW(player.play_stacked(obj, empty), std::invalid_argument);
  EXPECT_EQ(1u, player.get_n_active_animations(obj));
  Placeable other;
  EXPECT_THROW(player.play(other, empty), std::invalid_argument);
  EXPECT_EQ(0u, player.get_n_active_animations(other));
}

TEST(AnimationPlayerTest, Stopping) {
  Anims anims;
  Animation &a = anims.move(Vector3(0, 0, 0), Vector3(2, 0, 0), ms(1000));
  Animation &b = anims.move(Vector3(0, 0, 0), Vector3(0, 2, 0), ms(1000));
  Animation &never = anims.move(Vector3(0, 0, 0), Vector3(0, 0, 2), ms(1000));
  never.add_event(ms(0), "start", 1);
  AnimationPlayer player;
  Placeable obj, idle;
  EXPECT_EQ(0u, player.get_n_active_animations(idle));
  player.stop(idle);
  player.stop(idle, a);

  player.play_stacked(obj, a);
  player.play_stacked(obj, b);
  player.play_stacked(obj, a);
  player.stop(obj, never);
  EXPECT_EQ(3u, player.get_n_active_animations(obj));
  // Only the first entry of the animation goes.
  player.stop(obj, a);
  EXPECT_EQ(2u, player.get_n_active_animations(obj));
  player.stop(obj, b);
  player.stop(obj, a);
  EXPECT_EQ(0u, player.get_n_active_animations(obj));

  // Stopping the last animation forgets the object with its observers.
  Listener l;
  player.observe_events(obj, l);
  player.play(obj, a);
  player.stop(obj, a);
  player.play(obj, never);
  player.tick(ms(10));
  EXPECT_EQ("", l.names());

  // So does stopping the object.
  player.observe_events(obj, l);
  player.play(obj, a);
  player.stop(obj);
  EXPECT_EQ(0u, player.get_n_active_animations(obj));
  player.play(obj, never);
  player.tick(ms(10));
  EXPECT_EQ("", l.names());

  // An object that only has observers keeps them while it plays nothing,
  // and stopping an animation it doesn't play forgets it.
  player.stop(obj);
  player.observe_events(obj, l);
  player.tick(ms(10));
  player.play(obj, never);
  player.tick(ms(10));
  EXPECT_EQ("start ", l.names());
  player.tick(ms(2000));
  player.stop(obj, a);
  player.play(obj, never);
  player.tick(ms(10));
  EXPECT_EQ("start ", l.names());
}

TEST(AnimationPlayerTest, ObserversHearTheObject) {
  Anims anims;
  Animation &a = anims.move(Vector3(0, 0, 0), Vector3(4, 0, 0), ms(1000));
  a.add_event(ms(0), "begin", 0);
  a.add_event(ms(500), "half", 1);
  a.add_event(ms(1000), "end", 2);
  a.add_event(ms(3000), "after", 3);
  Animation &b = anims.hold(Matrix(), ms(100));
  b.add_event(ms(50), "b", 4);

  AnimationPlayer player;
  Placeable obj1, obj2;
  Listener l1, l2, both;
  player.observe_events(obj1, l1);
  player.observe_events(obj1, both);
  player.observe_events(obj1, both);
  player.observe_events(obj2, l2);
  player.observe_events(obj2, both);
  player.play_stacked(obj1, a);
  player.play_stacked(obj1, b);
  player.play(obj2, a);

  player.tick(ms(100));
  EXPECT_EQ("begin b ", l1.names());
  EXPECT_EQ("begin ", l2.names());
  // Once each, though registered twice.
  EXPECT_EQ(3u, both.heard.size());
  for (const Heard &h : l1.heard)
    EXPECT_EQ(&obj1, h.placeable) << h.name;
  for (const Heard &h : l2.heard)
    EXPECT_EQ(&obj2, h.placeable) << h.name;
  EXPECT_EQ(4, l1.heard[1].value);

  // The tick that passes the end sets the final placement, then the rest of
  // the events arrive, then the animation is dropped; the object stays
  // known because it has observers.
  player.tick(ms(1500));
  EXPECT_EQ("begin b half end after ", l1.names());
  EXPECT_EQ("begin half end after ", l2.names());
  EXPECT_EQ(3, l2.heard.back().value);
  expect_point(obj2, Vector3(0, 0, 0), Vector3(4, 0, 0), "final keyframe");
  EXPECT_EQ(0u, player.get_n_active_animations(obj2));
  player.play(obj2, b);
  player.tick(ms(60));
  EXPECT_EQ("begin half end after b ", l2.names());

  // Unobserving one object, then everywhere.
  player.unobserve_events(obj2, l2);
  player.play(obj2, b);
  player.play(obj1, b);
  player.tick(ms(60));
  EXPECT_EQ("begin half end after b ", l2.names());
  EXPECT_EQ("begin b half end after b ", l1.names());
  std::size_t heard = both.heard.size();
  player.unobserve_events(both);
  player.play(obj2, b);
  player.play(obj1, b);
  player.tick(ms(60));
  EXPECT_EQ(heard, both.heard.size());
  EXPECT_EQ("begin b half end after b b ", l1.names());
}

TEST(AnimationPlayerTest, HandlersMayChangeThePlayer) {
  Anims anims;
  Animation &a = anims.move(Vector3(0, 0, 0), Vector3(4, 0, 0), ms(1000));
  a.add_event(ms(100), "go", 7);
  Animation &b = anims.move(Vector3(0, 0, 0), Vector3(0, 4, 0), ms(1000));
  b.add_event(ms(0), "b", 8);

  // Many objects, so that the map holds nodes before and after the one
  // whose handler runs; each handler stops its own object, starts another
  // one and observes a third, all of which would pull the ground from under
  // a walk in progress.
  const unsigned N = 40;
  std::vector<Placeable> objs(N), fresh(N), watched(N);
  AnimationPlayer player;
  std::vector<Listener> listeners(N);
  Listener late;
  for (unsigned i = 0; i < N; ++i) {
    player.play(objs[i], a);
    player.observe_events(objs[i], listeners[i]);
    listeners[i].handler = [&, i](const std::string &name) {
      if (name != "go")
        return;
      player.stop(objs[i]);
      player.play(fresh[i], b);
      player.observe_events(watched[i], late);
      player.observe_events(fresh[i], listeners[i]);
    };
  }
  player.tick(ms(200));
  for (unsigned i = 0; i < N; ++i) {
    EXPECT_EQ("go ", listeners[i].names()) << i;
    EXPECT_EQ(0u, player.get_n_active_animations(objs[i])) << i;
    EXPECT_EQ(1u, player.get_n_active_animations(fresh[i])) << i;
  }
  // The new animations start with the next tick.
  expect_point(fresh[0], Vector3(0, 0, 0), Vector3(0, 0, 0), "not yet advanced");
  player.tick(ms(500));
  expect_point(fresh[0], Vector3(0, 0, 0), Vector3(0, 2, 0), "advanced");
  EXPECT_EQ("go b ", listeners[N - 1].names());
  EXPECT_TRUE(late.heard.empty());
}

TEST(AnimationPlayerTest, HandlersRemovingObserversAndTicking) {
  Anims anims;
  Animation &a = anims.hold(Matrix(), ms(1000));
  a.add_event(ms(10), "one", 1);
  a.add_event(ms(20), "two", 2);
  Animation &b = anims.hold(Matrix(), ms(1000));
  b.add_event(ms(5), "nested", 3);

  AnimationPlayer player;
  Placeable obj, other;
  // The first observer drops the second, which must not hear anything more,
  // even within the same event: it may be gone.
  Listener first;
  std::unique_ptr<Listener> second(new Listener);
  first.handler = [&](const std::string &name) {
    if (name == "one" && second) {
      player.unobserve_events(*second);
      second.reset();
      // A tick from inside a handler queues its events behind the ones
      // being delivered.
      player.play(other, b);
      player.tick(ms(10));
    }
  };
  Listener third;
  player.observe_events(obj, first);
  player.observe_events(obj, *second);
  player.observe_events(other, third);
  player.play(obj, a);
  player.tick(ms(30));
  EXPECT_EQ("one two ", first.names());
  EXPECT_EQ("nested ", third.names());
  EXPECT_EQ(&other, third.heard[0].placeable);

  // An observer that throws stops the delivery; the next tick starts clean.
  Listener thrower;
  thrower.handler = [](const std::string &) { throw std::runtime_error("handler"); };
  Placeable third_obj;
  player.observe_events(third_obj, thrower);
  player.play(third_obj, a);
  EXPECT_THROW(player.tick(ms(15)), std::runtime_error);
  player.unobserve_events(thrower);
  player.tick(ms(10));
  EXPECT_EQ("one two ", first.names());
  EXPECT_EQ(1u, thrower.heard.size());
}
