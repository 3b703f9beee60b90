#ifndef KVT_GL_PLATFORM_VERSION_H
#define KVT_GL_PLATFORM_VERSION_H

#include <string>

namespace Kvt {
namespace GL {

// A GL or GLSL version. A GLSL version keeps the digits after the point as one
// number: 4.60 is major 4, minor 60.
struct Version {
  unsigned short major = 0;
  unsigned short minor = 0;

  Version() = default;
  Version(unsigned short major_, unsigned short minor_) : major(major_), minor(minor_) {}
  // A major and a minor number joined by a point; pieces after the second are
  // ignored, so "4.6.0" is 4.6. Throws Kvt::lexical_error when either of the
  // first two pieces is missing or not a decimal number up to 65535.
  explicit Version(const std::string &text);

  bool operator>=(const Version &other) const {
    return major > other.major || (major == other.major && minor >= other.minor);
  }
  bool operator<(const Version &other) const { return !(*this >= other); }
  bool operator==(const Version &other) const { return major == other.major && minor == other.minor; }
  bool operator!=(const Version &other) const { return !(*this == other); }
};

enum GLApi { OPENGL = 0, OPENGL_ES2 = 1 };

// Desktop OpenGL, the only kind this build runs on.
GLApi get_gl_api();

// The version of a context's version string: an API prefix ("OpenGL ES "),
// when the text begins with it, is removed and the rest cut before its first
// blank (vendor words follow it).
Version parse_context_version(const std::string &text, const std::string &prefix);

// The lower of the detected version and a forced one given as text, which is
// read whole (nothing is cut). A null text forces nothing.
Version apply_forced_version(const Version &detected, const char *forced);

// The current context's versions, computed at the first call and kept for
// the life of the process; $KVTGL_FORCE_VERSION and $KVTGL_FORCE_GLSL_VERSION
// can lower them. Without a context they throw std::runtime_error "OpenGL
// version not available" or "GLSL version not available", and retry at the
// next call.
const Version &get_gl_version();
const Version &get_glsl_version();

// False only for a core-profile context of GL 3.0 or later; computed once.
bool is_compatibility_profile();

// Whether the context offers the functionality of a core version that a
// deprecation version (0.0: never deprecated) has not removed; in a
// compatibility context deprecated functionality stays.
bool is_version_at_least(const Version &core, const Version &deprecated);

} // namespace GL
} // namespace Kvt

#endif
