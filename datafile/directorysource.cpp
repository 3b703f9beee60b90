/*
 * Maps bare file names to their paths inside the listed directories and serves those files to a
 * collection. add_directory fills the map, and every other method goes through lookup_file or the
 * map. Only names recorded at listing time are ever opened. Loading parses a buffered file under
 * its full path, which is also the name used in error reports.
 */
#include "datafile/directorysource.h"

#include "datafile/collection.h"
#include "datafile/parser.h"
#include "fs/dir.h"
#include "io/bufferedfile.h"

#include <memory>

namespace Kvt {
namespace DataFile {

void DirectorySource::add_directory(const FS::Path &dir, bool replace) {
  std::list<std::string> names = FS::list_files(dir);
  for (const std::string &name : names) {
    auto it = files.find(name);
    // When directories share an entry name, replace decides whether the later directory's file
    // wins; with replace false the first one added stays.
    if (it == files.end())
      files.emplace(name, dir / FS::Path(name));
    else if (replace)
      it->second = dir / FS::Path(name);
  }
}

bool DirectorySource::lookup_file(const std::string &name, FS::Path &path) const {
  auto it = files.find(name);
  if (it == files.end())
    return false;
  path = it->second;
  return true;
}

bool DirectorySource::is_loadable(const CollectionItemTypeBase &, const std::string &name) const {
  return files.count(name) != 0;
}

std::list<std::string> DirectorySource::get_names(const CollectionItemTypeBase &type) const {
  std::list<std::string> names;
  for (const auto &f : files)
    if (type.match_name(f.first))
      names.push_back(f.first);
  return names;
}

void DirectorySource::load(Collection &collection, const CollectionItemTypeBase &type, const std::string &name) const {
  FS::Path path;
  if (!lookup_file(name, path))
    return;
  IO::BufferedFile file(path.str(), IO::READ);
  // The parser gets the file's path rather than the item name, so parse errors point at the file
  // on disk.
  Parser parser(file, path.str());
  type.load_item(collection, parser, name);
}

IO::Seekable *DirectorySource::open(const std::string &name) const {
  FS::Path path;
  if (!lookup_file(name, path))
    return nullptr;
  return new IO::BufferedFile(path.str(), IO::READ);
}

std::string DirectorySource::get_source_name(const std::string &name) const {
  FS::Path path;
  return lookup_file(name, path) ? path.str() : std::string();
}

} // namespace DataFile
} // namespace Kvt
