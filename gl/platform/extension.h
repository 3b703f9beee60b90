#ifndef KVT_GL_PLATFORM_EXTENSION_H
#define KVT_GL_PLATFORM_EXTENSION_H

#include "gl/platform/version.h"

#include <set>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

enum SupportLevel {
  UNSUPPORTED = 0, // absent or disabled
  EXTENSION = 1,   // through the extension's own, suffixed entry points
  CORE = 2         // as core functionality, through the core entry points
};

// A GL function as the platform returns it, to be cast to its own type.
using ProcAddress = void (*)();

// The named GL entry point of the current context, or null. The lookup answers
// for names that the context doesn't have as well, so a non-null result
// proves nothing: support is decided from the version and extension strings.
ProcAddress get_proc_address(const std::string &name);

// The names of an extension list, cut at blanks, tabs and line breaks.
std::vector<std::string> split_name_list(const std::string &text);

// The names that a renderer string switches off: primitive restart on AMD
// hardware (exact, case-sensitive "Radeon" or "AMD"), and uniform buffers too
// below GL 2.0. gl_version is only asked when the renderer matches.
void add_renderer_exclusions(std::set<std::string> &names, const char *renderer,
                             const Version &(*gl_version)());

// Whether a renderer filters textures anisotropically at a cost out of all
// proportion: Mesa's software rasterisers ("llvmpipe", "softpipe") take many
// samples a pixel for a texture seen at a slant, so that the show's frames
// take twice as long with mipmaps, and up to a minute without them (where
// the samples are not even bounded by the setting). Null is false.
bool has_slow_anisotropy(const char *renderer);
// The same for the current context's renderer, read at the first call.
bool is_anisotropy_slow();

// True when the name is in $KVTGL_DISABLE_EXTENSIONS or excluded for the
// renderer. The set is built at the first call and never again.
bool is_disabled(const std::string &name);
// True when the name is not disabled and the context lists it. The context's
// list is read at the first call that gets past the disabled test.
bool is_supported(const std::string &name);

// One named GL feature. Its init function decides the support level and loads
// the feature's entry points at the first test; the objects are globals,
// built before main without touching GL.
class Extension {
public:
  Extension(const char *name, SupportLevel (*init_func)());
  Extension(const Extension &) = delete;
  Extension &operator=(const Extension &) = delete;

  // Runs the init function once (again after one that threw), then tells
  // whether the feature is present. Never throws for a missing feature.
  // Inline: tests sit on every bind and draw path.
  explicit operator bool() const {
    if (!init_done)
      init();
    return support != UNSUPPORTED;
  }

  const char *get_name() const { return name; }
  SupportLevel get_support() const { return support; }

private:
  friend class Require;

  const char *name;
  SupportLevel (*init_func)();
  mutable bool init_done;
  mutable SupportLevel support;

  void init() const;
};

// A requirement on a feature: constructing it on a missing one throws
// Kvt::GL::unsupported_extension with the extension string. Held as a
// function-local static, it checks once, and again on every call after a
// failed check.
class Require {
public:
  explicit Require(const Extension &ext);
};

} // namespace GL
} // namespace Kvt

#endif
