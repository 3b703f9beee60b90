#ifndef KVT_DATAFILE_COLLECTIONSOURCE_H
#define KVT_DATAFILE_COLLECTIONSOURCE_H

#include <list>
#include <string>

namespace Kvt {
namespace IO {
class Seekable;
}

namespace DataFile {

class Collection;
class CollectionItemTypeBase;

// Where a collection finds the files of items it does not hold yet. A
// collection holds its sources by plain reference and never deletes them, so
// a source must outlive every use by the collection. Names are exact byte
// strings, and name lists come in ascending byte order.
class CollectionSource {
public:
  virtual ~CollectionSource() {}

  // True when the source holds the name as something items of the type can
  // be loaded from; each source decides how far it consults the type.
  virtual bool is_loadable(const CollectionItemTypeBase &type, const std::string &name) const = 0;
  // Every name the source can load as an item of the type.
  virtual std::list<std::string> get_names(const CollectionItemTypeBase &type) const = 0;
  // Parses the bytes of the name and adds the items they define to the
  // collection; does nothing when the source does not hold the name.
  virtual void load(Collection &collection, const CollectionItemTypeBase &type, const std::string &name) const = 0;
  // A new stream over the raw bytes of the name, owned by the caller; null
  // when the source does not hold it.
  virtual IO::Seekable *open(const std::string &name) const = 0;
  // The name under which errors about the bytes of the name are reported
  // (a file's path, a pack member's full name), so that a report says where
  // a damaged item came from; empty when the source does not hold the name.
  virtual std::string get_source_name(const std::string &) const { return std::string(); }
  // Where the source reads from, named in front of the error for a name
  // that no source holds, so that a report of a missing item says where it
  // was looked for (a pack's file name); empty for a source that has no
  // such place worth naming.
  virtual std::string get_location() const { return std::string(); }
};

} // namespace DataFile
} // namespace Kvt

#endif
