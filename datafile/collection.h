#ifndef KVT_DATAFILE_COLLECTION_H
#define KVT_DATAFILE_COLLECTION_H

#include "core/except.h"
#include "core/maputils.h"
#include "core/noncopyable.h"
#include "core/refptr.h"
#include "core/variant.h"
#include "datafile/collectionsource.h"
#include "datafile/loaderfunc.h"
#include "datafile/objectloader.h"

#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Kvt {
namespace IO {
class Seekable;
}

namespace DataFile {

class CollectionItemTypeBase;
template <typename T>
class CollectionItemType;
class Parser;
class Collection;

namespace Detail {

// A new default item. Classes whose constructor takes a resource manager
// are built with none.
template <typename T>
T *new_collection_item() {
  if constexpr (std::is_default_constructible<T>::value)
    return new T();
  else
    return new T(nullptr);
}

template <typename T>
struct LoaderTakesCollection
    : std::integral_constant<bool, std::is_constructible<typename T::Loader, T &, Collection &>::value> {};

} // namespace Detail

// The store of named items from which every resource is taken. A request
// for a name and class hands out the item already held, or produces it on
// the spot: through the item type's creator, from the sources in the order
// they were added, or from the fallback collection. Items are never removed
// or replaced, so a reference handed out stays valid while the collection
// lives.
class Collection : private NonCopyable {
public:
  class Loader;
  template <typename T, bool WithCollection = Detail::LoaderTakesCollection<T>::value>
  class ItemLoader;

  Collection();
  virtual ~Collection();

  // Sources are asked in the order added; they are not owned.
  void add_source(CollectionSource &source);
  // Not owned; null clears it.
  void set_fallback(Collection *collection) { fallback = collection; }
  Collection *get_fallback() const { return fallback; }

  // Registers a new item type for T and returns it for the set-up chain.
  template <typename T>
  CollectionItemType<T> &add_type();

  // Stores the item under the name. On success the collection owns it; on
  // failure (a null item, a name already present) the caller still does and
  // the collection is unchanged.
  template <typename T>
  void add(const std::string &name, T *item);

  // The item under the name as a T, produced on demand.
  template <typename T>
  T &get(const std::string &name);

  // The stored value of the name, produced on demand through the type; with
  // a null type only the items present are consulted. Throws key_error.
  Variant &get_var(const std::string &name, const CollectionItemTypeBase *type);

  enum Status { NOT_AVAILABLE = 0, PRESENT = 1, LOADABLE = 2 };
  // Whether the name is present in the type's class, loadable from a source
  // (here or in the fallback), or neither. Creators are not consulted.
  int get_status(const std::string &name, const CollectionItemTypeBase &type) const;

  // The item type that serves requests for a T of that name, or null.
  template <typename T>
  CollectionItemTypeBase *get_type(const std::string &name) const;

  // The item held by a stored value, as a T; throws type_mismatch.
  template <typename T>
  T *extract(const Variant &value) const;

  // The first item type that accepts the value as its own; null if none.
  CollectionItemTypeBase *get_type_for_item(const Variant &value) const;
  // This collection's item type for the class of another collection's type.
  CollectionItemTypeBase *get_type_of_kind(const CollectionItemTypeBase &type) const;

  // A new stream over the raw file of the name from the first source that
  // has it, owned by the caller; null when none has. The fallback is not
  // asked.
  IO::Seekable *open_raw(const std::string &name) const;
  // Where the name's bytes come from, as the first source that holds it
  // names them in errors; the name itself when no source has a better one.
  std::string get_source_name(const std::string &name) const;
  // The error for a name that neither the collection nor its sources hold:
  // key_error of the name, with the places its sources read from in front
  // ("tavunkiparty2.kdp: \"fade.glsl\""), so that an item missing from a
  // pack is not looked for elsewhere.
  key_error missing_error(const std::string &name) const;

  // Listing and bulk loading.
  void gather_items(std::list<const Variant *> *values, std::list<std::string> *names,
                    const CollectionItemTypeBase &type, bool include_sources) const;
  void gather_names_from_sources(std::list<std::string> &names, const CollectionItemTypeBase &type) const;
  void load_all_items(const CollectionItemTypeBase &type);

  // The names of the items of class T: those present, and with
  // include_sources those the sources could load too; empty when no item
  // type serves T exactly.
  template <typename T>
  std::list<std::string> get_names(bool include_sources = false) const;
  // Every item of class T, after loading all that the sources hold.
  template <typename T>
  std::list<T *> get_all();

private:
  template <typename T>
  CollectionItemTypeBase *get_exact_type() const;

  std::list<std::unique_ptr<CollectionItemTypeBase>> types;
  std::map<std::string, Variant> items;
  std::list<CollectionSource *> sources;
  Collection *fallback;
};

// Puts the source name of an item and ": " in front of the message of an
// error raised while the item was made, keeping the error's class, so that
// the report of it names the damaged item and where it came from. Only the
// standard runtime and logic errors carry a message that can be changed; a
// data_error names its source already, and an error whose message starts
// with the name is left as it is, so the name is never repeated.
void name_source_in_error(std::exception &error, const std::string &source);

// What a collection knows about one class of items: the keyword of its
// statements, the name suffixes that belong to it, the other classes its
// items can be handed out as (extractors), and how to create and load one.
class CollectionItemTypeBase : private NonCopyable {
public:
  class ExtractorBase {
  public:
    virtual ~ExtractorBase() {}
  };

  template <typename B>
  class Extractor : public ExtractorBase {
  public:
    virtual B *extract(const Variant &value) const = 0;
  };

  virtual ~CollectionItemTypeBase();

  // Also adds "." and the keyword as a suffix while the type has none.
  void set_keyword(const std::string &keyword);
  void add_suffix(const std::string &suffix);
  // True when the name ends with one of the suffixes and is longer than it.
  bool match_name(const std::string &name) const;

  const std::string &get_keyword() const { return keyword; }
  const std::list<std::string> &get_suffixes() const { return suffixes; }
  // The class of the items, the one they are stored under.
  const std::type_info &get_item_class() const { return item_class; }

  // The item of the value as a B through the first extractor for B; null
  // when the type has none.
  template <typename B>
  B *extract(const Variant &value) const {
    for (const auto &e : extractors)
      if (const Extractor<B> *x = dynamic_cast<const Extractor<B> *>(e.get()))
        return x->extract(value);
    return nullptr;
  }

  template <typename B>
  bool has_extractor() const {
    for (const auto &e : extractors)
      if (dynamic_cast<const Extractor<B> *>(e.get()))
        return true;
    return false;
  }

  virtual bool is_same_kind(const CollectionItemTypeBase &other) const = 0;
  virtual bool check_item_type(const Variant &value) const = 0;
  virtual void add_to_loader(Collection::Loader &loader) const = 0;
  virtual bool can_create() const = 0;
  virtual void create_item(Collection &collection, const std::string &name) const = 0;
  virtual void load_item(Collection &collection, Parser &parser, const std::string &name) const = 0;

protected:
  explicit CollectionItemTypeBase(const std::type_info &item_class) : item_class(item_class) {}

  std::string keyword;
  std::list<std::string> suffixes;
  std::list<std::unique_ptr<ExtractorBase>> extractors;

private:
  const std::type_info &item_class;
};


// The loader of collection files: one statement per item, the item type's
// keyword with the new item's name and the item's own statements as block.
class Collection::Loader : public ObjectLoader<Collection> {
public:
  // Every item type of the collection registers its keyword.
  explicit Loader(Collection &collection);

  // Runs one item statement: builds a default T, loads the block into it and
  // adds it under the name.
  template <typename T>
  void item(const std::string &name);

  Collection &get_collection() const { return obj; }
};

// Fills a new item of class T through the class's own loader, given the
// collection when the loader takes one.
template <typename T, bool WithCollection>
class Collection::ItemLoader : public T::Loader {
public:
  ItemLoader(T &object, Collection &collection) : DataFile::Loader(), T::Loader(object, collection) {}
};

template <typename T>
class Collection::ItemLoader<T, false> : public T::Loader {
public:
  ItemLoader(T &object, Collection &) : DataFile::Loader(), T::Loader(object) {}
};

// The item type of the class T.
template <typename T>
class CollectionItemType : public CollectionItemTypeBase {
public:
  class CreatorBase {
  public:
    virtual ~CreatorBase() {}
    virtual T *create(Collection &collection, const std::string &name) const = 0;
  };

  // Calls a member function of a derived collection class R.
  template <typename R>
  class Creator : public CreatorBase {
  public:
    typedef T *(R::*Function)(const std::string &);

    explicit Creator(Function f) : function(f) {}

    // Throws std::bad_cast when the collection is not an R.
    T *create(Collection &collection, const std::string &name) const override {
      R &r = dynamic_cast<R &>(collection);
      return (r.*function)(name);
    }

  private:
    Function function;
  };

  template <typename B>
  class Extractor : public CollectionItemTypeBase::Extractor<B> {
  public:
    B *extract(const Variant &value) const override {
      if (!value.holds<RefPtr<T>>())
        throw type_mismatch(typeid(RefPtr<T>), value.type());
      return value.value<RefPtr<T>>().get();
    }
  };

  CollectionItemType() : CollectionItemTypeBase(typeid(T)) {}

  CollectionItemType &keyword(const std::string &k) {
    set_keyword(k);
    return *this;
  }

  CollectionItemType &suffix(const std::string &s) {
    add_suffix(s);
    return *this;
  }

  template <typename R>
  CollectionItemType &creator(T *(R::*function)(const std::string &)) {
    creator_ = std::make_unique<Creator<R>>(function);
    return *this;
  }

  template <typename B>
  CollectionItemType &extractor() {
    extractors.push_back(std::make_unique<Extractor<B>>());
    return *this;
  }

  bool is_same_kind(const CollectionItemTypeBase &other) const override {
    return dynamic_cast<const CollectionItemType<T> *>(&other) != nullptr;
  }

  bool check_item_type(const Variant &value) const override { return value.type() == typeid(RefPtr<T>); }

  void add_to_loader(Collection::Loader &loader) const override {
    loader.add(keyword_text(), &Collection::Loader::item<T>);
  }

  bool can_create() const override { return creator_ != nullptr; }

  void create_item(Collection &collection, const std::string &name) const override {
    if (!creator_)
      throw std::runtime_error("no creator");
    // Ours until the collection has taken it.
    if (std::unique_ptr<T> item{creator_->create(collection, name)}) {
      collection.add(name, item.get());
      item.release();
    }
  }

  void load_item(Collection &collection, Parser &parser, const std::string &name) const override {
    RefPtr<T> object(Detail::new_collection_item<T>());
    {
      Collection::ItemLoader<T> loader(*object, collection);
      loader.load(parser);
    }
    collection.add(name, object.get());
    object.release();
  }

private:
  const std::string &keyword_text() const { return CollectionItemTypeBase::get_keyword(); }

  std::unique_ptr<CreatorBase> creator_;
};

template <typename T>
void Collection::Loader::item(const std::string &name) {
  RefPtr<T> object(Detail::new_collection_item<T>());
  {
    Collection::ItemLoader<T> loader(*object, obj);
    load_sub(loader);
  }
  obj.add(name, object.get());
  object.release();
}

template <typename T>
CollectionItemType<T> &Collection::add_type() {
  auto type = std::make_unique<CollectionItemType<T>>();
  CollectionItemType<T> &added = *type;
  types.push_back(std::move(type));
  return added;
}

template <typename T>
void Collection::add(const std::string &name, T *item) {
  if (!item)
    throw std::invalid_argument("Collection::add(item)");
  RefPtr<T> ptr(item);
  try {
    insert_unique(items, name, Variant(ptr));
  } catch (...) {
    ptr.release();
    throw;
  }
}

template <typename T>
CollectionItemTypeBase *Collection::get_exact_type() const {
  for (const auto &t : types)
    if (t->get_item_class() == typeid(T))
      return t.get();
  return nullptr;
}

template <typename T>
CollectionItemTypeBase *Collection::get_type(const std::string &name) const {
  if (CollectionItemTypeBase *exact = get_exact_type<T>())
    return exact;
  CollectionItemTypeBase *last = nullptr;
  for (const auto &t : types) {
    if (!t->has_extractor<T>())
      continue;
    if (t->match_name(name))
      return t.get();
    last = t.get();
  }
  return last;
}

template <typename T>
T *Collection::extract(const Variant &value) const {
  if (value.holds<RefPtr<T>>())
    return value.value<RefPtr<T>>().get();
  if (CollectionItemTypeBase *type = get_type_for_item(value))
    if (type->has_extractor<T>())
      return type->extract<T>(value);
  throw type_mismatch(typeid(RefPtr<T>), value.type());
}

template <typename T>
T &Collection::get(const std::string &name) {
  // A present item is what get_var returns whatever type is chosen, so the
  // choice is only made for names that have to be produced.
  auto it = items.find(name);
  if (it != items.end()) {
    if (it->second.holds<RefPtr<T>>())
      return *it->second.value<RefPtr<T>>();
    return *extract<T>(it->second);
  }
  return *extract<T>(get_var(name, get_type<T>(name)));
}

template <typename T>
std::list<std::string> Collection::get_names(bool include_sources) const {
  std::list<std::string> names;
  if (CollectionItemTypeBase *type = get_exact_type<T>())
    gather_items(nullptr, &names, *type, include_sources);
  return names;
}

template <typename T>
std::list<T *> Collection::get_all() {
  std::list<T *> result;
  CollectionItemTypeBase *type = get_exact_type<T>();
  if (!type)
    return result;
  load_all_items(*type);
  std::list<const Variant *> values;
  gather_items(&values, nullptr, *type, false);
  for (const Variant *v : values)
    result.push_back(v->value<RefPtr<T>>().get());
  return result;
}

} // namespace DataFile
} // namespace Kvt

#endif
