#ifndef KVT_GL_OBJECTS_RESOURCEOBSERVER_H
#define KVT_GL_OBJECTS_RESOURCEOBSERVER_H

namespace Kvt {
namespace GL {

class Resource;

// Told when a managed resource has been loaded, unloaded or forgotten by its
// manager. Every call comes on the main thread.
class ResourceObserver {
public:
  virtual ~ResourceObserver() {}
  virtual void resource_loaded(Resource &) {}
  virtual void resource_unloaded(Resource &) {}
  virtual void resource_removed(Resource &) {}
};

} // namespace GL
} // namespace Kvt

#endif
