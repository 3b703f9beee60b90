/*
 * Serves item files held in memory as byte ranges that the caller owns, looked up by exact name in
 * a sorted map. Loading wraps the named range in a memory stream and parses it under the item's
 * own name, then hands the parser to the item type. open returns a new stream over the same bytes.
 */
#include "datafile/builtinsource.h"

#include "datafile/collection.h"
#include "datafile/parser.h"
#include "io/memory.h"

#include <cstring>

namespace Kvt {
namespace DataFile {

void BuiltinSource::add_object(const std::string &name, const char *data) {
  // A null pointer registers an empty object of size zero, so strlen is never called on it.
  add_object(name, data, data ? static_cast<unsigned>(std::strlen(data)) : 0);
}

void BuiltinSource::add_object(const std::string &name, const char *data, unsigned size) {
  objects[name] = Object(data, size);
}

bool BuiltinSource::is_loadable(const CollectionItemTypeBase &, const std::string &name) const {
  // Every registered name counts as loadable whatever the type; only get_names filters by suffix.
  return objects.count(name) != 0;
}

std::list<std::string> BuiltinSource::get_names(const CollectionItemTypeBase &type) const {
  std::list<std::string> names;
  for (const auto &o : objects)
    if (type.match_name(o.first))
      names.push_back(o.first);
  return names;
}

void BuiltinSource::load(Collection &collection, const CollectionItemTypeBase &type, const std::string &name) const {
  auto it = objects.find(name);
  if (it == objects.end())
    return;
  IO::Memory mem(it->second.data, it->second.size);
  Parser parser(mem, name);
  type.load_item(collection, parser, name);
}

IO::Seekable *BuiltinSource::open(const std::string &name) const {
  auto it = objects.find(name);
  if (it == objects.end())
    return nullptr;
  return new IO::Memory(it->second.data, it->second.size);
}

} // namespace DataFile
} // namespace Kvt
