/*
 * Wraps the engine's directory and pack sources so that each load or open first takes a loading
 * step, refuses an empty file through refuse_empty, and then hands over to the base class, naming
 * the file in any error it throws. The constructor picks the directories when "data" exists and
 * otherwise the pack, which it checks whole before adding it.
 */
#include "demo/resources.h"

#include "core/formatter.h"
#include "datafile/except.h"
#include "demo/loading.h"
#include "fs/dir.h"
#include "fs/stat.h"
#include "io/bufferedfile.h"
#include "io/except.h"
#include "io/seekable.h"

#include <memory>

namespace {

const char EMPTY_FILE[] = "the file is empty";
const char PACK_NAME[] = "tavunkiparty2.kdp";

// Only a size of exactly zero is refused.
void refuse_empty(const std::string &source, long long size) {
  if (size == 0)
    throw Kvt::DataFile::data_error(source, 0, EMPTY_FILE);
}

// The offset reached at the end is the size. Rewinding afterwards leaves the stream to be read
// from its start.
long long stream_size(Kvt::IO::Seekable &io) {
  long long size = io.seek(0, Kvt::IO::FROM_END);
  io.seek(0, Kvt::IO::FROM_START);
  return size;
}

} // namespace

void Resources::DirectorySource::load(Kvt::DataFile::Collection &collection,
                                      const Kvt::DataFile::CollectionItemTypeBase &type,
                                      const std::string &name) const {
  Loading::step();
  Kvt::FS::Path path;
  // A name this source lacks is no error here; nothing is loaded.
  if (!lookup_file(name, path))
    return;
  // A file gone since the directory was listed fails as the source says.
  Kvt::FS::Stat st = Kvt::FS::stat(path);
  // Only an existing regular file is checked; anything else goes to the base load unchecked.
  if (st.exists && st.type == Kvt::FS::REGULAR)
    refuse_empty(path.str(), static_cast<long long>(st.size));
  try {
    Kvt::DataFile::DirectorySource::load(collection, type, name);
  } catch (std::exception &e) {
    Kvt::DataFile::name_source_in_error(e, path.str());
    // A bare throw rethrows the same object, keeping its type along with the added name.
    throw;
  }
}

Kvt::IO::Seekable *Resources::DirectorySource::open(const std::string &name) const {
  Loading::step();
  // Held so that the stream is deleted if refuse_empty throws. It is released to the caller only
  // once it has passed, and a null one is returned as null.
  std::unique_ptr<Kvt::IO::Seekable> io(Kvt::DataFile::DirectorySource::open(name));
  if (io)
    refuse_empty(get_source_name(name), stream_size(*io));
  return io.release();
}

void Resources::PackSource::add_whole_pack(const std::string &file_name) {
  {
    Kvt::IO::BufferedFile file(file_name, Kvt::IO::READ);
    refuse_empty(file_name, stream_size(file));
  }
  add_pack_file(file_name);
  std::list<FileInfo> contents = list_files();
  if (contents.empty())
    throw Kvt::DataFile::data_error(file_name, 0, "the pack holds no files");
  // Opening a member checks that its range lies inside the pack, which a
  // pack cut short fails for its last members.
  for (const FileInfo &f : contents)
    delete Kvt::DataFile::PackSource::open(f.name);
}

void Resources::PackSource::load(Kvt::DataFile::Collection &collection,
                                 const Kvt::DataFile::CollectionItemTypeBase &type, const std::string &name) const {
  Loading::step();
  const Object *object = find_object(name);
  if (!object)
    return;
  // Taken before the try so that the catch can name it.
  const std::string source = object->file->get_full_name();
  refuse_empty(source, object->file->length);
  try {
    Kvt::DataFile::PackSource::load(collection, type, name);
  } catch (std::exception &e) {
    Kvt::DataFile::name_source_in_error(e, source);
    throw;
  }
}

Kvt::IO::Seekable *Resources::PackSource::open(const std::string &name) const {
  Loading::step();
  // A name with no file skips the check and is left to the base open.
  if (const File *file = find_file(name))
    refuse_empty(file->get_full_name(), file->length);
  return Kvt::DataFile::PackSource::open(name);
}

Resources::Resources() {
  // Set before any source is added, ahead of every item loaded from them.
  set_default_texture_anisotropy(8.0f);
  set_srgb_conversion(true);
  // The directories win when both they and the pack are present.
  if (Kvt::FS::exists(Kvt::FS::Path("data"))) {
    dir_source.add_directory(Kvt::FS::Path("data"), true);
    dir_source.add_directory(Kvt::FS::Path("data/tavunki2018.2"), true);
    add_source(dir_source);
  } else if (Kvt::FS::exists(Kvt::FS::Path(PACK_NAME))) {
    pack_source.add_whole_pack(PACK_NAME);
    add_source(pack_source);
  } else {
    // Said in full, with the directory: the program started somewhere else
    // is the first failure a newcomer meets.
    throw Kvt::IO::file_not_found(Kvt::format(
        "neither the data directory \"data\" nor the pack \"%s\" is in the current directory, %s; start the "
        "show where its data is",
        PACK_NAME, Kvt::FS::getcwd().str()));
  }
}

Resources::~Resources() = default;
