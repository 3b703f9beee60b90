#ifndef KVT_DATAFILE_PACKSOURCE_H
#define KVT_DATAFILE_PACKSOURCE_H

#include "core/refptr.h"
#include "datafile/collectionsource.h"
#include "datafile/objectloader.h"

#include <list>
#include <map>
#include <string>

namespace Kvt {
namespace IO {
class Seekable;
}

namespace DataFile {

// Item files gathered in pack files. A pack begins with an index in the
// data language (any form) that names every contained file with its byte
// range and, for collection files, the items the file defines; the index
// ends at "__end", and the contents follow. The index is read once, when the
// pack is added; an item is then parsed straight from a window on the pack.
class PackSource : public CollectionSource {
public:
  struct Pack;
  struct File;

  // One item inside a contained file; an empty keyword serves any item type.
  struct Object {
    File *file;
    std::string name;
    std::string keyword;

    Object(File &file, const std::string &name, const std::string &keyword);
  };

  struct File {
    class Loader;

    Pack *pack;
    std::string name;
    long long offset;
    long long length;
    // The index declares the file's objects: it is a collection file.
    bool collection;
    std::list<Object> objects;

    File(Pack &pack, const std::string &name);

    // A new stream over the file's bytes, the only reference to it. Fails
    // when the range is negative or reaches past the end of the pack.
    RefPtr<IO::Seekable> open() const;
    // The pack's name, a slash and the file's name.
    std::string get_full_name() const;
    void collect_objects(std::map<std::string, Object *> &out);
  };

  struct Pack {
    class Loader;

    std::string file_name;
    // The caller's stream, or null for a pack read from its file.
    IO::Seekable *io;
    long long base_offset;
    std::list<File> files;

    Pack(IO::Seekable *io, const std::string &file_name);

    // The files whose names the filter matches (all for an empty filter); of
    // two files of one name the later in the index.
    void collect_files(std::map<std::string, File *> &out, const std::string &filter);
  };

  struct FileInfo {
    std::string name;
    long long size;
  };

  PackSource() {}

  // Adds the pack stored in a file, or read from the caller's stream (from
  // its current position; offsets count from its start), registering the
  // files the filter (a regular expression; empty for all) selects. A pack
  // added before, by name or stream, is not read again: only its selection
  // is registered again. A pack whose index fails leaves nothing behind.
  void add_pack_file(const std::string &file_name, const std::string &filter = std::string());
  void add_pack_io(IO::Seekable &io, const std::string &name, const std::string &filter = std::string());

  // Every registered file in ascending name order.
  std::list<FileInfo> list_files() const;

  bool is_loadable(const CollectionItemTypeBase &type, const std::string &name) const override;
  std::list<std::string> get_names(const CollectionItemTypeBase &type) const override;
  void load(Collection &collection, const CollectionItemTypeBase &type, const std::string &name) const override;
  IO::Seekable *open(const std::string &name) const override;
  // The full name of the file that holds the object, or of the file of
  // that name.
  std::string get_source_name(const std::string &name) const override;
  // The file names of the packs, in the order added, joined by ", ".
  std::string get_location() const override;

  // The registered object of the name, or of the file of the name; null
  // when there is none.
  const Object *find_object(const std::string &name) const;
  const File *find_file(const std::string &name) const;

private:
  void add_pack(IO::Seekable *io, const std::string &name, const std::string &filter);

  std::list<Pack> packs;
  std::map<std::string, File *> files;
  std::map<std::string, Object *> objects;
};

class PackSource::Pack::Loader : public ObjectLoader<Pack> {
public:
  explicit Loader(Pack &pack);

private:
  void file(const std::string &name);
};

class PackSource::File::Loader : public ObjectLoader<File> {
public:
  explicit Loader(File &file);

protected:
  void finish() override;

private:
  void object(const std::string &name, const std::string &keyword);
};

} // namespace DataFile
} // namespace Kvt

#endif
