#include "graphics/x11/residentlibraries.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace Kvt {
namespace Graphics {

namespace {

int collect_name(dl_phdr_info *info, size_t, void *data) {
  // The main program and the vDSO have no file name to open.
  if (info->dlpi_name && *info->dlpi_name)
    static_cast<std::vector<std::string> *>(data)->emplace_back(info->dlpi_name);
  return 0;
}

} // namespace

void keep_loaded_libraries_resident() {
  // The names are gathered first: dlopen from inside the walk would take the
  // loader's lock while the walk holds its own.
  std::vector<std::string> names;
  dl_iterate_phdr(collect_name, &names);
  for (const std::string &name : names)
    // RTLD_NOLOAD takes another reference to an object already loaded, and
    // RTLD_NODELETE marks it to stay when the last reference goes; dropping
    // our reference again leaves the mark.
    if (void *handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
      dlclose(handle);
}

} // namespace Graphics
} // namespace Kvt
