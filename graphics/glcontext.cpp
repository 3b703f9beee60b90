/*
 * Builds the unsupported_gl_mode exception, whose message lists the options, and the attribute
 * list used to create versioned contexts.
 */
#include "graphics/glcontext.h"

#include "core/formatter.h"

namespace Kvt {
namespace Graphics {

namespace {
// The attribute names that the context creation extension defines.
const int CONTEXT_MAJOR_VERSION = 0x2091;
const int CONTEXT_MINOR_VERSION = 0x2092;
const int CONTEXT_FLAGS = 0x2094;
const int CONTEXT_FORWARD_COMPATIBLE_BIT = 2;
const int CONTEXT_PROFILE_MASK = 0x9126;
const int CONTEXT_COMPATIBILITY_PROFILE_BIT = 2;
} // namespace

unsupported_gl_mode::unsupported_gl_mode(const GLOptions &o)
    : std::runtime_error(format("{ .alpha=%s, .stencil=%s, .doublebuffer=%s, .multisample=%d, "
                                ".forward_compatible=%s, .gl_version=%d.%d }",
                                o.alpha, o.stencil, o.doublebuffer, o.multisample, o.forward_compatible,
                                o.gl_version_major, o.gl_version_minor)) {}

std::vector<int> context_attributes(const GLOptions &o) {
  std::vector<int> list;
  // With no version and no forward compatibility, the list is empty and has no terminator, so the
  // plain creation call is used.
  if (!o.forward_compatible && o.gl_version_major == 0)
    return list;
  if (o.forward_compatible) {
    list.push_back(CONTEXT_FLAGS);
    list.push_back(CONTEXT_FORWARD_COMPATIBLE_BIT);
  }
  if (o.gl_version_major != 0) {
    list.push_back(CONTEXT_MAJOR_VERSION);
    list.push_back(static_cast<int>(o.gl_version_major));
    list.push_back(CONTEXT_MINOR_VERSION);
    list.push_back(static_cast<int>(o.gl_version_minor));
    // A versioned context is a core one by default from 3.2 on.
    bool profiles = o.gl_version_major > 3 || (o.gl_version_major == 3 && o.gl_version_minor >= 2);
    // For example, 3.3 without forward compatibility gives
    // MAJOR,3,MINOR,3,PROFILE_MASK,COMPATIBILITY,0, while 3.1 stops after the version pair.
    if (profiles && !o.forward_compatible) {
      list.push_back(CONTEXT_PROFILE_MASK);
      list.push_back(CONTEXT_COMPATIBILITY_PROFILE_BIT);
    }
  }
  list.push_back(0);
  return list;
}

// Resizing needs no work here, though the context is connected to the window's resize signal.
void GLContext::window_resized(unsigned, unsigned) {}

} // namespace Graphics
} // namespace Kvt
