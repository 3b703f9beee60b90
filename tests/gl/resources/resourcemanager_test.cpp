// The resource manager with scripted resources: loader steps on both
// threads, errors, dispatch order, the frame rules of dropping and
// unloading, observers that call back, and removal and destruction while
// the loading thread works.

#include "fakeresource.h"

#include "core/except.h"

#include <future>
#include <random>
#include <set>

using namespace KvtTest;
using Kvt::GL::ResourceManager;
using Kvt::GL::resource_load_error;

namespace KvtTest {
// An exception type of our own, to see its demangled name in the message.
struct broken_image : std::runtime_error {
  broken_image() : std::runtime_error("row 7 is short") {}
};
} // namespace KvtTest

namespace {

Record::State state_of(Manager &m, FakeResource &r) { return m.get_managed_resource(r)->state; }

std::string message_of(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "no exception";
}

// A manager with a collection of named items and the resources to load them.
// The collection and the watchers outlive the manager, which tells watchers
// of every resource that leaves it.
struct Fixture {
  MemoryCollection items;
  std::vector<std::string> log;
  Watcher watcher{log};
  Manager m;
  std::vector<std::unique_ptr<FakeResource>> owned;

  // Tests count the ticks that work takes: no frame leaves work over.
  Fixture() { m.set_tick_budget(Kvt::Time::zero); }

  FakeResource &add(const std::string &name, const std::string &steps = "A", int priority = 0,
                    const std::string &bytes = std::string()) {
    items.put(name, bytes.empty() ? "data of " + name : bytes);
    owned.push_back(std::make_unique<FakeResource>(steps, priority));
    FakeResource &r = *owned.back();
    r.set_manager(&m);
    m.set_resource_location(r, items, name);
    m.watch_resource(r, watcher);
    watcher.name(r, name);
    return r;
  }

  void ticks(unsigned n) {
    for (unsigned i = 0; i < n; ++i)
      m.tick();
  }

  // Ticks with the thread idle before each, so that every frame sees the
  // thread's work of the frame before.
  void settled_ticks(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      ASSERT_TRUE(m.wait_for_loading_thread(deadline()));
      m.tick();
    }
  }
};

} // namespace

TEST(ResourceManager, AsyncSyncAsyncLoaderCompletesAcrossTicks) {
  Fixture f;
  FakeResource &r = f.add("a", "ASA", 0, "hello");
  // The last step waits until this thread has seen the tick that handed it
  // over return, so the sync step can't run straight on into it.
  Gate last;
  r.script[2].action = [&last] { EXPECT_TRUE(last.wait()); };
  EXPECT_EQ(state_of(f.m, r), Record::NOT_LOADED);
  EXPECT_FALSE(r.is_loaded());

  f.m.resource_used(r);
  EXPECT_EQ(state_of(f.m, r), Record::LOAD_QUEUED);
  f.m.tick(); // dispatched: the first step goes to the thread
  EXPECT_EQ(state_of(f.m, r), Record::LOADING);
  f.settled_ticks(1); // the main-thread step runs, the last goes back
  EXPECT_EQ(state_of(f.m, r), Record::LOADING);
  EXPECT_TRUE(f.log.empty());
  last.open();
  ASSERT_TRUE(f.m.wait_for_loading_thread(deadline()));
  EXPECT_EQ(state_of(f.m, r), Record::LOAD_FINISHED);
  EXPECT_FALSE(r.is_loaded());
  f.m.tick(); // finished
  EXPECT_EQ(state_of(f.m, r), Record::LOADED);
  EXPECT_TRUE(r.is_loaded());
  EXPECT_TRUE(f.m.is_resource_loaded(r));

  ASSERT_EQ(r.trace.size(), 3u);
  EXPECT_FALSE(r.trace[0].on_main);
  EXPECT_TRUE(r.trace[1].on_main);
  EXPECT_FALSE(r.trace[2].on_main);
  EXPECT_EQ(r.states_seen, (std::vector<Record::State>{Record::LOADING, Record::LOADING, Record::LOADING}));
  EXPECT_EQ(r.content, "hello");
  EXPECT_EQ(f.log, std::vector<std::string>{"loaded a"});
  EXPECT_EQ(f.m.get_total_data_size(), 5u);
  EXPECT_EQ(f.m.get_managed_resource(r)->data_size, 5u);
  EXPECT_EQ(live_loaders(), 0);
}

TEST(ResourceManager, SynchronousLoadsFinishInsideLoadResource) {
  Fixture f;
  f.m.set_async_loads(false);
  FakeResource &r = f.add("a", "ASAS", 0, "abc");
  f.m.resource_used(r);
  EXPECT_EQ(state_of(f.m, r), Record::LOADED);
  EXPECT_EQ(r.trace.size(), 4u);
  for (auto &t : r.trace)
    EXPECT_TRUE(t.on_main);
  EXPECT_EQ(f.log, std::vector<std::string>{"loaded a"});
  EXPECT_EQ(f.m.get_total_data_size(), 3u);
  EXPECT_EQ(live_loaders(), 0);
}

TEST(ResourceManager, ThreadErrorComesOutOfTheNextTickThenTheRecordResets) {
  struct Case {
    const char *name;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"std type", [] { throw std::out_of_range("index 9"); }, "a: std::out_of_range: index 9"},
      {"own type", [] { throw broken_image(); }, "a: KvtTest::broken_image: row 7 is short"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FakeResource &r = f.add("a", "AA");
    r.script[1].action = c.fail;
    f.m.resource_used(r);
    f.m.tick();
    ASSERT_TRUE(f.m.wait_for_loading_thread(deadline()));
    std::string message;
    try {
      f.m.tick();
    } catch (const resource_load_error &e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(state_of(f.m, r), Record::LOAD_ERROR);
    f.m.tick();
    EXPECT_EQ(state_of(f.m, r), Record::NOT_LOADED);
    EXPECT_EQ(r.unloads, 1);
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(live_loaders(), 0);

    // The next use tries again, and a loader that works now loads.
    r.script[1].action = nullptr;
    r.trace.clear();
    f.m.resource_used(r);
    ASSERT_TRUE(tick_until(f.m, [&] { return state_of(f.m, r) == Record::LOADED; }));
    EXPECT_EQ(f.log, std::vector<std::string>{"loaded a"});
  }
}

TEST(ResourceManager, ErrorsSurfaceOnePerTick) {
  Fixture f;
  FakeResource &a = f.add("a", "A");
  FakeResource &b = f.add("b", "A");
  a.script[0].action = [] { throw std::runtime_error("first"); };
  b.script[0].action = [] { throw std::runtime_error("second"); };
  f.m.resource_used(a);
  f.m.resource_used(b);
  f.m.tick();
  ASSERT_TRUE(f.m.wait_for_loading_thread(deadline()));
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i)
    seen.insert(message_of([&] { f.m.tick(); }));
  EXPECT_EQ(seen, (std::set<std::string>{"a: std::runtime_error: first", "b: std::runtime_error: second"}));
  EXPECT_EQ(message_of([&] { f.m.tick(); }), "no exception");
  EXPECT_EQ(state_of(f.m, a), Record::NOT_LOADED);
  EXPECT_EQ(state_of(f.m, b), Record::NOT_LOADED);
}

TEST(ResourceManager, MainThreadStepErrorsPropagateAndResetTheRecord) {
  for (bool async : {true, false}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    Fixture f;
    f.m.set_async_loads(async);
    FakeResource &r = f.add("a", "AS");
    r.script[1].action = [] { throw std::invalid_argument("no upload"); };
    std::string message;
    try {
      f.m.resource_used(r);
      tick_until(f.m, [] { return false; });
    } catch (const std::invalid_argument &e) {
      message = e.what();
    }
    EXPECT_EQ(message, "no upload");
    EXPECT_EQ(state_of(f.m, r), Record::NOT_LOADED);
    EXPECT_EQ(r.unloads, 1);
    EXPECT_EQ(live_loaders(), 0);
    EXPECT_EQ(f.m.get_loading_thread().get_count(), 0u);
  }
}

TEST(ResourceManager, StartFailuresLeaveTheRecordNotLoaded) {
  struct Case {
    const char *name;
    bool open_fails;
    std::string message;
  } cases[] = {
      {"missing item", true, "missing: open failed"},
      {"no loader", false, "no loader created"},
  };
  for (const Case &c : cases) {
    for (bool async : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (async ? " asynchronous" : " synchronous"));
      Fixture f;
      f.m.set_async_loads(async);
      FakeResource &r = f.add("a");
      if (c.open_fails)
        f.m.set_resource_location(r, f.items, "missing");
      r.no_loader = !c.open_fails;
      std::string message = message_of([&] {
        f.m.resource_used(r);
        f.m.tick();
      });
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(state_of(f.m, r), Record::NOT_LOADED);
      EXPECT_EQ(f.m.get_loading_thread().get_count(), 0u);
      // Retried on the next use, failing the same way.
      EXPECT_EQ(message_of([&] {
                  f.m.resource_used(r);
                  f.m.tick();
                }),
                c.message);
    }
  }
}

TEST(ResourceManager, RegistrationAndUnknownResources) {
  Fixture f;
  FakeResource &a = f.add("a");
  FakeResource stranger;

  EXPECT_THROW(f.m.add_resource(a), Kvt::key_error);
  EXPECT_THROW(f.m.get_managed_resource(stranger), Kvt::key_error);
  EXPECT_THROW(f.m.remove_resource(stranger), Kvt::key_error);
  EXPECT_THROW(f.m.set_resource_location(stranger, f.items, "a"), Kvt::key_error);
  EXPECT_THROW(f.m.watch_resource(stranger, f.watcher), Kvt::key_error);
  EXPECT_THROW(f.m.unwatch_resource(stranger, f.watcher), Kvt::key_error);
  EXPECT_THROW(f.m.load_resource(stranger), Kvt::key_error);
  EXPECT_THROW(f.m.get_resource_location(stranger), Kvt::key_error);
  EXPECT_FALSE(f.m.is_resource_loaded(stranger));
  f.m.resource_used(stranger);
  EXPECT_TRUE(stranger.is_loaded()); // no manager: loaded by its owner

  FakeResource fresh;
  fresh.set_manager(&f.m);
  EXPECT_EQ(f.m.get_resource_location(fresh), nullptr);
  EXPECT_EQ(message_of([&] { f.m.load_resource(fresh); }), "no location");
  const Manager::ResourceLocation *where = f.m.get_resource_location(a);
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->collection, &f.items);
  EXPECT_EQ(where->name, "a");

  // A watcher added twice is told once; an unwatched one not at all.
  std::vector<std::string> other_log;
  Watcher other(other_log);
  f.m.watch_resource(a, f.watcher);
  f.m.watch_resource(a, other);
  f.m.unwatch_resource(a, other);
  f.m.set_async_loads(false);
  f.m.resource_used(a);
  EXPECT_EQ(f.log, std::vector<std::string>{"loaded a"});
  EXPECT_TRUE(other_log.empty());

  // Leaving tells the watchers; the resource counts as loaded by its owner.
  a.set_manager(nullptr);
  EXPECT_EQ(f.log, (std::vector<std::string>{"loaded a", "removed a"}));
  EXPECT_FALSE(f.m.is_resource_loaded(a));
  EXPECT_EQ(f.m.get_total_data_size(), 0u);
}

TEST(ResourceManager, LoadingPolicies) {
  {
    SCOPED_TRACE("immediately");
    Fixture f;
    f.m.set_loading_policy(Manager::LOAD_IMMEDIATELY);
    FakeResource &r = f.add("a");
    EXPECT_EQ(state_of(f.m, r), Record::LOAD_QUEUED);
  }
  {
    SCOPED_TRACE("on demand");
    Fixture f;
    FakeResource &r = f.add("a");
    EXPECT_EQ(state_of(f.m, r), Record::NOT_LOADED);
    f.m.resource_used(r);
    EXPECT_EQ(state_of(f.m, r), Record::LOAD_QUEUED);
  }
  {
    SCOPED_TRACE("manually");
    Fixture f;
    f.m.set_loading_policy(Manager::LOAD_MANUALLY);
    FakeResource &r = f.add("a");
    f.ticks(3);
    f.m.resource_used(r);
    EXPECT_EQ(state_of(f.m, r), Record::NOT_LOADED);
    EXPECT_EQ(f.m.get_managed_resource(r)->last_used, 3u);
    f.m.load_resource(r);
    EXPECT_EQ(state_of(f.m, r), Record::LOAD_QUEUED);
    f.m.load_resource(r); // already on its way: nothing
    EXPECT_EQ(state_of(f.m, r), Record::LOAD_QUEUED);
  }
}

namespace {

// Two resources whose first step waits at a gate keep the thread's two
// places taken, so nothing else is dispatched until the gate opens.
struct Blocked : Fixture {
  Gate gate;
  std::vector<std::string> started;

  void block() {
    for (const char *name : {"blocker1", "blocker2"}) {
      FakeResource &b = add(name);
      b.script[0].action = [this] { EXPECT_TRUE(gate.wait()); };
    }
    for (auto &r : owned)
      m.resource_used(*r);
    m.tick();
    ASSERT_EQ(m.get_loading_thread().get_count(), 2u);
  }

  FakeResource &request(const std::string &name, int priority) {
    FakeResource &r = add(name, "A", priority);
    r.on_load = [this, name] { started.push_back(name); };
    m.resource_used(r);
    return r;
  }

  // Opens the gate and runs the tick that finishes the blockers and
  // dispatches what waits.
  void release() {
    gate.open();
    ASSERT_TRUE(m.wait_for_loading_thread(deadline()));
    m.tick();
  }
};

} // namespace

TEST(ResourceManager, DispatchOrderByPriorityAndLastUse) {
  // Each request: name, priority, and the frames (after blocking) in which
  // it is used; requests are made in table order within a frame.
  struct Request {
    std::string name;
    int priority;
    std::vector<unsigned> used_in;
  };
  struct Case {
    const char *name;
    std::vector<Request> requests;
    std::vector<std::string> order;
  } cases[] = {
      {"mesh after two textures in one frame",
       {{"tex1", 0, {0}}, {"tex2", 0, {0}}, {"mesh", 1, {0}}},
       {"mesh", "tex1", "tex2"}},
      {"two meshes keep their order", {{"m1", 1, {0}}, {"t", 0, {0}}, {"m2", 1, {0}}}, {"m1", "m2", "t"}},
      {"a later use goes first", {{"tex1", 0, {0}}, {"mesh", 1, {0}}, {"tex2", 0, {0, 1}}}, {"tex2", "mesh", "tex1"}},
      {"a later texture before an earlier mesh", {{"mesh", 1, {0}}, {"tex", 0, {1}}}, {"tex", "mesh"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Blocked f;
    f.block();
    std::map<std::string, FakeResource *> by_name;
    for (unsigned frame = 0; frame < 2; ++frame) {
      for (const Request &r : c.requests) {
        for (unsigned when : r.used_in) {
          if (when != frame)
            continue;
          if (!by_name.count(r.name))
            by_name[r.name] = &f.request(r.name, r.priority);
          else
            f.m.resource_used(*by_name[r.name]);
        }
      }
      f.m.tick();
    }
    EXPECT_TRUE(f.started.empty());
    f.release();
    EXPECT_EQ(f.started, c.order);
  }
}

TEST(ResourceManager, RequestsOlderThanTenFramesAreDropped) {
  struct Case {
    unsigned frames_waited;
    bool dropped;
  } cases[] = {{0, false}, {9, false}, {10, true}, {20, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames_waited);
    Blocked f;
    f.block();
    FakeResource &r = f.request("late", 0);
    unsigned asked = f.m.get_frame();
    f.ticks(c.frames_waited);
    f.release(); // dispatching in frame asked + frames_waited + 1
    EXPECT_EQ(f.m.get_frame(), asked + c.frames_waited + 1);
    if (c.dropped)
      EXPECT_EQ(state_of(f.m, r), Record::NOT_LOADED);
    else
      EXPECT_NE(state_of(f.m, r), Record::NOT_LOADED);
    EXPECT_EQ(f.started.empty(), c.dropped);
    // A dropped request is made again by its next use.
    f.m.resource_used(r);
    ASSERT_TRUE(tick_until(f.m, [&] { return state_of(f.m, r) == Record::LOADED; }));
  }
}

TEST(ResourceManager, CapacityGrowsWhenTheThreadRunsDryAndShrinksWhenWorkPilesUp) {
  Fixture f;
  // Main-thread-only loaders: the thread runs dry with every place taken.
  for (int i = 0; i < 12; ++i)
    f.add("s" + std::to_string(i), "S");
  for (auto &r : f.owned)
    f.m.resource_used(*r);
  std::vector<unsigned> capacity;
  for (int i = 0; i < 4; ++i) {
    f.m.tick();
    capacity.push_back(f.m.get_loading_thread().get_capacity());
  }
  EXPECT_EQ(capacity, (std::vector<unsigned>{2, 3, 4, 5}));
  ASSERT_TRUE(tick_until(f.m, [&] { return f.m.get_loading_thread().get_count() == 0; }));

  // Thread work that waits: more than two in the thread's queue.
  Gate gate;
  std::vector<FakeResource *> waiting;
  for (int i = 0; i < 8; ++i) {
    FakeResource &r = f.add("w" + std::to_string(i), "A");
    r.script[0].action = [&gate] { EXPECT_TRUE(gate.wait()); };
    f.m.resource_used(r);
    waiting.push_back(&r);
  }
  unsigned start = f.m.get_loading_thread().get_capacity();
  capacity.clear();
  for (int i = 0; i < 6; ++i) {
    f.m.tick();
    capacity.push_back(f.m.get_loading_thread().get_capacity());
  }
  EXPECT_EQ(start, 5u);
  // The first tick hands out work; from then on more than two wait.
  std::vector<unsigned> expected{start};
  for (unsigned c = start; expected.size() < 6;) {
    if (c > 2)
      --c;
    expected.push_back(c);
  }
  EXPECT_EQ(capacity, expected);
  gate.open();
  ASSERT_TRUE(tick_until(f.m, [&] {
    for (FakeResource *r : waiting)
      if (state_of(f.m, *r) != Record::LOADED)
        return false;
    return true;
  }));
}

TEST(ResourceManager, ATickStartsNoMainThreadStepOnceItsBudgetIsSpent) {
  // A step longer than the budget, and one that fits the budget once but
  // not twice: either way a tick finishes one record.
  for (int step_us : {3000, 1200}) {
    SCOPED_TRACE(::testing::Message() << "step of " << step_us << " us");
    Fixture f;
    f.m.set_tick_budget(Kvt::Time::msec * 2);
    std::vector<FakeResource *> rs;
    for (int i = 0; i < 4; ++i) {
      FakeResource &r = f.add("s" + std::to_string(i), "S");
      r.script[0].action = [step_us] {
        auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(step_us);
        while (std::chrono::steady_clock::now() < end) {
        }
      };
      f.m.resource_used(r);
      rs.push_back(&r);
    }
    f.m.tick(); // hands out two
    std::vector<int> loaded_after;
    for (int i = 0; i < 4; ++i) {
      f.m.tick();
      int n = 0;
      for (FakeResource *r : rs)
        n += state_of(f.m, *r) == Record::LOADED;
      loaded_after.push_back(n);
    }
    EXPECT_EQ(loaded_after, (std::vector<int>{1, 2, 3, 4}));
  }
}

TEST(ResourceManager, UnloadingByAge) {
  struct Case {
    unsigned used_in;
    unsigned retain;
    unsigned unloaded_in;
  } cases[] = {{10, 5, 16}, {1, 5, 7}, {0, 3, 4}, {3, 1, 5}, {20, 30, 51}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "used in " << c.used_in << ", retain " << c.retain);
    Fixture f;
    f.m.set_async_loads(false);
    f.m.set_max_retain_frames(c.retain);
    FakeResource &r = f.add("a");
    FakeResource &fresh = f.add("b"); // used every frame: never unloaded
    f.ticks(c.used_in);
    f.m.resource_used(r);
    unsigned unloaded = 0;
    for (unsigned frame = c.used_in + 1; frame <= c.unloaded_in + 40; ++frame) {
      f.m.resource_used(fresh);
      f.m.tick();
      ASSERT_EQ(f.m.get_frame(), frame);
      if (!unloaded && state_of(f.m, r) == Record::NOT_LOADED)
        unloaded = frame;
      ASSERT_EQ(state_of(f.m, fresh), Record::LOADED) << "frame " << frame;
    }
    EXPECT_EQ(unloaded, c.unloaded_in);
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "unloaded a"), 1);
    EXPECT_EQ(f.m.get_total_data_size(), fresh.get_data_size());
  }
}

TEST(ResourceManager, NothingIsUnloadedEarlyInTheFirstFrames) {
  // In the first frames frame - retain would wrap below zero.
  {
    SCOPED_TRACE("by size, 30 frames of retention");
    Fixture f;
    f.m.set_async_loads(false);
    f.m.set_size_limit(1);
    FakeResource &a = f.add("a");
    FakeResource &b = f.add("b");
    f.m.resource_used(a);
    f.ticks(1);
    f.m.resource_used(b);
    for (unsigned frame = 2; frame <= 30; ++frame) {
      f.m.tick();
      ASSERT_EQ(state_of(f.m, a), Record::LOADED) << "frame " << frame;
      ASSERT_EQ(state_of(f.m, b), Record::LOADED) << "frame " << frame;
    }
    // a, last used in frame 0, may go in frame 31; b, from frame 1, in 32.
    f.m.tick();
    EXPECT_EQ(state_of(f.m, a), Record::NOT_LOADED);
    EXPECT_EQ(state_of(f.m, b), Record::LOADED);
    f.m.tick();
    EXPECT_EQ(state_of(f.m, b), Record::NOT_LOADED);
    EXPECT_EQ(f.m.get_total_data_size(), 0u);
  }
  {
    // Loaded on request without a use: the age check runs as soon as the
    // load finishes, and what just loaded must stay.
    SCOPED_TRACE("by age, a fresh asynchronous load");
    Fixture f;
    f.m.set_max_retain_frames(5);
    FakeResource &a = f.add("a");
    f.m.load_resource(a);
    ASSERT_TRUE(tick_until(f.m, [&] { return state_of(f.m, a) == Record::LOADED; }));
    ASSERT_LT(f.m.get_frame(), 6u);
    while (f.m.get_frame() < 5) {
      f.m.tick();
      ASSERT_EQ(state_of(f.m, a), Record::LOADED) << "frame " << f.m.get_frame();
    }
    f.m.tick();
    EXPECT_EQ(state_of(f.m, a), Record::NOT_LOADED);
    EXPECT_EQ(f.log, (std::vector<std::string>{"loaded a", "unloaded a"}));
  }
}

TEST(ResourceManager, UnloadingBySizePicksTheLargestAgeTimesSize) {
  struct Item {
    const char *name;
    std::uint64_t size;
    unsigned used_in;
  };
  struct Case {
    const char *name;
    std::vector<Item> items;
    std::uint64_t limit;
    std::vector<std::string> unloaded; // in order
  } cases[] = {
      // In frame 12: a 2*100, b 12*30, c 7*50.
      {"age times size", {{"a", 100, 10}, {"b", 30, 0}, {"c", 50, 5}}, 170, {"unloaded b"}},
      {"until under the limit", {{"a", 100, 10}, {"b", 30, 0}, {"c", 50, 5}}, 100, {"unloaded b", "unloaded c"}},
      {"recent ones stay", {{"a", 100, 10}, {"b", 30, 0}, {"c", 50, 11}}, 1, {"unloaded b", "unloaded a"}},
      {"under the limit", {{"a", 100, 10}, {"b", 30, 0}}, 130, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.m.set_async_loads(false);
    f.m.set_min_retain_frames(1);
    std::map<unsigned, std::vector<FakeResource *>> by_frame;
    for (const Item &item : c.items) {
      FakeResource &r = f.add(item.name);
      r.size_override = item.size;
      by_frame[item.used_in].push_back(&r);
    }
    for (unsigned frame = 0; frame <= 11; ++frame) {
      for (FakeResource *r : by_frame[frame])
        f.m.resource_used(*r);
      if (frame < 11)
        f.m.tick();
    }
    f.log.clear();
    f.m.set_size_limit(c.limit);
    f.m.tick(); // frame 12
    EXPECT_EQ(f.log, c.unloaded);
    std::uint64_t loaded = 0;
    for (auto &r : f.owned)
      if (f.m.is_resource_loaded(*r))
        loaded += r->get_data_size();
    EXPECT_EQ(f.m.get_total_data_size(), loaded);
  }
}

TEST(ResourceManager, WatchersMayCallBackIntoTheManager) {
  // Unloading by age tells watchers under the map lock; they remove
  // resources, use them again and change the watcher lists.
  Fixture f;
  f.m.set_async_loads(false);
  f.m.set_max_retain_frames(2);
  FakeResource &a = f.add("a");
  FakeResource &b = f.add("b");
  FakeResource &c = f.add("c");
  FakeResource &d = f.add("d");
  std::vector<std::string> second_log;
  Watcher second(second_log, "2:");
  f.m.watch_resource(b, second);
  second.name(b, "b");
  // Records are visited in address order: the earlier of a and c removes
  // the later one, due as well, before its turn comes.
  FakeResource &first = &a < &c ? a : c;
  FakeResource &later = &a < &c ? c : a;
  std::string first_name = &a < &c ? "a" : "c", later_name = &a < &c ? "c" : "a";
  f.watcher.hook = [&](const std::string &what, Kvt::GL::Resource &r) {
    if (what != "unloaded")
      return;
    if (&r == &first) {
      later.set_manager(nullptr);
    } else if (&r == &b) {
      f.m.unwatch_resource(b, second); // the next watcher of this one
      b.set_manager(nullptr);          // and itself
      EXPECT_FALSE(f.m.is_resource_loaded(b));
    } else if (&r == &d) {
      f.m.resource_used(d); // loads it again at once
    }
  };
  for (FakeResource *r : {&a, &b, &c, &d})
    f.m.resource_used(*r);
  f.log.clear();
  second_log.clear();
  f.ticks(3);
  std::set<std::string> events(f.log.begin(), f.log.end());
  EXPECT_EQ(events, (std::set<std::string>{"unloaded " + first_name, "removed " + later_name, "unloaded b",
                                           "removed b", "unloaded d", "loaded d"}));
  EXPECT_EQ(f.log.size(), events.size());
  EXPECT_TRUE(second_log.empty());
  EXPECT_EQ(state_of(f.m, d), Record::LOADED);
  EXPECT_EQ(first.get_manager(), &f.m);
  EXPECT_EQ(later.get_manager(), nullptr);
  EXPECT_EQ(f.m.get_total_data_size(), d.get_data_size());

  // A watcher that removes the resource when told it has loaded, on the
  // loading thread's path through tick.
  f.m.set_async_loads(true);
  f.watcher.hook = [&](const std::string &what, Kvt::GL::Resource &r) {
    if (what == "loaded" && &r == &first)
      first.set_manager(nullptr);
  };
  f.log.clear();
  f.m.resource_used(first);
  ASSERT_TRUE(tick_until(f.m, [&] { return f.log.size() >= 2; }));
  EXPECT_EQ(f.log, (std::vector<std::string>{"loaded " + first_name, "removed " + first_name}));
  EXPECT_EQ(f.m.get_total_data_size(), d.get_data_size());
}

TEST(ResourceManager, RemovingAQueuedResource) {
  Blocked f;
  f.block();
  FakeResource &r = f.request("queued", 0);
  r.set_manager(nullptr);
  EXPECT_EQ(f.log, std::vector<std::string>{"removed queued"});
  f.release();
  EXPECT_TRUE(f.started.empty());
}

TEST(ResourceManager, RemovingWhatTheThreadWorksOnWaitsForIt) {
  Fixture f;
  Gate entered, leave;
  std::atomic<bool> step_returned{false};
  FakeResource &r = f.add("a", "AS");
  r.script[0].action = [&] {
    entered.open();
    EXPECT_TRUE(leave.wait());
    step_returned = true;
  };
  f.m.resource_used(r);
  f.m.tick();
  ASSERT_TRUE(entered.wait());

  // Opens the door from outside while the main thread waits in removal. The
  // pause only makes it likely that removal is already waiting; the check
  // below holds either way.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    leave.open();
  });
  f.watcher.hook = [&](const std::string &, Kvt::GL::Resource &) { EXPECT_TRUE(step_returned); };
  r.set_manager(nullptr);
  opener.join();
  EXPECT_EQ(f.log, std::vector<std::string>{"removed a"});
  EXPECT_EQ(r.trace.size(), 1u);
  EXPECT_EQ(r.unloads, 1);
  EXPECT_EQ(live_loaders(), 0);
  EXPECT_EQ(f.m.get_loading_thread().get_count(), 0u);
  f.ticks(3);
  EXPECT_EQ(r.trace.size(), 1u);
}

TEST(ResourceManager, RemovingAFinishedResourceLoadsItFirst) {
  Fixture f;
  FakeResource &r = f.add("a", "A");
  f.m.resource_used(r);
  f.m.tick();
  ASSERT_TRUE(f.m.wait_for_loading_thread(deadline()));
  EXPECT_EQ(state_of(f.m, r), Record::LOAD_FINISHED);
  r.set_manager(nullptr);
  EXPECT_EQ(f.log, (std::vector<std::string>{"loaded a", "removed a"}));
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(f.m.get_total_data_size(), 0u);
}

TEST(ResourceManager, DestroyingWithWorkInFlightEndsAndTellsEveryWatcher) {
  // Queued, in the thread (one of them held at a gate), waiting for the main
  // thread and finished, as the number of ticks before the end varies.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> log;
    Watcher outside(log);
    Gate gate;
    std::unique_ptr<Fixture> f(new Fixture);
    for (int i = 0; i < 10; ++i) {
      std::string name = "r" + std::to_string(i);
      FakeResource &r = f->add(name, i % 3 == 0 ? "ASA" : "AA");
      if (i == 4)
        r.script[1].action = [&gate] { EXPECT_TRUE(gate.wait()); };
      f->m.watch_resource(r, outside);
      outside.name(r, name);
      f->m.resource_used(r);
    }
    f->ticks(unsigned(round));
    std::vector<std::unique_ptr<FakeResource>> resources = std::move(f->owned);
    std::thread opener([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.open();
    });
    auto done = std::async(std::launch::async, [&f] { f.reset(); });
    bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    opener.join();
    ASSERT_TRUE(ended) << "destruction hangs";
    std::set<std::string> removed;
    for (const std::string &e : log)
      if (e.compare(0, 8, "removed ") == 0)
        removed.insert(e);
    EXPECT_EQ(removed.size(), 10u);
    for (auto &r : resources)
      EXPECT_EQ(r->get_manager(), nullptr);
    EXPECT_EQ(live_loaders(), 0);
  }
}

TEST(ResourceManager, DestroyingTellsEveryWatcherOfRemoval) {
  std::vector<std::string> log;
  Watcher watcher(log);
  std::vector<std::unique_ptr<FakeResource>> resources;
  {
    MemoryCollection items;
    Manager m;
    for (int i = 0; i < 6; ++i) {
      std::string name = "r" + std::to_string(i);
      items.put(name, name);
      resources.push_back(std::make_unique<FakeResource>("AS"));
      resources.back()->set_manager(&m);
      m.set_resource_location(*resources.back(), items, name);
      m.watch_resource(*resources.back(), watcher);
      watcher.name(*resources.back(), name);
      m.resource_used(*resources.back());
    }
    m.tick();
  }
  std::multiset<std::string> removed;
  for (auto &e : log)
    if (e.compare(0, 8, "removed ") == 0)
      removed.insert(e);
  EXPECT_EQ(removed.size(), 6u);
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()).size(), 6u);
  EXPECT_EQ(live_loaders(), 0);
}

TEST(ResourceManager, TryRemoveRefusesWhatTheThreadWorksOn) {
  Fixture f;
  FakeResource &r = f.add("a", "AS");
  Gate entered, leave;
  r.script[0].action = [&] {
    entered.open();
    EXPECT_TRUE(leave.wait());
  };
  Record record(f.m, r);
  record.location = Manager::ResourceLocation(f.items, "a");
  Manager::LoadingThread thread;
  thread.add_resource(record);
  EXPECT_EQ(thread.get_count(), 1u);
  ASSERT_TRUE(entered.wait());
  EXPECT_FALSE(thread.try_remove_resource(record));
  EXPECT_EQ(thread.get_count(), 1u);
  leave.open();
  ASSERT_TRUE(thread.wait_idle(deadline()));
  // Waiting for the main thread now: taken back, not finished.
  EXPECT_TRUE(thread.try_remove_resource(record));
  EXPECT_EQ(thread.get_count(), 0u);
  EXPECT_EQ(record.state, Record::LOADING);
  EXPECT_TRUE(thread.try_remove_resource(record)); // in neither queue
  EXPECT_FALSE(thread.sync());
  record.finish_loading(false);
  EXPECT_EQ(live_loaders(), 0);
}

TEST(ResourceManager, TerminatingWithAWakeUpPendingIsQuiet) {
  // The wake-up semaphore counts to one; terminating again while a wake-up
  // is still pending must not signal past it.
  for (int i = 0; i < 20; ++i) {
    Manager::LoadingThread thread;
    thread.terminate();
    thread.terminate();
  }
  for (int i = 0; i < 20; ++i) {
    Fixture f;
    FakeResource &r = f.add("a");
    f.m.resource_used(r);
    f.m.tick(); // a wake-up for the thread, maybe not yet taken
  }
  SUCCEED();
}

TEST(ResourceManager, RandomOperationsWithTheRealThread) {
  // Adds, removes, uses and ticks in a fixed random order; loaders step on
  // both threads, some fail on either side, some have no data.
  std::mt19937 random(20240917);
  auto chance = [&](unsigned percent) { return random() % 100 < percent; };
  MemoryCollection items;
  std::vector<std::string> log;
  Watcher watcher(log);
  Manager m;
  for (int i = 0; i < 20; ++i)
    items.put("item" + std::to_string(i), std::string(100 + i * 37, char('a' + i)));
  std::vector<std::unique_ptr<FakeResource>> live;
  m.set_max_retain_frames(6);
  m.set_size_limit(2000);
  m.set_min_retain_frames(2);
  int errors = 0;

  for (int op = 0; op < 1000; ++op) {
    unsigned what = random() % 100;
    if (what < 20 || live.empty()) {
      std::string steps;
      for (unsigned n = 1 + random() % 4; n > 0; --n)
        steps += chance(60) ? 'A' : 'S';
      live.push_back(std::make_unique<FakeResource>(steps, chance(30) ? 1 : 0));
      FakeResource &r = *live.back();
      r.record_states = false;
      if (chance(10)) {
        unsigned bad = random() % steps.size();
        r.script[bad].action = [] { throw std::runtime_error("scripted failure"); };
      }
      r.set_manager(&m);
      std::string name = chance(5) ? "missing" : "item" + std::to_string(random() % 20);
      m.set_resource_location(r, items, name);
      if (chance(50))
        m.watch_resource(r, watcher);
    } else if (what < 35) {
      std::size_t i = random() % live.size();
      if (chance(50))
        live[i]->set_manager(nullptr);
      live.erase(live.begin() + long(i));
    } else if (what < 70) {
      try {
        m.resource_used(*live[random() % live.size()]);
      } catch (const std::exception &) {
        ++errors;
      }
    } else {
      try {
        m.tick();
      } catch (const std::exception &) {
        ++errors;
      }
    }
  }
  EXPECT_GT(errors, 0);

  // Everything settles: nothing left in the thread, the total matches.
  for (int i = 0; i < 200 && m.get_loading_thread().get_count() != 0; ++i) {
    ASSERT_TRUE(m.wait_for_loading_thread(deadline()));
    try {
      m.tick();
    } catch (const std::exception &) {
    }
  }
  EXPECT_EQ(m.get_loading_thread().get_count(), 0u);
  std::uint64_t loaded = 0;
  for (auto &r : live)
    if (r->get_manager() && m.is_resource_loaded(*r))
      loaded += m.get_managed_resource(*r)->data_size;
  EXPECT_EQ(m.get_total_data_size(), loaded);
  live.clear();
  EXPECT_EQ(live_loaders(), 0);
}
