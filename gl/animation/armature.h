#ifndef KVT_GL_ANIMATION_ARMATURE_H
#define KVT_GL_ANIMATION_ARMATURE_H

#include "core/linal/vector.h"
#include "datafile/objectloader.h"

#include <deque>
#include <string>

namespace Kvt {
namespace GL {

// A skeleton: named links, each with an index, an optional parent link and a
// base point it turns about, in the armature's space.
class Armature {
public:
  using Vector3 = LinAl::Vector<float, 3>;

  // Poses hold one entry for every index up to the largest, so an index
  // sizes every pose of the armature; larger ones are refused.
  static constexpr unsigned MAX_LINK_INDEX = 1023;

  class Link {
  public:
    class Loader;

    Link(const std::string &name, unsigned index);

    // The parent must belong to the same armature; only its index is read.
    void set_parent(const Link *parent) { this->parent = parent; }
    void set_base(const Vector3 &b) { base = b; }
    void set_index(unsigned i) { index = i; }

    const std::string &get_name() const { return name; }
    unsigned get_index() const { return index; }
    const Link *get_parent() const { return parent; }
    const Vector3 &get_base() const { return base; }

  private:
    std::string name;
    unsigned index;
    const Link *parent;
    Vector3 base;
  };

  // Armature files: "link" NAME { ... } appends a link whose index is the
  // count of links before it unless its block says otherwise.
  class Loader : public DataFile::ObjectLoader<Armature> {
  public:
    explicit Loader(Armature &a);

  private:
    void link(const std::string &name);
  };

  Armature() {}
  Armature(const Armature &) = delete;
  Armature &operator=(const Armature &) = delete;

  // Appends a copy of the link. An index above MAX_LINK_INDEX throws
  // std::invalid_argument naming it.
  void add_link(const Link &link);

  // The first link with the index or name; none: key_error.
  const Link &get_link(unsigned index) const;
  const Link &get_link(const std::string &name) const;
  // The largest link index; 0 without links.
  unsigned get_max_link_index() const;
  unsigned get_n_links() const { return static_cast<unsigned>(links.size()); }

private:
  // A deque, so that references to links (parents) stay valid as links are
  // appended.
  std::deque<Link> links;
};

// Link blocks: "base", "index" and "parent" (a link appended before).
class Armature::Link::Loader : public DataFile::ObjectLoader<Armature::Link> {
public:
  Loader(Link &link, const Armature &armature);

private:
  void base(float x, float y, float z);
  void index(long long n);
  void parent(const std::string &name);

  const Armature &armature;
};

} // namespace GL
} // namespace Kvt

#endif
