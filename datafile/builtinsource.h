#ifndef KVT_DATAFILE_BUILTINSOURCE_H
#define KVT_DATAFILE_BUILTINSOURCE_H

#include "datafile/collectionsource.h"

#include <map>
#include <string>

namespace Kvt {
namespace DataFile {

// Item files compiled into the program: byte ranges that the caller owns
// and keeps alive, never copied. Error messages name the item itself as
// their source.
class BuiltinSource : public CollectionSource {
public:
  struct Object {
    const char *data;
    unsigned size;

    Object() : data(nullptr), size(0) {}
    Object(const char *d, unsigned s) : data(d), size(s) {}
  };

  BuiltinSource() {}

  // The bytes up to the first NUL; a second registration of a name
  // replaces the first.
  void add_object(const std::string &name, const char *data);
  // Exactly size bytes.
  void add_object(const std::string &name, const char *data, unsigned size);

  bool is_loadable(const CollectionItemTypeBase &type, const std::string &name) const override;
  std::list<std::string> get_names(const CollectionItemTypeBase &type) const override;
  void load(Collection &collection, const CollectionItemTypeBase &type, const std::string &name) const override;
  IO::Seekable *open(const std::string &name) const override;

private:
  std::map<std::string, Object> objects;
};

} // namespace DataFile
} // namespace Kvt

#endif
