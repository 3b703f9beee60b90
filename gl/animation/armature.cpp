/*
 * Stores an armature's links and reads them from data files. Each "link" block is loaded into a
 * temporary link, checked, then copied into the armature, and lookups scan the links in the order
 * they were added.
 */
#include "gl/animation/armature.h"

#include "core/except.h"
#include "core/formatter.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Takes long long so that a negative value read from a file is refused as negative, instead of
// wrapping when it is cast to unsigned.
void check_link_index(long long index) {
  if (index < 0 || index > Armature::MAX_LINK_INDEX)
    throw std::invalid_argument(format("Armature link index %d is outside 0 to %d", index, Armature::MAX_LINK_INDEX));
}

} // namespace

Armature::Link::Link(const std::string &n, unsigned i) : name(n), index(i), parent(nullptr) {}

// Duplicate indices or names are accepted; lookups then find the link appended first.
void Armature::add_link(const Link &link) {
  check_link_index(link.get_index());
  links.push_back(link);
}

const Armature::Link &Armature::get_link(unsigned index) const {
  for (const Link &l : links)
    if (l.get_index() == index)
      return l;
  throw key_error(index);
}

const Armature::Link &Armature::get_link(const std::string &name) const {
  for (const Link &l : links)
    if (l.get_name() == name)
      return l;
  throw key_error(name);
}

// Poses size themselves from this value, so links with indices 0, 2 and 5 give six pose entries.
unsigned Armature::get_max_link_index() const {
  unsigned max = 0;
  for (const Link &l : links)
    if (l.get_index() > max)
      max = l.get_index();
  return max;
}

Armature::Loader::Loader(Armature &a) : DataFile::ObjectLoader<Armature>(a) {
  add("link", &Loader::link);
}

void Armature::Loader::link(const std::string &name) {
  // The default index is the count of links already appended, so the third link gets 2 unless its
  // block sets "index".
  Link l(name, static_cast<unsigned>(obj.links.size()));
  Link::Loader ldr(l, obj);
  load_sub(ldr);
  // The link is appended only after its block is read, so "parent" inside the block can only find
  // earlier links, never the link itself.
  obj.add_link(l);
}

Armature::Link::Loader::Loader(Link &link, const Armature &a) : DataFile::ObjectLoader<Link>(link), armature(a) {
  add("base", &Loader::base);
  add("index", &Loader::index);
  add("parent", &Loader::parent);
}

void Armature::Link::Loader::base(float x, float y, float z) {
  obj.set_base(Vector3(x, y, z));
}

void Armature::Link::Loader::index(long long n) {
  check_link_index(n);
  obj.set_index(static_cast<unsigned>(n));
}

void Armature::Link::Loader::parent(const std::string &name) {
  // The reference points into the deque of links and stays valid as later links are appended; an
  // unknown name throws key_error.
  obj.set_parent(&armature.get_link(name));
}

} // namespace GL
} // namespace Kvt
