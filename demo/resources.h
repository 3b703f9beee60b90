#ifndef KVT_DEMO_RESOURCES_H
#define KVT_DEMO_RESOURCES_H

#include "datafile/directorysource.h"
#include "datafile/packsource.h"
#include "gl/resources/resources.h"

// The show's collection: the engine's item types with the show's texture
// settings, over the directories "data" and "data/tavunki2018.2" (whose
// files hide those of the same name in "data") when "data" exists in the
// current directory, else over the pack "tavunkiparty2.kdp".
class Resources : public Kvt::GL::Resources {
public:
  // Kvt::IO::file_not_found when neither "data" nor the pack is there.
  Resources();
  ~Resources() override;

private:
  Kvt::DataFile::DirectorySource dir_source;
  Kvt::DataFile::PackSource pack_source;
};

#endif
