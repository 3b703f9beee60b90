#ifndef KVT_DATAFILE_OBJECTLOADER_H
#define KVT_DATAFILE_OBJECTLOADER_H

#include "datafile/except.h"
#include "datafile/loader.h"

#include <typeinfo>

namespace Kvt {
namespace DataFile {

class Collection;

// A loader bound to the object it fills. Loader is a virtual base, so a whole
// chain of derived loaders shares one keyword table.
template <typename T>
class ObjectLoader : public virtual Loader {
public:
  typedef T Object;

  explicit ObjectLoader(T &o) : obj(o) {}

  T &get_object() const { return obj; }

protected:
  T &obj;
};

// An object loader that can look items up in a collection; built without one
// when the object refers to no other items.
template <typename T, typename C = Collection>
class CollectionObjectLoader : public ObjectLoader<T> {
public:
  explicit CollectionObjectLoader(T &o) : ObjectLoader<T>(o), coll(nullptr) {}
  CollectionObjectLoader(T &o, C &c) : ObjectLoader<T>(o), coll(&c) {}

  // Throws no_collection naming T when the loader was built without one.
  C &get_collection() const {
    if (!coll)
      throw no_collection(typeid(T));
    return *coll;
  }

protected:
  C *coll;
};

// The loader of a class T derived from the object class of the loader B: B's
// keywords keep working on the T object and T's own are added to the table.
template <typename T, typename B>
class DerivedObjectLoader : public B {
public:
  typedef T Object;

  explicit DerivedObjectLoader(T &o) : B(o), obj(o) {}
  template <typename C>
  DerivedObjectLoader(T &o, C &c) : B(o, c), obj(o) {}

  T &get_object() const { return obj; }

protected:
  T &obj;
};

} // namespace DataFile
} // namespace Kvt

#endif
