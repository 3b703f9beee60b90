/*
 * Implements item lookup, status queries, listing and bulk loading, plus suffix matching and the
 * prefixing of error messages. get_var and get_status walk the same chain. It starts with the
 * items held here, then the type's creator (for get_var only), then each source in order, then the
 * fallback collection with the fallback's item type of the same kind. A set of visited collections
 * stops cyclic chains. Sources and creators add items by calling back into the collection, so
 * success is judged by looking the name up again after each attempt.
 */
#include "datafile/collection.h"

#include "datafile/except.h"
#include "io/seekable.h"

#include <algorithm>
#include <set>

namespace Kvt {
namespace DataFile {

Collection::Collection() : fallback(nullptr) {}

// The item types go first, then the items: left to the members, the order
// would be the other way round.
Collection::~Collection() {
  types.clear();
  items.clear();
}

void Collection::add_source(CollectionSource &source) { sources.push_back(&source); }

Variant &Collection::get_var(const std::string &name, const CollectionItemTypeBase *type) {
  Collection *coll = this;
  // Fallbacks that lead back to a collection already asked end the walk.
  std::set<const Collection *> seen;
  for (;;) {
    auto it = coll->items.find(name);
    if (it != coll->items.end())
      return it->second;
    if (!type)
      break;
    seen.insert(coll);
    // A creator that returns null leaves the name absent, and the sources are tried next; when it
    // adds the item the walk ends at once.
    if (type->can_create()) {
      type->create_item(*coll, name);
      if (coll->items.count(name))
        break;
    }
    bool loaded = false;
    for (CollectionSource *s : coll->sources) {
      s->load(*coll, *type, name);
      if (coll->items.count(name)) {
        loaded = true;
        break;
      }
    }
    // The walk moves on only when nothing here produced the item and the fallback has not been
    // visited yet. The fallback must also have a type of the same kind there, with a status other
    // than NOT_AVAILABLE.
    if (loaded || !coll->fallback || seen.count(coll->fallback))
      break;
    const CollectionItemTypeBase *fb_type = coll->fallback->get_type_of_kind(*type);
    if (!fb_type || coll->fallback->get_status(name, *fb_type) == NOT_AVAILABLE)
      break;
    coll = coll->fallback;
    type = fb_type;
  }
  // After the loop coll is the last collection asked, so a failure is reported with that
  // collection's sources, e.g. the fallback's when the walk reached it.
  auto it = coll->items.find(name);
  if (it == coll->items.end()) {
    // Without a type only the items present were asked, not the sources.
    if (!type)
      throw key_error(name);
    throw coll->missing_error(name);
  }
  return it->second;
}

int Collection::get_status(const std::string &name, const CollectionItemTypeBase &type) const {
  const Collection *coll = this;
  const CollectionItemTypeBase *t = &type;
  // A chain of fallbacks that leads back to an earlier collection would
  // otherwise be walked for ever.
  std::set<const Collection *> seen;
  for (;;) {
    auto it = coll->items.find(name);
    if (it != coll->items.end())
      return t->check_item_type(it->second) ? PRESENT : NOT_AVAILABLE;
    // The first source that answers yes ends the walk with LOADABLE; the fallback is asked only
    // when no source here does.
    for (CollectionSource *s : coll->sources)
      if (s->is_loadable(*t, name))
        return LOADABLE;
    seen.insert(coll);
    if (!coll->fallback || seen.count(coll->fallback))
      return NOT_AVAILABLE;
    const CollectionItemTypeBase *fb_type = coll->fallback->get_type_of_kind(*t);
    if (!fb_type)
      return NOT_AVAILABLE;
    coll = coll->fallback;
    t = fb_type;
  }
}

CollectionItemTypeBase *Collection::get_type_for_item(const Variant &value) const {
  // Types are tried in the order added, so when several accept a value the earliest wins.
  for (const auto &t : types)
    if (t->check_item_type(value))
      return t.get();
  return nullptr;
}

CollectionItemTypeBase *Collection::get_type_of_kind(const CollectionItemTypeBase &type) const {
  for (const auto &t : types)
    if (t->is_same_kind(type))
      return t.get();
  return nullptr;
}

IO::Seekable *Collection::open_raw(const std::string &name) const {
  for (CollectionSource *s : sources)
    if (IO::Seekable *io = s->open(name))
      return io;
  return nullptr;
}

std::string Collection::get_source_name(const std::string &name) const {
  for (CollectionSource *s : sources) {
    std::string source = s->get_source_name(name);
    if (!source.empty())
      return source;
  }
  // With no source knowing the name the bare name is used, so errors still say which item failed.
  return name;
}

key_error Collection::missing_error(const std::string &name) const {
  std::string places;
  // Sources without a location are skipped; two that name "a.kdp" and "b.kdp" give the prefix
  // "a.kdp, b.kdp".
  for (CollectionSource *s : sources) {
    std::string location = s->get_location();
    if (!location.empty())
      places += (places.empty() ? "" : ", ") + location;
  }
  key_error error(name);
  if (!places.empty())
    name_source_in_error(error, places);
  return error;
}

void name_source_in_error(std::exception &error, const std::string &source) {
  if (dynamic_cast<const data_error *>(&error))
    return;
  const std::string prefix = source + ": ";
  if (std::string(error.what()).compare(0, prefix.size(), prefix) == 0)
    return;
  // Assigning the base part replaces the message and nothing else: the
  // object stays of its own class, with its own members.
  if (auto *runtime = dynamic_cast<std::runtime_error *>(&error))
    *runtime = std::runtime_error(prefix + runtime->what());
  else if (auto *logic = dynamic_cast<std::logic_error *>(&error))
    *logic = std::logic_error(prefix + logic->what());
}

void Collection::gather_items(std::list<const Variant *> *values, std::list<std::string> *names,
                              const CollectionItemTypeBase &type, bool include_sources) const {
  // Items present are listed in the map's ascending name order; with include_sources the names
  // still loadable follow after them.
  for (const auto &item : items) {
    if (!type.check_item_type(item.second))
      continue;
    if (values)
      values->push_back(&item.second);
    if (names)
      names->push_back(item.first);
  }
  if (names && include_sources)
    gather_names_from_sources(*names, type);
}

void Collection::gather_names_from_sources(std::list<std::string> &names, const CollectionItemTypeBase &type) const {
  // The set drops names offered by several sources and sorts them. Names already held are left
  // out, since the loop above listed them.
  std::set<std::string> found;
  for (CollectionSource *s : sources)
    for (const std::string &n : s->get_names(type))
      if (!items.count(n))
        found.insert(n);
  names.insert(names.end(), found.begin(), found.end());
}

void Collection::load_all_items(const CollectionItemTypeBase &type) {
  for (CollectionSource *s : sources) {
    // Names are taken source by source, so once an earlier source has loaded a name, the same name
    // from a later source is skipped.
    for (const std::string &n : s->get_names(type)) {
      if (items.count(n))
        continue;
      // The creator is preferred; the source loads the name only when creation added nothing.
      if (type.can_create())
        type.create_item(*this, n);
      if (!items.count(n))
        s->load(*this, type, n);
    }
  }
}

Collection::Loader::Loader(Collection &collection) : ObjectLoader<Collection>(collection) {
  // Only the types registered by now add their keyword statements, so a type added after this
  // loader is built is unknown to it.
  for (const auto &t : collection.types)
    t->add_to_loader(*this);
}

CollectionItemTypeBase::~CollectionItemTypeBase() = default;

void CollectionItemTypeBase::set_keyword(const std::string &k) {
  keyword = k;
  // Keyword "mesh" gives the suffix ".mesh", but after suffix(".obj") setting the keyword adds no
  // suffix.
  if (suffixes.empty())
    suffixes.push_back("." + k);
}

void CollectionItemTypeBase::add_suffix(const std::string &s) { suffixes.push_back(s); }

bool CollectionItemTypeBase::match_name(const std::string &name) const {
  for (const std::string &s : suffixes)
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
      return true;
  return false;
}

} // namespace DataFile
} // namespace Kvt
