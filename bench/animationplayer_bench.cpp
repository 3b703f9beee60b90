// A tick of the animation player over 1,000 animated objects, each playing
// a looping animation with two uniforms (a float and a vec3), against the
// same work written out by hand: step an iterator, place the object, read
// the two values and store them in the object's shader data. The player's
// tick may not allocate.

#include "gl/animation/animatedobject.h"
#include "gl/animation/animation.h"
#include "gl/animation/animationplayer.h"
#include "gl/animation/keyframe.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/object.h"
#include "gl/render/technique.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "allocationcount.h"
#include "glbench.h"

using KvtBench::allocations;

namespace {

using namespace Kvt::GL;
using Kvt::Time::TimeDelta;

const unsigned COUNT = 1000;
const TimeDelta frame(16667);

struct Setup : KvtBench::GLWindow {
  // Shader data needs a technique with a program; nothing is drawn.
  std::unique_ptr<Program> program;
  Technique technique;
  Object object;
  KeyFrame keyframes[3];
  Animation animation;

  // Null without a display.
  static Setup *get() {
    static std::unique_ptr<Setup> setup = [] {
      auto s = KvtBench::open_gl<Setup>(16, 16, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      s->program = std::make_unique<Program>();
      s->technique.add_pass(Tag()).set_shader_program(s->program.get(), nullptr);
      s->object.set_technique(&s->technique);
      for (unsigned i = 0; i < 3; ++i) {
        Matrix m = Matrix::translation(Matrix::Vector3(float(i), 0, -2.0f * float(i)));
        m.rotate(0.5f * float(i), Matrix::Vector3(0, 1, 0));
        s->keyframes[i].set_matrix(m);
        s->keyframes[i].add_uniform("alpha", KeyFrame::AnimatedUniform(1, 0.5f * float(i)));
        s->keyframes[i].add_uniform("tint", KeyFrame::AnimatedUniform(3, 1, 0.5f * float(i), 0));
        s->animation.add_keyframe(Kvt::Time::sec * int(i), s->keyframes[i]);
      }
      s->animation.set_looping(true);
      return s;
    }();
    return setup.get();
  }
};

std::vector<std::unique_ptr<AnimatedObject>> make_objects(Setup &s) {
  std::vector<std::unique_ptr<AnimatedObject>> objs;
  for (unsigned i = 0; i < COUNT; ++i)
    objs.emplace_back(new AnimatedObject(s.object));
  return objs;
}

void BM_PlayerTick_Kvt(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  std::vector<std::unique_ptr<AnimatedObject>> objs = make_objects(*s);
  AnimationPlayer player;
  for (unsigned i = 0; i < COUNT; ++i)
    player.play(*objs[i], s->animation);
  // Staggered, and every uniform made once.
  for (unsigned i = 0; i < COUNT; ++i)
    player.tick(TimeDelta(3001));
  unsigned long before = allocations.load();
  for (auto _ : state) {
    player.tick(frame);
    benchmark::ClobberMemory();
  }
  if (allocations.load() != before)
    state.SkipWithError("the tick allocated");
  state.SetItemsProcessed(state.iterations() * COUNT);
  // A guard against the player's own bookkeeping growing: it walks a map of
  // objects and checks events and ends the hand-written loop skips.
  state.counters["min_ratio"] = 0.5;
}
BENCHMARK(BM_PlayerTick_Kvt);

void BM_PlayerTick_Base(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  std::vector<std::unique_ptr<AnimatedObject>> objs = make_objects(*s);
  std::vector<Animation::Iterator> iters(COUNT, Animation::Iterator(s->animation));
  for (unsigned i = 0; i < COUNT; ++i)
    iters[i] += TimeDelta(3001 * i);
  const std::string &alpha = s->animation.get_uniform_name(0);
  const std::string &tint = s->animation.get_uniform_name(1);
  for (auto _ : state) {
    for (unsigned i = 0; i < COUNT; ++i) {
      Animation::Iterator &it = iters[i];
      it += frame;
      objs[i]->set_matrix(it.get_matrix());
      ProgramData &data = objs[i]->get_shader_data();
      data.uniform(alpha, it.get_uniform(0).values[0]);
      data.uniform3(tint, it.get_uniform(1).values);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_PlayerTick_Base);

} // namespace
