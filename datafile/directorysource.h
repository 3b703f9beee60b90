#ifndef KVT_DATAFILE_DIRECTORYSOURCE_H
#define KVT_DATAFILE_DIRECTORYSOURCE_H

#include "datafile/collectionsource.h"
#include "fs/path.h"

#include <map>
#include <string>

namespace Kvt {
namespace DataFile {

// Item files found directly inside one or more directories, under their bare
// entry names. The directories are listed when added; only the names found
// then are remembered. A requested name is looked up in that map and never
// made into a path itself, so "a/b", "../x" or an absolute name find nothing.
class DirectorySource : public CollectionSource {
public:
  DirectorySource() {}

  // Maps every entry of the directory to its path. An entry already mapped
  // keeps its earlier path unless replace is set. Throws system_error
  // "opendir" (and changes nothing) when the directory cannot be listed.
  void add_directory(const FS::Path &dir, bool replace = true);
  // Copies the mapped path of the name into path; false (path untouched)
  // when the name is not mapped.
  bool lookup_file(const std::string &name, FS::Path &path) const;

  bool is_loadable(const CollectionItemTypeBase &type, const std::string &name) const override;
  std::list<std::string> get_names(const CollectionItemTypeBase &type) const override;
  void load(Collection &collection, const CollectionItemTypeBase &type, const std::string &name) const override;
  IO::Seekable *open(const std::string &name) const override;
  // The mapped file's path.
  std::string get_source_name(const std::string &name) const override;

private:
  std::map<std::string, FS::Path> files;
};

} // namespace DataFile
} // namespace Kvt

#endif
