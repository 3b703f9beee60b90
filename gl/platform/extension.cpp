/*
 * Decides which GL extensions the context offers. A disabled set, built from
 * $KVTGL_DISABLE_EXTENSIONS and the renderer string, is checked before a supported set read from
 * the context. Each set is built at its first use in a local and swapped in. Extension caches what
 * its init function decides, and Require throws when a feature is missing. All context reads go
 * through ContextQueries::current(), so queries installed before the first call take effect.
 */
#include "gl/platform/extension.h"

#include "gl/platform/contextqueries.h"
#include "gl/platform/except.h"

#include "core/strutils.h"

#include <cstdlib>
#include <cstring>

namespace Kvt {
namespace GL {

namespace {

constexpr unsigned GL_RENDERER_NAME = 0x1F01;
constexpr unsigned GL_EXTENSIONS_NAME = 0x1F03;
constexpr unsigned GL_NUM_EXTENSIONS_NAME = 0x821D;

using GetStringi = const unsigned char *(*)(unsigned, unsigned);

void add_context_extensions(std::set<std::string> &names) {
  const ContextQueries &queries = ContextQueries::current();
  // GL 2 and older give one string of names cut by blanks; a null string leaves the set empty.
  if (get_gl_version().major <= 2) {
    if (const unsigned char *list = queries.get_string(GL_EXTENSIONS_NAME))
      for (std::string &name : split_name_list(reinterpret_cast<const char *>(list)))
        names.insert(std::move(name));
    return;
  }
  // From GL 3.0 the list is read name by name, even where the one long
  // string could still be had.
  GetStringi get_string_i = queries.get_string_i;
  // Without an installed glGetStringi, the platform lookup is asked. If that is also null, the
  // loop runs no iteration and the set stays empty.
  if (!get_string_i)
    get_string_i = reinterpret_cast<GetStringi>(get_proc_address("glGetStringi"));
  int count = 0;
  queries.get_integer(GL_NUM_EXTENSIONS_NAME, &count);
  for (int i = 0; i < count && get_string_i; ++i)
    // A driver that has no name at an index it counted lists nothing there.
    if (const unsigned char *name = get_string_i(GL_EXTENSIONS_NAME, static_cast<unsigned>(i)))
      names.insert(reinterpret_cast<const char *>(name));
}

} // namespace

std::vector<std::string> split_name_list(const std::string &text) {
  return split(text, " \t\r\n");
}

void add_renderer_exclusions(std::set<std::string> &names, const char *renderer,
                             const Version &(*gl_version)()) {
  // The match is case-sensitive and anywhere in the string, so "AMD Radeon HD" matches while
  // "radeon" doesn't. A null renderer adds nothing.
  if (!renderer || (!std::strstr(renderer, "Radeon") && !std::strstr(renderer, "AMD")))
    return;
  names.insert("GL_NV_primitive_restart");
  names.insert("GL_KVT_primitive_restart");
  // Only after a match is the version asked, so non-AMD renderers never call gl_version.
  if (gl_version().major < 2)
    names.insert("GL_ARB_uniform_buffer_object");
}

bool has_slow_anisotropy(const char *renderer) {
  return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

bool is_anisotropy_slow() {
  // Static initialisation reads the renderer once; a later change of context isn't seen.
  static const bool slow = has_slow_anisotropy(
      reinterpret_cast<const char *>(ContextQueries::current().get_string(GL_RENDERER_NAME)));
  return slow;
}

bool is_disabled(const std::string &name) {
  static std::set<std::string> disabled;
  static bool filled = false;
  // filled is set only after the swap, so an exception while building leaves it false and the next
  // call builds the set again.
  if (!filled) {
    // Built in a local first, so that a failure part way leaves nothing half
    // filled for the retry.
    std::set<std::string> names;
    if (const char *list = std::getenv("KVTGL_DISABLE_EXTENSIONS"))
      for (std::string &piece : split_name_list(list))
        names.insert(std::move(piece));
    const unsigned char *renderer = ContextQueries::current().get_string(GL_RENDERER_NAME);
    add_renderer_exclusions(names, reinterpret_cast<const char *>(renderer), get_gl_version);
    disabled.swap(names);
    filled = true;
  }
  return disabled.count(name) > 0;
}

bool is_supported(const std::string &name) {
  // A disabled name returns before the context's list is read.
  if (is_disabled(name))
    return false;
  static std::set<std::string> supported;
  static bool filled = false;
  if (!filled) {
    std::set<std::string> names;
    add_context_extensions(names);
    supported.swap(names);
    filled = true;
  }
  return supported.count(name) > 0;
}

Extension::Extension(const char *name_, SupportLevel (*init_func_)())
    : name(name_), init_func(init_func_), init_done(false), support(UNSUPPORTED) {}

// init_done is set only after init_func returns. One that throws leaves it false, so the next test
// runs init_func again.
void Extension::init() const {
  if (!init_done) {
    support = init_func();
    init_done = true;
  }
}

Require::Require(const Extension &ext) {
  ext.init();
  // Only UNSUPPORTED fails; EXTENSION and CORE both pass.
  if (ext.support == UNSUPPORTED)
    throw unsupported_extension(ext.name);
}

} // namespace GL
} // namespace Kvt
