/*
 * Looks up GL entry points through GLX, unless an installed ContextQueries supplies its own
 * lookup.
 */
#include "gl/platform/extension.h"

#include "gl/platform/contextqueries.h"

#include <GL/glx.h>

namespace Kvt {
namespace GL {

ProcAddress get_proc_address(const std::string &name) {
  if (auto lookup = ContextQueries::current().get_proc_address)
    return lookup(name.c_str());
  // glXGetProcAddressARB takes the name as const GLubyte*, hence the cast.
  return glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name.c_str()));
}

} // namespace GL
} // namespace Kvt
