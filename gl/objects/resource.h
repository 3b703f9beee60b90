#ifndef KVT_GL_OBJECTS_RESOURCE_H
#define KVT_GL_OBJECTS_RESOURCE_H

#include "core/noncopyable.h"

#include <cstdint>

namespace Kvt {
namespace IO {
class Seekable;
}
namespace GL {

class ResourceObserver;
class TextureSettings;

// GL data that a resource manager may load late, in steps, and unload again:
// textures and meshes. Without a manager the owner loads it and it counts as
// loaded.
class Resource : private NonCopyable {
public:
  // One load, stepped by the manager until process() returns true, and then
  // deleted by it.
  class AsyncLoader : private NonCopyable {
  public:
    virtual ~AsyncLoader() = default;
    // Whether the next step must run on the thread that owns the GL context.
    virtual bool needs_sync() const = 0;
    // Runs one step; true when loading has finished.
    virtual bool process() = 0;
  };

  // What a resource and its users ask of the manager that loads it. The
  // resource manager implements it; it sits above the GL objects, beside
  // the collection it loads from.
  class Manager {
  public:
    // The manager's record of one resource; what it holds is the manager's.
    struct Record {};

    // Registration; a second one and any call for a resource not registered
    // throw.
    virtual void add_resource(Resource &res) = 0;
    virtual Record *get_managed_resource(const Resource &res) = 0;
    virtual void remove_resource(Resource &res) = 0;
    virtual bool is_resource_loaded(const Resource &res) const = 0;
    // The resource is about to be drawn: loads it when due.
    virtual void resource_used(const Resource &res) = 0;
    virtual void watch_resource(Resource &res, ResourceObserver &observer) = 0;
    virtual void unwatch_resource(Resource &res, ResourceObserver &observer) = 0;

  protected:
    // Never owned through this interface.
    ~Manager() = default;
  };

  Resource() = default;
  virtual ~Resource();

  virtual int get_load_priority() const { return 0; }
  // A new loader over the stream (which the manager keeps), or null when the
  // kind can't load itself from a stream.
  virtual AsyncLoader *load(IO::Seekable &io, const TextureSettings *settings) = 0;
  virtual bool is_loaded() const;
  // Bytes of GL memory held.
  virtual std::uint64_t get_data_size() const = 0;
  // Releases the GL data, so that it can be loaded again.
  virtual void unload() = 0;

  // Leaves the old manager and joins the new one (null: none).
  void set_manager(Manager *m);
  Manager *get_manager() const { return manager; }

protected:
  Manager *manager = nullptr;
  Manager::Record *managed = nullptr;
};

} // namespace GL
} // namespace Kvt

#endif
