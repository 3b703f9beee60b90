// Loads and unloads a library the way a GL driver is loaded and unloaded, for
// the test of what a leak checker sees at exit:
//   resident_probe fake LIBRARY          load, then unload the library
//   resident_probe fake-kept LIBRARY     the same, with the loaded libraries
//                                        kept resident before the unload
//   resident_probe display               open a display, a window and a GL
//                                        context through the library classes,
//                                        then close them all

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "graphics/x11/residentlibraries.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

int main(int argc, char **argv) {
  if (argc == 3 && (!std::strcmp(argv[1], "fake") || !std::strcmp(argv[1], "fake-kept"))) {
    void *handle = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "dlopen: %s\n", dlerror());
      return 2;
    }
    if (!std::strcmp(argv[1], "fake-kept"))
      Kvt::Graphics::keep_loaded_libraries_resident();
    dlclose(handle);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "display")) {
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    std::puts("context made");
    return 0;
  }
  std::fprintf(stderr, "usage: resident_probe fake|fake-kept LIBRARY | display\n");
  return 2;
}
