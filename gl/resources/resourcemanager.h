#ifndef KVT_GL_RESOURCES_RESOURCEMANAGER_H
#define KVT_GL_RESOURCES_RESOURCEMANAGER_H

#include "core/mutex.h"
#include "core/noncopyable.h"
#include "core/semaphore.h"
#include "core/thread.h"
#include "core/timedelta.h"
#include "gl/objects/resource.h"
#include "gl/objects/resourceobserver.h"
#include "gl/platform/except.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kvt {
namespace IO {
class Seekable;
}
namespace DataFile {
class Collection;
}

namespace GL {

// Loads textures and meshes late and spreads the work over frames: the
// CPU-bound steps of a loader run on a background thread, the GL-bound ones
// on the main thread in tick(). Unloads what has not been used for a while,
// or the oldest and largest data when the total exceeds a limit. Every
// operation belongs to the main thread.
class ResourceManager : public Resource::Manager, private NonCopyable {
public:
  enum LoadingPolicy {
    // As soon as the location is known.
    LOAD_IMMEDIATELY = 0,
    // On first use.
    LOAD_ON_DEMAND = 1,
    // Only through load_resource.
    LOAD_MANUALLY = 2
  };

  // Where a resource's data lives; no collection means no location.
  struct ResourceLocation {
    DataFile::Collection *collection = nullptr;
    std::string name;

    ResourceLocation() {}
    ResourceLocation(DataFile::Collection &c, const std::string &n) : collection(&c), name(n) {}
  };

  // The manager's record of one resource.
  struct ManagedResource : public Record, private NonCopyable {
    enum State {
      NOT_LOADED = 0,
      // Waiting in the manager's queue.
      LOAD_QUEUED = 1,
      // A loader is running, on the loading thread or synchronously.
      LOADING = 2,
      // The loader has completed; not yet finalised on the main thread.
      LOAD_FINISHED = 3,
      LOADED = 4,
      // The loading thread caught an exception.
      LOAD_ERROR = 5
    };

    ManagedResource();
    ManagedResource(ResourceManager &manager, Resource &resource);
    ~ManagedResource();

    // Opens the data and creates the loader; on failure nothing changes.
    void start_loading();
    // Runs the loader's steps that belong to the calling side (the main
    // thread when sync is true); true once the loader has completed.
    bool process(bool sync);
    // Drops the loader and the data stream. Not ok: the resource is unloaded
    // and the record is NOT_LOADED again. Ok: LOADED with its data size,
    // which is returned (0 when not ok). Watchers are told nothing here.
    std::uint64_t finish_loading(bool ok);
    // Releases the resource's data; watchers are told nothing here.
    void unload();

    // The manager that keeps the record, told of loads it finishes.
    ResourceManager *manager = nullptr;
    Resource *resource = nullptr;
    ResourceLocation location;
    // Mesh before texture: the resource's load priority is not zero.
    bool high_priority = false;
    // The open data stream and the resource's AsyncLoader, from
    // start_loading to finish_loading.
    struct Loading;
    std::unique_ptr<Loading> loading;
    // The loading thread moves it on while the record is in its hands, and
    // the main thread looks at it at any time.
    std::atomic<State> state{NOT_LOADED};
    unsigned last_used = 0;
    std::uint64_t data_size = 0;
    std::vector<ResourceObserver *> watchers;
    // The location's name as it was when loading began: what the loading
    // thread names in its errors, safe from a new location set meanwhile.
    std::string loading_name;
    // remove_resource has begun; a nested removal from a watcher does
    // nothing.
    bool removing = false;
  };

  // The background thread that runs the loader steps that need no GL.
  class LoadingThread : public Thread {
  public:
    // Launches the thread.
    LoadingThread();
    ~LoadingThread() override;

    // Starts loading the record and hands it to the thread, or keeps it for
    // sync() when its first step needs the main thread.
    void add_resource(ManagedResource &r);
    // Takes the record back, waiting while the thread works on it, and
    // finishes it (LOADED when its loader had completed).
    void remove_resource(ManagedResource &r);
    // As remove_resource without waiting and without finishing: false while
    // the thread works on the record.
    bool try_remove_resource(ManagedResource &r);
    // Main-thread side, once per frame: throws the oldest error of the
    // thread, adjusts the capacity, runs the main-thread steps and finishes
    // completed and failed records, starting no more of them once the
    // budget is spent. True when any record was finished.
    bool sync();
    // The main-thread time of one sync(): 1 ms; 0 for no limit.
    void set_sync_budget(const Time::TimeDelta &b) { budget = b; }
    const Time::TimeDelta &get_sync_budget() const { return budget; }
    // Bytes of resources finished since the last call.
    std::uint64_t get_and_reset_loaded_size();
    // Stops and joins the thread and forgets both queues. The thread does
    // not come back.
    void terminate();
    // Waits until no step of the thread's own is left (all it holds waits
    // for the main thread), polling within the timeout. True when idle.
    bool wait_idle(const Time::TimeDelta &timeout);

    unsigned get_capacity() const;
    unsigned get_count() const;

  protected:
    void main() override;

  private:
    // With queue_mutex held. The semaphore counts at most one wake-up, and
    // one pending wake-up is all the thread needs.
    void wake();

    Semaphore sem;
    mutable Mutex queue_mutex;
    std::list<ManagedResource *> async_queue;
    std::list<ManagedResource *> sync_queue;
    unsigned capacity = 2;
    unsigned count = 0;
    std::list<resource_load_error> errors;
    Mutex data_mutex;
    std::uint64_t loaded_size = 0;
    bool done = false;
    bool wake_pending = false;
    Time::TimeDelta budget = Time::msec;
  };

  ResourceManager();
  // Stops the loading thread, then forgets every resource (each resource
  // leaves the manager; its watchers get resource_removed).
  virtual ~ResourceManager();

  void set_loading_policy(LoadingPolicy p) { policy = p; }
  LoadingPolicy get_loading_policy() const { return policy; }
  // False: load_resource loads at once on the calling thread.
  void set_async_loads(bool a) { async_loads = a; }
  bool get_async_loads() const { return async_loads; }
  // Bytes of GPU data kept loaded at most; 0 is no limit.
  void set_size_limit(std::uint64_t l) { size_limit = l; }
  std::uint64_t get_size_limit() const { return size_limit; }
  // A resource used within this many frames is never unloaded for size.
  void set_min_retain_frames(unsigned f) { min_retain_frames = f; }
  unsigned get_min_retain_frames() const { return min_retain_frames; }
  // A loaded resource unused for more frames is unloaded; 0 never.
  void set_max_retain_frames(unsigned f) { max_retain_frames = f; }
  unsigned get_max_retain_frames() const { return max_retain_frames; }

  // Registration, through Resource::set_manager. A second registration and
  // any per-resource call for an unknown resource throw Kvt::key_error with
  // the resource's address.
  void add_resource(Resource &res) override;
  ManagedResource *get_managed_resource(const Resource &res) override;
  void remove_resource(Resource &res) override;

  void set_resource_location(Resource &res, DataFile::Collection &collection, const std::string &name);
  void set_resource_location(Resource &res, const ResourceLocation &location);
  // Null when none is set.
  const ResourceLocation *get_resource_location(const Resource &res) const;
  void watch_resource(Resource &res, ResourceObserver &observer) override;
  void unwatch_resource(Resource &res, ResourceObserver &observer) override;
  bool is_resource_loaded(const Resource &res) const override;

  // The resource is about to be drawn: loads it when due and notes the
  // frame. Does nothing for an unknown resource.
  void resource_used(const Resource &res) override;
  // Queues the resource, or loads it now without asynchronous loads. Throws
  // std::runtime_error "no location" when it has none.
  void load_resource(Resource &res);
  // Once per frame: finishes and starts loads, throws the loading thread's
  // errors one per call, and unloads by age and by size.
  void tick();

  // The sum of the data sizes of loaded resources, as last collected.
  std::uint64_t get_total_data_size() const { return total_data_size; }
  unsigned get_frame() const { return frame; }
  // How long one tick may run the main-thread steps of loaders before it
  // leaves the rest for the next frame: 1 ms; 0 for no limit. A step once
  // begun runs to its end.
  void set_tick_budget(const Time::TimeDelta &b) { thread.set_sync_budget(b); }
  const Time::TimeDelta &get_tick_budget() const { return thread.get_sync_budget(); }
  // See LoadingThread::wait_idle; for loading screens and tests.
  bool wait_for_loading_thread(const Time::TimeDelta &timeout) { return thread.wait_idle(timeout); }
  const LoadingThread &get_loading_thread() const { return thread; }

private:
  friend struct ManagedResource;
  friend class LoadingThread;

  // Null when unknown.
  ManagedResource *find(const Resource &res) const;
  ManagedResource &get(const Resource &res) const;
  void dispatch_work();
  void unload_by_age();
  void unload_by_size();
  // Tells the resource's watchers, each only while the resource is still
  // registered and the watcher still watches it, so that a watcher may
  // remove the resource or other watchers.
  void notify(Resource &res, void (ResourceObserver::*event)(Resource &));

  LoadingPolicy policy = LOAD_ON_DEMAND;
  bool async_loads = true;
  mutable Mutex map_mutex;
  std::map<const Resource *, ManagedResource> resources;
  std::list<ManagedResource *> queue;
  std::uint64_t total_data_size = 0;
  std::uint64_t size_limit = 0;
  unsigned frame = 0;
  unsigned min_retain_frames = 30;
  unsigned max_retain_frames = 0;
  unsigned next_unload = 0;
  // Last, so that it stops before the records it works on go.
  LoadingThread thread;
};

} // namespace GL
} // namespace Kvt

#endif
