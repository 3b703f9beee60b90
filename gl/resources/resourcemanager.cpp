#include "gl/resources/resourcemanager.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/time.h"
#include "datafile/collection.h"
#include "gl/objects/resource.h"
#include "gl/objects/texturesettings.h"
#include "io/seekable.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Kvt {
namespace GL {

// ---- records ----

struct ResourceManager::ManagedResource::Loading {
  std::unique_ptr<IO::Seekable> io;
  std::unique_ptr<Resource::AsyncLoader> loader;
};

ResourceManager::ManagedResource::ManagedResource() {}

ResourceManager::ManagedResource::ManagedResource(ResourceManager &m, Resource &r)
    : manager(&m), resource(&r), high_priority(r.get_load_priority() != 0) {}

ResourceManager::ManagedResource::~ManagedResource() = default;

void ResourceManager::ManagedResource::start_loading() {
  std::unique_ptr<IO::Seekable> opened(location.collection->open_raw(location.name));
  if (!opened)
    throw resource_load_error(location.name, "open failed");
  std::unique_ptr<Resource::AsyncLoader> created(resource->load(*opened, TextureSettings::of(location.collection)));
  if (!created)
    throw std::logic_error("no loader created");
  loading_name = location.name;
  loading.reset(new Loading{std::move(opened), std::move(created)});
  state = LOADING;
}

bool ResourceManager::ManagedResource::process(bool sync) {
  for (;;) {
    if (state == LOAD_FINISHED)
      return true;
    if (loading->loader->needs_sync() != sync)
      return false;
    if (loading->loader->process()) {
      state = LOAD_FINISHED;
      return true;
    }
  }
}

std::uint64_t ResourceManager::ManagedResource::finish_loading(bool ok) {
  // The loader may read from the stream while it dies.
  if (loading)
    loading->loader.reset();
  loading.reset();
  if (!ok) {
    state = NOT_LOADED;
    data_size = 0;
    resource->unload();
    return 0;
  }
  data_size = resource->get_data_size();
  state = LOADED;
  return data_size;
}

void ResourceManager::ManagedResource::unload() {
  resource->unload();
  state = NOT_LOADED;
  data_size = 0;
}

// ---- loading thread ----

ResourceManager::LoadingThread::LoadingThread() : Thread("resource loader"), sem(1) { launch(); }

ResourceManager::LoadingThread::~LoadingThread() { terminate(); }

void ResourceManager::LoadingThread::wake() {
  if (!wake_pending) {
    wake_pending = true;
    sem.signal();
  }
}

void ResourceManager::LoadingThread::main() {
  bool looked = false;
  for (;;) {
    ManagedResource *r = nullptr;
    {
      Mutex::Lock lock(queue_mutex);
      if (done)
        return;
      if (!async_queue.empty())
        r = async_queue.front();
    }
    if (!r) {
      // A record usually comes back within a tick of the main thread, after
      // its step there: the thread looks for it a little while before it
      // sleeps, as a wake-up through the semaphore takes longer than that
      // step on a machine that is not idle, and it would pay it for nearly
      // every record.
      if (!looked) {
        looked = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
          Mutex::Lock lock(queue_mutex);
          if (done || !async_queue.empty())
            break;
        }
        continue;
      }
      looked = false;
      sem.wait();
      Mutex::Lock lock(queue_mutex);
      wake_pending = false;
      continue;
    }

    looked = false;
    // The front record is ours until it moves on: the main thread neither
    // steps it nor takes it away meanwhile.
    std::unique_ptr<resource_load_error> error;
    try {
      r->process(false);
    } catch (const std::exception &e) {
      error.reset(new resource_load_error(r->loading_name, e));
    }

    // The error, the failed state and the move are seen together, so the
    // tick that throws the error finds the record ready to be reset.
    Mutex::Lock lock(queue_mutex);
    if (error) {
      errors.push_back(*error);
      r->state = ManagedResource::LOAD_ERROR;
    }
    async_queue.pop_front();
    sync_queue.push_back(r);
  }
}

void ResourceManager::LoadingThread::add_resource(ManagedResource &r) {
  r.start_loading();
  Mutex::Lock lock(queue_mutex);
  if (r.loading->loader->needs_sync()) {
    sync_queue.push_back(&r);
  } else {
    bool was_empty = async_queue.empty();
    async_queue.push_back(&r);
    if (was_empty)
      wake();
  }
  ++count;
}

void ResourceManager::LoadingThread::remove_resource(ManagedResource &r) {
  for (;;) {
    {
      Mutex::Lock lock(queue_mutex);
      if (async_queue.empty() || async_queue.front() != &r) {
        auto it = std::find(async_queue.begin(), async_queue.end(), &r);
        if (it != async_queue.end()) {
          async_queue.erase(it);
          --count;
        } else {
          it = std::find(sync_queue.begin(), sync_queue.end(), &r);
          if (it != sync_queue.end()) {
            sync_queue.erase(it);
            --count;
          }
        }
        break;
      }
    }
    // The thread is running one of the record's steps; it moves the record
    // on as soon as that step returns.
    Time::sleep(Time::msec);
  }
  bool ok = r.state == ManagedResource::LOAD_FINISHED;
  std::uint64_t bytes = r.finish_loading(ok);
  {
    Mutex::Lock lock(data_mutex);
    loaded_size += bytes;
  }
  if (ok)
    r.manager->notify(*r.resource, &ResourceObserver::resource_loaded);
}

bool ResourceManager::LoadingThread::try_remove_resource(ManagedResource &r) {
  Mutex::Lock lock(queue_mutex);
  if (!async_queue.empty() && async_queue.front() == &r)
    return false;
  auto it = std::find(async_queue.begin(), async_queue.end(), &r);
  if (it != async_queue.end()) {
    async_queue.erase(it);
    --count;
    return true;
  }
  it = std::find(sync_queue.begin(), sync_queue.end(), &r);
  if (it != sync_queue.end()) {
    sync_queue.erase(it);
    --count;
  }
  return true;
}

bool ResourceManager::LoadingThread::sync() {
  {
    Mutex::Lock lock(queue_mutex);
    if (!errors.empty()) {
      resource_load_error e = errors.front();
      errors.pop_front();
      throw e;
    }
    // The thread ran dry with every place taken: it can take one more. Work
    // piling up for it: give places back, down to two.
    if (async_queue.empty() && count == capacity)
      capacity = count + 1;
    if (async_queue.size() > 2 && capacity > 2)
      --capacity;
  }

  // Steps run without the queue lock, so the thread can move its records
  // meanwhile; only the main thread takes records off the sync queue. Once
  // the main-thread work of this frame has taken its budget, the rest waits
  // for the next frame: a frame pays for one upload and a little more, not
  // for everything that happened to finish together.
  // A record is started only when a turn as long as the longest one of
  // this frame still fits, so the frame ends within the budget, or within
  // its first turn when that alone takes longer.
  typedef std::chrono::steady_clock Clock;
  auto end = Clock::now() + std::chrono::microseconds(budget.raw());
  Clock::duration longest_turn = Clock::duration::zero();
  bool finished = false;
  for (;;) {
    ManagedResource *r;
    {
      Mutex::Lock lock(queue_mutex);
      if (sync_queue.empty())
        break;
      r = sync_queue.front();
    }
    auto turn_start = Clock::now();
    if (budget && turn_start + longest_turn > end)
      break;
    struct TurnTimer {
      Clock::time_point start;
      Clock::duration &longest;
      ~TurnTimer() { longest = std::max(longest, Clock::now() - start); }
    } timer{turn_start, longest_turn};

    if (r->state != ManagedResource::LOAD_ERROR) {
      bool complete;
      try {
        complete = r->process(true);
      } catch (...) {
        // A loader whose step failed can't be stepped again: the record is
        // reset so that its next use tries afresh.
        {
          Mutex::Lock lock(queue_mutex);
          sync_queue.pop_front();
          --count;
        }
        r->finish_loading(false);
        throw;
      }
      if (!complete) {
        Mutex::Lock lock(queue_mutex);
        sync_queue.pop_front();
        bool was_empty = async_queue.empty();
        async_queue.push_back(r);
        if (was_empty)
          wake();
        continue;
      }
    }

    {
      Mutex::Lock lock(queue_mutex);
      sync_queue.pop_front();
      --count;
    }
    bool ok = r->state == ManagedResource::LOAD_FINISHED;
    std::uint64_t bytes = r->finish_loading(ok);
    {
      Mutex::Lock lock(data_mutex);
      loaded_size += bytes;
    }
    finished = true;
    // A watcher may remove the resource: the record is not touched after.
    if (ok)
      r->manager->notify(*r->resource, &ResourceObserver::resource_loaded);
  }
  return finished;
}

std::uint64_t ResourceManager::LoadingThread::get_and_reset_loaded_size() {
  Mutex::Lock lock(data_mutex);
  std::uint64_t size = loaded_size;
  loaded_size = 0;
  return size;
}

void ResourceManager::LoadingThread::terminate() {
  {
    Mutex::Lock lock(queue_mutex);
    done = true;
    wake();
  }
  join();
  Mutex::Lock lock(queue_mutex);
  async_queue.clear();
  sync_queue.clear();
  count = 0;
}

bool ResourceManager::LoadingThread::wait_idle(const Time::TimeDelta &timeout) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout.raw());
  for (;;) {
    {
      Mutex::Lock lock(queue_mutex);
      if (async_queue.empty())
        return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    Time::sleep(Time::msec);
  }
}

unsigned ResourceManager::LoadingThread::get_capacity() const {
  Mutex::Lock lock(queue_mutex);
  return capacity;
}

unsigned ResourceManager::LoadingThread::get_count() const {
  Mutex::Lock lock(queue_mutex);
  return count;
}

// ---- manager ----

ResourceManager::ResourceManager() {}

ResourceManager::~ResourceManager() {
  thread.terminate();
  for (;;) {
    Resource *res;
    {
      Mutex::Lock lock(map_mutex);
      if (resources.empty())
        break;
      res = resources.begin()->second.resource;
    }
    res->set_manager(nullptr);
    // A resource that didn't leave through set_manager is forgotten anyway.
    if (find(*res))
      remove_resource(*res);
  }
}

ResourceManager::ManagedResource *ResourceManager::find(const Resource &res) const {
  Mutex::Lock lock(map_mutex);
  auto it = resources.find(&res);
  if (it == resources.end())
    return nullptr;
  return const_cast<ManagedResource *>(&it->second);
}

ResourceManager::ManagedResource &ResourceManager::get(const Resource &res) const {
  ManagedResource *r = find(res);
  if (!r)
    throw key_error(&res);
  return *r;
}

void ResourceManager::add_resource(Resource &res) {
  Mutex::Lock lock(map_mutex);
  if (resources.count(&res))
    throw key_error(static_cast<const Resource *>(&res));
  resources.emplace(std::piecewise_construct, std::forward_as_tuple(&res), std::forward_as_tuple(*this, res));
}

ResourceManager::ManagedResource *ResourceManager::get_managed_resource(const Resource &res) { return &get(res); }

void ResourceManager::remove_resource(Resource &res) {
  ManagedResource &r = get(res);
  if (r.removing)
    return;
  r.removing = true;

  switch (r.state.load()) {
  case ManagedResource::LOAD_QUEUED:
    queue.remove(&r);
    r.state = ManagedResource::NOT_LOADED;
    break;
  case ManagedResource::LOADING:
  case ManagedResource::LOAD_FINISHED:
  case ManagedResource::LOAD_ERROR:
    thread.remove_resource(r);
    break;
  default:
    break;
  }
  // Bytes finished but not yet collected are counted before this
  // resource's own leave the total.
  total_data_size += thread.get_and_reset_loaded_size();
  if (r.state == ManagedResource::LOADED)
    total_data_size -= r.data_size;

  notify(res, &ResourceObserver::resource_removed);
  Mutex::Lock lock(map_mutex);
  resources.erase(&res);
}

void ResourceManager::set_resource_location(Resource &res, DataFile::Collection &collection,
                                            const std::string &name) {
  set_resource_location(res, ResourceLocation(collection, name));
}

void ResourceManager::set_resource_location(Resource &res, const ResourceLocation &location) {
  ManagedResource &r = get(res);
  r.location = location;
  if (policy == LOAD_IMMEDIATELY)
    load_resource(res);
}

const ResourceManager::ResourceLocation *ResourceManager::get_resource_location(const Resource &res) const {
  ManagedResource &r = get(res);
  return r.location.collection ? &r.location : nullptr;
}

void ResourceManager::watch_resource(Resource &res, ResourceObserver &observer) {
  Mutex::Lock lock(map_mutex);
  ManagedResource &r = get(res);
  if (std::find(r.watchers.begin(), r.watchers.end(), &observer) == r.watchers.end())
    r.watchers.push_back(&observer);
}

void ResourceManager::unwatch_resource(Resource &res, ResourceObserver &observer) {
  Mutex::Lock lock(map_mutex);
  ManagedResource &r = get(res);
  r.watchers.erase(std::remove(r.watchers.begin(), r.watchers.end(), &observer), r.watchers.end());
}

bool ResourceManager::is_resource_loaded(const Resource &res) const {
  ManagedResource *r = find(res);
  return r && r->state == ManagedResource::LOADED;
}

void ResourceManager::resource_used(const Resource &res) {
  ManagedResource *r = find(res);
  if (!r)
    return;
  if (r->state == ManagedResource::NOT_LOADED && policy != LOAD_MANUALLY) {
    load_resource(*r->resource);
    // A watcher told of a synchronous load may have removed the resource.
    r = find(res);
    if (!r)
      return;
  }
  r->last_used = frame;
  if (max_retain_frames != 0 && next_unload == 0)
    next_unload = frame + max_retain_frames + 1;
}

void ResourceManager::load_resource(Resource &res) {
  ManagedResource &r = get(res);
  if (!r.location.collection)
    throw std::runtime_error("no location");
  if (r.state != ManagedResource::NOT_LOADED)
    return;

  if (async_loads) {
    r.state = ManagedResource::LOAD_QUEUED;
    auto it = queue.begin();
    while (it != queue.end() && (*it)->high_priority >= r.high_priority)
      ++it;
    queue.insert(it, &r);
    return;
  }

  r.start_loading();
  try {
    while (!r.loading->loader->process()) {
    }
  } catch (...) {
    r.finish_loading(false);
    throw;
  }
  r.state = ManagedResource::LOAD_FINISHED;
  total_data_size += r.finish_loading(true);
  notify(res, &ResourceObserver::resource_loaded);
}

void ResourceManager::tick() {
  ++frame;
  bool finished;
  try {
    finished = thread.sync();
  } catch (...) {
    // Records finished before a failing step still count, or unloading
    // them later would take from a total that never had them.
    total_data_size += thread.get_and_reset_loaded_size();
    throw;
  }
  if (finished) {
    total_data_size += thread.get_and_reset_loaded_size();
    if (thread.get_count() < thread.get_capacity() && !queue.empty())
      dispatch_work();
  } else {
    if (thread.get_count() < thread.get_capacity() && !queue.empty())
      dispatch_work();
    if (frame < next_unload)
      return;
  }

  Mutex::Lock lock(map_mutex);
  if (max_retain_frames != 0 && frame >= next_unload)
    unload_by_age();
  if (size_limit != 0)
    unload_by_size();
}

void ResourceManager::dispatch_work() {
  queue.sort([](const ManagedResource *a, const ManagedResource *b) { return a->last_used > b->last_used; });

  // Even the latest request hasn't been used for more than 10 frames: the
  // whole queue is stale.
  if (std::uint64_t(queue.front()->last_used) + 10 < frame) {
    for (ManagedResource *r : queue)
      r->state = ManagedResource::NOT_LOADED;
    queue.clear();
    return;
  }

  while (thread.get_count() < thread.get_capacity() && !queue.empty()) {
    ManagedResource *r = queue.front();
    queue.pop_front();
    try {
      thread.add_resource(*r);
    } catch (...) {
      // Out of the queue, so it must not stay queued: its next use tries
      // again.
      r->state = ManagedResource::NOT_LOADED;
      throw;
    }
  }
}

// With map_mutex held. Retention is compared as last_used + retain < frame:
// frame - retain would wrap in the first frames and unload everything.
void ResourceManager::unload_by_age() {
  std::vector<const Resource *> old;
  for (auto &entry : resources) {
    const ManagedResource &r = entry.second;
    if (r.state == ManagedResource::LOADED && std::uint64_t(r.last_used) + max_retain_frames < frame)
      old.push_back(entry.first);
  }
  // Watchers may call back into the manager, even remove resources, so each
  // one is looked up again.
  for (const Resource *key : old) {
    auto it = resources.find(key);
    if (it == resources.end())
      continue;
    ManagedResource &r = it->second;
    if (r.state != ManagedResource::LOADED || std::uint64_t(r.last_used) + max_retain_frames >= frame)
      continue;
    total_data_size -= r.data_size;
    r.unload();
    notify(*r.resource, &ResourceObserver::resource_unloaded);
  }

  unsigned oldest = frame;
  for (auto &entry : resources)
    if (entry.second.state == ManagedResource::LOADED)
      oldest = std::min(oldest, entry.second.last_used);
  // The first frame in which the oldest use is out of retention.
  next_unload = oldest < frame ? oldest + max_retain_frames + 1 : 0;
}

// With map_mutex held.
void ResourceManager::unload_by_size() {
  while (total_data_size > size_limit) {
    ManagedResource *victim = nullptr;
    std::uint64_t victim_score = 0;
    for (auto &entry : resources) {
      ManagedResource &r = entry.second;
      if (r.state != ManagedResource::LOADED || std::uint64_t(r.last_used) + min_retain_frames >= frame)
        continue;
      std::uint64_t score = std::uint64_t(frame - r.last_used) * r.data_size;
      if (!victim || score > victim_score) {
        victim = &r;
        victim_score = score;
      }
    }
    if (!victim)
      return;
    total_data_size -= victim->data_size;
    victim->unload();
    notify(*victim->resource, &ResourceObserver::resource_unloaded);
  }
}

void ResourceManager::notify(Resource &res, void (ResourceObserver::*event)(Resource &)) {
  std::vector<ResourceObserver *> watchers;
  {
    Mutex::Lock lock(map_mutex);
    auto it = resources.find(&res);
    if (it == resources.end())
      return;
    watchers = it->second.watchers;
  }
  for (ResourceObserver *o : watchers) {
    {
      Mutex::Lock lock(map_mutex);
      auto it = resources.find(&res);
      if (it == resources.end())
        return;
      const std::vector<ResourceObserver *> &now = it->second.watchers;
      if (std::find(now.begin(), now.end(), o) == now.end())
        continue;
    }
    (o->*event)(res);
  }
}

} // namespace GL
} // namespace Kvt
