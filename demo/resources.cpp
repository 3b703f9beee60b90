#include "demo/resources.h"

#include "fs/stat.h"

Resources::Resources() {
  set_default_texture_anisotropy(8.0f);
  set_srgb_conversion(true);
  if (Kvt::FS::exists(Kvt::FS::Path("data"))) {
    dir_source.add_directory(Kvt::FS::Path("data"), true);
    dir_source.add_directory(Kvt::FS::Path("data/tavunki2018.2"), true);
    add_source(dir_source);
  } else {
    pack_source.add_pack_file("tavunkiparty2.kdp");
    add_source(pack_source);
  }
}

Resources::~Resources() = default;
