#ifndef KVT_GRAPHICS_X11_RESIDENTLIBRARIES_H
#define KVT_GRAPHICS_X11_RESIDENTLIBRARIES_H

namespace Kvt {
namespace Graphics {

// Keeps every shared library that is loaded now in memory until the process
// ends. Called before a display connection closes: closing the last one makes
// the GL vendor library unload its driver, and with it what the driver
// brought in. Some of those libraries keep heap blocks whose only pointer
// lives in their own data; once unmapped, the blocks look leaked to a leak
// checker at exit, and a process that opens a display again would load and
// initialise the whole driver a second time.
void keep_loaded_libraries_resident();

} // namespace Graphics
} // namespace Kvt

#endif
