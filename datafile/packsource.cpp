/*
 * Serves collection items from pack files by reading each pack's index once, into a Pack that owns
 * its File entries, each owning its Object entries. add_pack then registers the selected files and
 * their objects in the files and objects maps. Those maps hold pointers into std::list elements,
 * whose addresses stay put as the lists grow or are spliced. Lookups, names and loading go through
 * the maps only; loading opens a window on the pack for the one contained file and parses it
 * there.
 */
#include "datafile/packsource.h"

#include "core/formatter.h"
#include "core/regex.h"
#include "datafile/collection.h"
#include "datafile/loaderfunc.h"
#include "datafile/loadvalue.h"
#include "datafile/parser.h"
#include "io/bufferedfile.h"
#include "io/slice.h"

#include <memory>
#include <stdexcept>

namespace Kvt {
namespace DataFile {

namespace {

// The size of a stream, leaving its position where it was.
IO::SeekOffset stream_size(IO::Seekable &io) {
  // Seeking zero bytes from the end returns the stream's size, and the old position is then
  // restored so a caller reading the stream keeps its place.
  IO::SeekOffset here = io.tell();
  IO::SeekOffset size = io.seek(0, IO::FROM_END);
  io.seek(here, IO::FROM_START);
  return size;
}

} // namespace

PackSource::Object::Object(File &f, const std::string &n, const std::string &k) : file(&f), name(n), keyword(k) {}

PackSource::File::File(Pack &p, const std::string &n) : pack(&p), name(n), offset(0), length(0), collection(false) {}

RefPtr<IO::Seekable> PackSource::File::open() const {
  long long start;
  // The file's bytes start at base_offset plus offset. For example, base_offset 100 and offset 20
  // give start 120; a sum that overflows long long is refused rather than wrapping.
  if (__builtin_add_overflow(pack->base_offset, offset, &start))
    throw std::out_of_range(format("%s: the offset is out of range", get_full_name()));
  std::unique_ptr<IO::Seekable> owned;
  // A pack added by stream reads through the caller's stream; a pack added by file name opens its
  // file afresh for every contained file opened.
  IO::Seekable *below = pack->io;
  if (!below) {
    owned.reset(new IO::BufferedFile(pack->file_name, IO::READ));
    below = owned.get();
  }
  // A negative start or length is left to the slice, which refuses it. A
  // range beyond the end would only show as an item cut short, far from its
  // cause, so it is refused here.
  if (start >= 0 && length >= 0) {
    // Sizing moves the stream, which other members may be reading on
    // another thread: their slices hold its lock for each transfer.
    IO::Base::Synchronize sync(*below);
    long long end;
    // With start 120 and length 50, end is 170, which must not exceed the pack's size.
    if (__builtin_add_overflow(start, length, &end) || end > stream_size(*below))
      throw std::out_of_range(format("%s: the range reaches past the end of the pack", get_full_name()));
  }
  RefPtr<IO::Seekable> slice(new IO::Slice(*below, start, length));
  // The slice deletes the file it opened when the slice itself is deleted. The unique_ptr lets go
  // only after the handler is connected, so a failure before then still closes the file.
  if (owned) {
    IO::Seekable *file = owned.get();
    slice->signal_deleted.connect([file] { delete file; });
    owned.release();
  }
  return slice;
}

std::string PackSource::File::get_full_name() const { return format("%s/%s", pack->file_name, name); }

void PackSource::File::collect_objects(std::map<std::string, Object *> &out) {
  // Objects are keyed by name, so of two objects of one name in a file the later in the index is
  // kept.
  for (Object &o : objects)
    out[o.name] = &o;
}

PackSource::Pack::Pack(IO::Seekable *i, const std::string &n) : file_name(n), io(i), base_offset(0) {}

void PackSource::Pack::collect_files(std::map<std::string, File *> &out, const std::string &filter) {
  if (filter.empty()) {
    for (File &f : files)
      out[f.name] = &f;
    return;
  }
  // The filter is matched against each contained file's name as written in the index.
  Regex regex(filter);
  for (File &f : files)
    if (regex.match(f.name))
      out[f.name] = &f;
}

PackSource::Pack::Loader::Loader(Pack &pack) : ObjectLoader<Pack>(pack) {
  add("file", &Loader::file);
  // base_offset is added to every slice offset of the pack when a file is opened.
  add("base_offset", &Pack::base_offset);
}

void PackSource::Pack::Loader::file(const std::string &name) {
  // The File is built in place in the pack's list before its block is read, so its address is
  // fixed for the Objects that point back to it.
  obj.files.emplace_back(obj, name);
  File::Loader loader(obj.files.back());
  load_sub(loader);
}

PackSource::File::Loader::Loader(File &file) : ObjectLoader<File>(file) {
  add("slice", &File::offset, &File::length);
  add("object", &Loader::object);
}

void PackSource::File::Loader::object(const std::string &name, const std::string &keyword) {
  obj.objects.emplace_back(obj, name, keyword);
  // Any "object" statement marks the file as a collection file, which is then parsed whole by the
  // collection's loader.
  obj.collection = true;
}

void PackSource::File::Loader::finish() {
  // A file that names no objects becomes one object of its own name with an empty keyword,
  // loadable as any item type.
  if (!obj.collection)
    obj.objects.emplace_back(obj, obj.name, std::string());
}

void PackSource::add_pack_file(const std::string &file_name, const std::string &filter) {
  add_pack(nullptr, file_name, filter);
}

void PackSource::add_pack_io(IO::Seekable &io, const std::string &name, const std::string &filter) {
  add_pack(&io, name, filter);
}

void PackSource::add_pack(IO::Seekable *io, const std::string &name, const std::string &filter) {
  Pack *pack = nullptr;
  for (Pack &p : packs) {
    // A pack is the same one when its name matches, or when it was added by stream and the stream
    // is the same.
    if (p.file_name == name || (io && p.io == io)) {
      pack = &p;
      break;
    }
  }
  if (!pack) {
    // The index is read into a pack of its own and joins the list only when
    // it has been read whole, so a failed attempt can simply be repeated.
    std::list<Pack> fresh;
    fresh.emplace_back(io, name);
    Pack &p = fresh.back();
    Pack::Loader loader(p);
    if (io) {
      Parser parser(*io, name);
      loader.load(parser);
    } else {
      IO::BufferedFile file(name, IO::READ);
      Parser parser(file, name);
      loader.load(parser);
    }
    // Splicing moves the list node without copying, so the File and Object pointers taken while
    // loading stay valid.
    packs.splice(packs.end(), fresh);
    pack = &packs.back();
  }

  std::map<std::string, File *> selection;
  pack->collect_files(selection, filter);
  for (auto &entry : selection) {
    // A file of a name already registered, from this pack or another, is replaced by this one, and
    // its objects replace objects of the same names.
    files[entry.first] = entry.second;
    entry.second->collect_objects(objects);
  }
}

std::list<PackSource::FileInfo> PackSource::list_files() const {
  std::list<FileInfo> result;
  for (const auto &f : files)
    result.push_back(FileInfo{f.first, f.second->length});
  return result;
}

bool PackSource::is_loadable(const CollectionItemTypeBase &type, const std::string &name) const {
  auto it = objects.find(name);
  if (it == objects.end())
    return false;
  // An object with an empty keyword accepts every type; otherwise the keyword must equal the
  // type's own.
  return it->second->keyword.empty() || it->second->keyword == type.get_keyword();
}

std::list<std::string> PackSource::get_names(const CollectionItemTypeBase &type) const {
  std::list<std::string> names;
  for (const auto &o : objects) {
    const std::string &keyword = o.second->keyword;
    // An object with an empty keyword is listed only when the type accepts its name; one with a
    // keyword is listed when the keyword is the type's.
    if (keyword.empty() ? type.match_name(o.first) : keyword == type.get_keyword())
      names.push_back(o.first);
  }
  return names;
}

void PackSource::load(Collection &collection, const CollectionItemTypeBase &type, const std::string &name) const {
  auto it = objects.find(name);
  // An unknown name loads nothing and reports nothing.
  if (it == objects.end())
    return;
  const File &file = *it->second->file;
  RefPtr<IO::Seekable> io = file.open();
  Parser parser(*io, file.get_full_name());
  if (file.collection) {
    Collection::Loader loader(collection);
    // A collection file may define several items, so all of them are loaded into the collection,
    // not just the one asked for.
    loader.load(parser);
  } else {
    type.load_item(collection, parser, name);
  }
}

const PackSource::Object *PackSource::find_object(const std::string &name) const {
  auto it = objects.find(name);
  return it == objects.end() ? nullptr : it->second;
}

const PackSource::File *PackSource::find_file(const std::string &name) const {
  auto it = files.find(name);
  return it == files.end() ? nullptr : it->second;
}

std::string PackSource::get_source_name(const std::string &name) const {
  if (const Object *o = find_object(name))
    return o->file->get_full_name();
  if (const File *f = find_file(name))
    return f->get_full_name();
  return std::string();
}

std::string PackSource::get_location() const {
  std::string location;
  for (const Pack &p : packs)
    location += (location.empty() ? "" : ", ") + p.file_name;
  return location;
}

IO::Seekable *PackSource::open(const std::string &name) const {
  auto it = files.find(name);
  if (it == files.end())
    return nullptr;
  RefPtr<IO::Seekable> io = it->second->open();
  // The caller receives the stream's reference and becomes responsible for it.
  return io.release();
}

} // namespace DataFile
} // namespace Kvt
