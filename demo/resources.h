#ifndef KVT_DEMO_RESOURCES_H
#define KVT_DEMO_RESOURCES_H

#include "datafile/directorysource.h"
#include "datafile/packsource.h"
#include "gl/resources/resources.h"

// The show's collection: the engine's item types with the show's texture
// settings, over the directories "data" and "data/tavunki2018.2" (whose
// files hide those of the same name in "data") when "data" exists in the
// current directory, else over the pack "tavunkiparty2.kdp".
//
// No item of the show is empty, while an empty file is what a failed copy or
// a full disk leaves and would play on visibly broken: an item whose file is
// empty is refused when it is loaded or opened, with a data_error naming its
// file ("data/fade.glsl: the file is empty"). So is an empty pack, and a pack
// with no files or with a file reaching past its end (one cut short), when
// the collection is made. Other errors of loading an item get the item's
// file named in front of their message.
//
// Before it loads or opens an item it takes a Loading::step, so that the
// program answers its window between items while the show is built.
class Resources : public Kvt::GL::Resources {
public:
  // Kvt::IO::file_not_found, saying so and naming the current directory,
  // when neither "data" nor the pack is there.
  Resources();
  ~Resources() override;

private:
  class DirectorySource : public Kvt::DataFile::DirectorySource {
  public:
    void load(Kvt::DataFile::Collection &collection, const Kvt::DataFile::CollectionItemTypeBase &type,
              const std::string &name) const override;
    Kvt::IO::Seekable *open(const std::string &name) const override;
  };

  class PackSource : public Kvt::DataFile::PackSource {
  public:
    // Adds the pack, refusing one that is damaged.
    void add_whole_pack(const std::string &file_name);
    void load(Kvt::DataFile::Collection &collection, const Kvt::DataFile::CollectionItemTypeBase &type,
              const std::string &name) const override;
    Kvt::IO::Seekable *open(const std::string &name) const override;
  };

  DirectorySource dir_source;
  PackSource pack_source;
};

#endif
