/*
 * Reads the GL and GLSL versions from the current context's strings, strips the API prefix and
 * vendor words, parses major.minor, and lets an environment variable lower the result. The two
 * versions and the profile flag live in function-local statics, so the first successful call fixes
 * them for the process. A throwing call leaves its static unset, so the next call tries again.
 * is_version_at_least combines the version with the profile to decide whether functionality is
 * present.
 */
#include "gl/platform/version.h"

#include "gl/platform/contextqueries.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/strutils.h"

#include <cstdlib>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

constexpr unsigned GL_VERSION_NAME = 0x1F02;
constexpr unsigned GL_SHADING_LANGUAGE_VERSION_NAME = 0x8B8C;
constexpr unsigned GL_CONTEXT_PROFILE_MASK_NAME = 0x9126;
constexpr int CONTEXT_CORE_PROFILE_BIT = 1;

// lexical_cast rejects non-decimal pieces, and the range check keeps the value within unsigned
// short.
unsigned short version_number(const std::string &piece, const std::string &text) {
  unsigned value = lexical_cast<unsigned>(piece);
  // A wrapped 16-bit value would be a different version, so refuse it.
  if (value > 0xFFFF)
    throw lexical_error(format("conversion of '%s' to Version", text));
  return static_cast<unsigned short>(value);
}

// A null string throws missing; the caller's static then stays uninitialised, so the query runs
// again on the next call.
Version context_version(unsigned name, const char *missing, const char *prefix, const char *force_variable) {
  const unsigned char *text = ContextQueries::current().get_string(name);
  if (!text)
    throw std::runtime_error(missing);
  Version version = parse_context_version(reinterpret_cast<const char *>(text), prefix);
  return apply_forced_version(version, std::getenv(force_variable));
}

} // namespace

Version::Version(const std::string &text) {
  std::vector<std::string> pieces = split(text, '.');
  // GL's version strings always start with both numbers; anything shorter is
  // refused rather than guessed.
  if (pieces.size() < 2)
    throw lexical_error(format("conversion of '%s' to Version", text));
  major = version_number(pieces[0], text);
  minor = version_number(pieces[1], text);
}

GLApi get_gl_api() {
  return OPENGL;
}

Version parse_context_version(const std::string &text, const std::string &prefix) {
  // Example: "OpenGL ES 3.2 vendor" loses its prefix and everything from the blank, leaving "3.2";
  // "4.6.0 vendor" has no prefix and becomes "4.6.0", which is read as 4.6.
  std::string rest = text;
  if (!prefix.empty() && rest.compare(0, prefix.size(), prefix) == 0)
    rest.erase(0, prefix.size());
  std::string::size_type blank = rest.find(' ');
  if (blank != std::string::npos)
    rest.erase(blank);
  return Version(rest);
}

Version apply_forced_version(const Version &detected, const char *forced) {
  if (!forced)
    return detected;
  // Malformed forced text throws lexical_error here. Example: detected 4.6 with forced "3.3" gives
  // 3.3, while forced "5.0" leaves 4.6.
  Version limit{std::string(forced)};
  return limit < detected ? limit : detected;
}

const Version &get_gl_version() {
  static const Version version =
      context_version(GL_VERSION_NAME, "OpenGL version not available", "OpenGL ES ", "KVTGL_FORCE_VERSION");
  return version;
}

const Version &get_glsl_version() {
  static const Version version = context_version(GL_SHADING_LANGUAGE_VERSION_NAME, "GLSL version not available",
                                                 "OpenGL ES GLSL ES ", "KVTGL_FORCE_GLSL_VERSION");
  return version;
}

bool is_compatibility_profile() {
  static const bool compatibility = [] {
    // GL below 3 is treated as compatibility without querying the profile mask.
    if (get_gl_version().major < 3)
      return true;
    int mask = 0;
    ContextQueries::current().get_integer(GL_CONTEXT_PROFILE_MASK_NAME, &mask);
    // Any mask other than exactly the core bit counts as compatibility, including 0 when the query
    // leaves mask untouched.
    return mask != CONTEXT_CORE_PROFILE_BIT;
  }();
  return compatibility;
}

bool is_version_at_least(const Version &core, const Version &deprecated) {
  const Version &version = get_gl_version();
  // Example: core 1.0 and deprecated 3.1 give false for a 4.6 core-profile context, true for 4.6
  // in a compatibility profile, and true for 2.1.
  if (deprecated != Version() && version >= deprecated && !is_compatibility_profile())
    return false;
  return version >= core;
}

} // namespace GL
} // namespace Kvt
