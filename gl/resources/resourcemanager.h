#ifndef KVT_GL_RESOURCES_RESOURCEMANAGER_H
#define KVT_GL_RESOURCES_RESOURCEMANAGER_H

namespace Kvt {
namespace GL {

class Resource;

// What a resource asks of the manager that loads it late, in steps, and may
// unload it. Only the calls that resources make are here; a manager (or a
// test standing in for one) implements them.
class ResourceManager {
public:
  // The manager's record of one resource.
  struct ManagedResource {
    enum State { NOT_LOADED, LOADING, LOADED };

    Resource *resource = nullptr;
    State state = NOT_LOADED;
  };

  virtual ~ResourceManager() = default;

  // Registers the resource; Kvt::key_error when it is registered already.
  virtual void add_resource(Resource &resource) = 0;
  // Forgets the resource, withdrawing it from any loading.
  virtual void remove_resource(Resource &resource) = 0;
  // The record of a registered resource; Kvt::key_error for another.
  virtual ManagedResource *get_managed_resource(const Resource &resource) = 0;
  // True when the resource is registered and its record is LOADED.
  virtual bool is_resource_loaded(const Resource &resource) const = 0;
  // The resource is about to be used: notes the frame and has it loaded
  // when it isn't (depending on the manager's policy, possibly at once).
  virtual void resource_used(const Resource &resource) = 0;
};

} // namespace GL
} // namespace Kvt

#endif
