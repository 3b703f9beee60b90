#ifndef KVT_TESTS_DATAFILE_COLLECTION_ITEMS_H
#define KVT_TESTS_DATAFILE_COLLECTION_ITEMS_H

// Item classes of the tests' own for collections and sources: a texture
// family with a common base whose loaders are given the collection, and a
// mesh built with a null manager whose loader is not.

#include "datafile/collection.h"
#include "datafile/loadvalue.h"

#include <string>

namespace CollectionTest {

using namespace Kvt::DataFile;

// Items alive; every class below counts itself.
inline int &live_items() {
  static int count = 0;
  return count;
}

struct Counted {
  Counted() { ++live_items(); }
  Counted(const Counted &) { ++live_items(); }
  virtual ~Counted() { --live_items(); }
};

struct Texture : Counted {
  long long size = 0;
  std::string label;
  // Another texture this one names; resolved through the collection.
  const Texture *ref = nullptr;
  bool finished = false;
};

template <typename Self>
struct TextureOf : Texture {
  class Loader : public CollectionObjectLoader<Self> {
  public:
    Loader(Self &t, Collection &c) : CollectionObjectLoader<Self>(t, c) {
      this->add("size", &Loader::size);
      this->add("label", &Loader::label);
      this->add("ref", &Loader::ref);
    }

  protected:
    void finish() override { this->obj.finished = true; }

  private:
    void size(long long v) { this->obj.size = v; }
    void label(const std::string &v) { this->obj.label = v; }
    void ref(const std::string &name) { this->obj.ref = &this->get_collection().template get<Texture>(name); }
  };
};

struct Texture1D : TextureOf<Texture1D> {};
struct Texture2D : TextureOf<Texture2D> {
  explicit Texture2D(void *manager) { (void)manager; }
};
struct Texture3D : TextureOf<Texture3D> {};
struct TextureCube : TextureOf<TextureCube> {};
struct Texture2DArray : TextureOf<Texture2DArray> {};

struct Mesh : Counted {
  explicit Mesh(void *manager) { (void)manager; }
  long long vertices = 0;

  class Loader : public ObjectLoader<Mesh> {
  public:
    explicit Loader(Mesh &m) : ObjectLoader<Mesh>(m) { add("vertices", &Mesh::vertices); }
  };
};

// The texture family registered as an engine would: five types in the
// order 1D, 2D, 3D, cube, 2D array, each handing its items out as a Texture,
// and a mesh type.
inline void register_types(Collection &c) {
  c.add_type<Texture1D>().keyword("tex1d").extractor<Texture>();
  c.add_type<Texture2D>().keyword("tex2d").suffix(".png").suffix(".jpg").extractor<Texture>();
  c.add_type<Texture3D>().keyword("tex3d").extractor<Texture>();
  c.add_type<TextureCube>().keyword("texcb").extractor<Texture>();
  c.add_type<Texture2DArray>().keyword("tex2d_array").extractor<Texture>();
  c.add_type<Mesh>().keyword("mesh");
}

struct TestCollection : Collection {
  TestCollection() { register_types(*this); }
};

} // namespace CollectionTest

#endif
