// Resources whose loaders follow a script, and observers that log what they
// are told: the manager's logic without GL.
#ifndef KVT_TESTS_GL_RESOURCES_FAKERESOURCE_H
#define KVT_TESTS_GL_RESOURCES_FAKERESOURCE_H

#include "core/time.h"
#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "gl/objects/resource.h"
#include "gl/resources/resourcemanager.h"
#include "io/seekable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KvtTest {

typedef Kvt::GL::ResourceManager Manager;
typedef Kvt::GL::ResourceManager::ManagedResource Record;

// Long enough for a sanitizer build on a loaded two-core machine; a wait
// that runs out fails its test instead of hanging it.
inline Kvt::Time::TimeDelta deadline() { return Kvt::Time::msec * 30000; }

// A one-shot door: waiters block until it opens, within the deadline.
class Gate {
public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    cond.notify_all();
  }
  // False when the deadline passed first.
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::seconds(30), [this] { return opened; });
  }
  bool is_open() {
    std::lock_guard<std::mutex> lock(mutex);
    return opened;
  }

private:
  std::mutex mutex;
  std::condition_variable cond;
  bool opened = false;
};

// Live loaders of every fake resource, to show that none is leaked.
inline std::atomic<int> &live_loaders() {
  static std::atomic<int> n{0};
  return n;
}

// One step of a loader: where it must run and what it does besides.
struct Step {
  bool sync;
  std::function<void()> action;
};

class FakeResource : public Kvt::GL::Resource {
public:
  // steps: 'A' for a step that may run on the loading thread, 'S' for one
  // that needs the main thread. The first step reads the whole stream.
  explicit FakeResource(const std::string &steps = "A", int priority = 0) : priority(priority) {
    for (char c : steps)
      script.push_back(Step{c == 'S', nullptr});
  }
  ~FakeResource() override { set_manager(nullptr); }

  int get_load_priority() const override { return priority; }

  AsyncLoader *load(Kvt::IO::Seekable &io, const Kvt::GL::TextureSettings *) override {
    ++loads_started;
    if (on_load)
      on_load();
    if (no_loader)
      return nullptr;
    return new Loader(*this, io);
  }

  std::uint64_t get_data_size() const override { return loaded ? size_override ? size_override : content.size() : 0; }

  void unload() override {
    ++unloads;
    loaded = false;
    content.clear();
  }

  struct Trace {
    unsigned step;
    bool on_main;
  };

  std::vector<Step> script;
  int priority;
  bool no_loader = false;
  std::uint64_t size_override = 0;
  bool record_states = true;
  // Called on the main thread whenever a loader is asked for.
  std::function<void()> on_load;
  std::thread::id main_thread = std::this_thread::get_id();

  // Written by the loader; read by the test once the manager has finished.
  std::string content;
  bool loaded = false;
  std::vector<Trace> trace;
  std::vector<Record::State> states_seen;
  int loads_started = 0;
  int unloads = 0;

private:
  class Loader : public AsyncLoader {
  public:
    Loader(FakeResource &r, Kvt::IO::Seekable &io) : res(r), io(io) { ++live_loaders(); }
    ~Loader() override { --live_loaders(); }

    bool needs_sync() const override { return res.script[next].sync; }

    bool process() override {
      res.trace.push_back(Trace{next, std::this_thread::get_id() == res.main_thread});
      if (res.record_states && res.manager)
        res.states_seen.push_back(static_cast<Kvt::GL::ResourceManager *>(res.manager)->get_managed_resource(res)->state);
      if (next == 0) {
        char buffer[256];
        while (unsigned n = io.read(buffer, sizeof(buffer)))
          data.append(buffer, n);
      }
      if (res.script[next].action)
        res.script[next].action();
      if (++next < res.script.size())
        return false;
      res.content = data;
      res.loaded = true;
      return true;
    }

  private:
    FakeResource &res;
    Kvt::IO::Seekable &io;
    std::string data;
    unsigned next = 0;
  };
};

// A collection whose items are strings held in memory.
class MemoryCollection : public Kvt::DataFile::Collection {
public:
  MemoryCollection() { add_source(source); }

  void put(const std::string &name, const std::string &bytes) {
    store.push_back(std::make_unique<std::string>(bytes));
    source.add_object(name, store.back()->data(), unsigned(store.back()->size()));
  }

private:
  Kvt::DataFile::BuiltinSource source;
  std::vector<std::unique_ptr<std::string>> store;
};

// Logs every event as "loaded a", "unloaded a", "removed a" by resource
// name; a hook may act on each event.
class Watcher : public Kvt::GL::ResourceObserver {
public:
  explicit Watcher(std::vector<std::string> &log, const std::string &tag = std::string()) : log(log), tag(tag) {}

  void name(const Kvt::GL::Resource &r, const std::string &n) { names.push_back({&r, n}); }

  void resource_loaded(Kvt::GL::Resource &r) override { event("loaded", r); }
  void resource_unloaded(Kvt::GL::Resource &r) override { event("unloaded", r); }
  void resource_removed(Kvt::GL::Resource &r) override { event("removed", r); }

  std::function<void(const std::string &, Kvt::GL::Resource &)> hook;

private:
  void event(const std::string &what, Kvt::GL::Resource &r) {
    std::string n = "?";
    for (auto &p : names)
      if (p.first == &r)
        n = p.second;
    log.push_back(tag + what + " " + n);
    if (hook)
      hook(what, r);
  }

  std::vector<std::string> &log;
  std::string tag;
  std::vector<std::pair<const Kvt::GL::Resource *, std::string>> names;
};

// Ticks until the condition holds, letting the loading thread finish its
// part before each tick; fails the test when the deadline passes.
inline bool tick_until(Manager &m, const std::function<bool()> &done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    if (!m.wait_for_loading_thread(deadline()))
      return false;
    m.tick();
  }
  return true;
}

} // namespace KvtTest

#endif
