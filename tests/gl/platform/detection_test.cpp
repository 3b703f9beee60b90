// Detection and loading against stand-in contexts: each case runs in a child
// process with its own version strings, extension list, renderer, profile and
// environment, and reports what the features answered and which functions
// went into which pointers.

#include "gl/platform/contextqueries.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"

#include "core/except.h"

#include "isolated.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Kvt::GL;

// The context that the child process sees.
struct FakeContext {
  // The defaults describe a 4.6 context; context() below overrides version, extensions and profile
  // mask for each case.
  const char *version = "4.6.0 Fake";
  const char *glsl = "4.60 Fake";
  const char *renderer = "Fake renderer";
  std::string extensions; // the GL_EXTENSIONS string; readable at any version
  // fake_integer returns this for 0x9126; the cases vary it to change whether the legacy features
  // count as present.
  int profile_mask = 2;
  std::vector<std::string> looked_up; // every name given to the lookup, in order
  std::vector<std::string> queries;   // "string", "stringi" and "integer" queries made
};

// The callbacks take no context argument, so they read this global; in_context copies the case's
// context into it inside the child.
FakeContext fake;

// Records each query, then returns the matching fake string. An unknown name gives null, and so
// does a field set to null, which is how NoContextThenContext makes the version unavailable.
const unsigned char *fake_string(unsigned name) {
  fake.queries.push_back("string " + std::to_string(name));
  const char *s = nullptr;
  switch (name) {
  case 0x1F02: s = fake.version; break;
  case 0x8B8C: s = fake.glsl; break;
  case 0x1F01: s = fake.renderer; break;
  // Points into the global, so the pointer stays valid until fake.extensions changes.
  case 0x1F03: s = fake.extensions.c_str(); break;
  }
  return reinterpret_cast<const unsigned char *>(s);
}

// Splits the single extension string into names, so the indexed queries report the same list the
// string holds.
std::vector<std::string> indexed() {
  return Kvt::GL::split_name_list(fake.extensions);
}

void fake_integer(unsigned name, int *value) {
  fake.queries.push_back("integer " + std::to_string(name));
  // Any other name leaves *value untouched.
  if (name == 0x9126)
    *value = fake.profile_mask;
  else if (name == 0x821D)
    *value = static_cast<int>(indexed().size());
}

// Recomputes the list on every call, so it follows any change a report makes to fake.extensions.
const unsigned char *fake_string_i(unsigned name, unsigned index) {
  static std::vector<std::string> names;
  names = indexed();
  // Null for any other name or for an index past the end, for example index 1 when only
  // GL_EXT_bgra is listed.
  if (name != 0x1F03 || index >= names.size())
    return nullptr;
  // Static, so the pointer stays valid after return; the next call overwrites it, so a caller must
  // copy each name before asking for the next one.
  static std::string held;
  held = names[index];
  return reinterpret_cast<const unsigned char *>(held.c_str());
}

// Every name gets an address of its own, so a pointer tells which name filled it.
ProcAddress fake_lookup(const char *name) {
  fake.looked_up.push_back(name);
  // The nth lookup returns 0x10000 + 16 * n, so the first gives 0x10010. No lookup returns null,
  // and filled_by can recover n from the address.
  return reinterpret_cast<ProcAddress>(static_cast<std::uintptr_t>(0x10000 + 16 * fake.looked_up.size()));
}

std::string filled_by(ProcAddress p) {
  if (!p)
    return "null";
  // Reverses fake_lookup: 0x10010 gives index 1, the first name looked up. Anything outside the
  // recorded range reads as "?".
  std::uintptr_t index = (reinterpret_cast<std::uintptr_t>(p) - 0x10000) / 16;
  return index >= 1 && index <= fake.looked_up.size() ? fake.looked_up[index - 1] : "?";
}

// Casts any entry-point pointer type to ProcAddress so it can be traced back to the name that
// filled it.
template <typename F>
std::string holds(F pointer) {
  return filled_by(reinterpret_cast<ProcAddress>(pointer));
}

// The answers of a report, separated by blanks. Built with <<, which
// evaluates left to right, so features are tested before pointers are read.
struct Line {
  std::string text;
  Line &operator<<(const std::string &item) {
    // Puts a blank only between items, so a Line with nothing added converts to an empty string.
    text += (text.empty() ? "" : " ") + item;
    return *this;
  }
  // Lets a Line be returned where a report must give a std::string.
  operator std::string() const { return text; }
};

std::string level(const Extension &ext) {
  // Checks that the bool conversion agrees with get_support: UNSUPPORTED must be false and the
  // other two levels true, and any disagreement shows as "?".
  bool present = static_cast<bool>(ext);
  switch (ext.get_support()) {
  case UNSUPPORTED: return present ? "?" : "UNSUPPORTED";
  case EXTENSION: return present ? "EXTENSION" : "?";
  case CORE: return present ? "CORE" : "?";
  }
  // Reached only for a level outside the three handled cases.
  return "?";
}

// Installs the stand-in context and environment, then runs the report.
std::string in_context(const FakeContext &context, std::vector<std::pair<const char *, const char *>> env,
                       const std::function<std::string()> &report) {
  // The whole body runs in a child process, so changes to the global fake, the environment and the
  // current queries stay within one case.
  return KvtTest::run_isolated([&] {
    fake = context;
    // The variables are in place before the report makes its first feature test.
    for (auto &[name, value] : env)
      setenv(name, value, 1);
    ContextQueries q;
    q.get_string = fake_string;
    q.get_integer = fake_integer;
    q.get_string_i = fake_string_i;
    q.get_proc_address = fake_lookup;
    // Installed after the environment and before report, so every query the report triggers goes
    // to the fake callbacks.
    ContextQueries::set_current(q);
    return report();
  });
}

// Keeps the default GLSL and renderer strings; mask defaults to 2, the same value the default
// FakeContext uses.
FakeContext context(const char *version, std::string extensions, int mask = 2) {
  FakeContext c;
  c.version = version;
  c.extensions = std::move(extensions);
  c.profile_mask = mask;
  return c;
}

} // namespace

TEST(Detection, FramebufferObjects) {
  struct Case {
    const char *name;
    FakeContext context;
    // Value for KVTGL_DISABLE_EXTENSIONS. The 4.6 case shows that disabling the ARB name does not
    // remove framebuffer functions that the version provides as core.
    const char *disable;
    std::string expected;
  } cases[] = {
      {"3.0 without ARB_framebuffer_object", context("3.0 Fake", "GL_EXT_framebuffer_object"), "",
       "CORE CORE CORE glBindFramebuffer glBlitFramebuffer glRenderbufferStorageMultisample"},
      {"2.1 listing EXT only", context("2.1 Fake", "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit"), "",
       "EXTENSION EXTENSION UNSUPPORTED glBindFramebufferEXT glBlitFramebufferEXT null"},
      {"2.1 with ARB_framebuffer_object", context("2.1 Fake", "GL_ARB_framebuffer_object"), "",
       "CORE CORE CORE glBindFramebuffer glBlitFramebuffer glRenderbufferStorageMultisample"},
      {"2.1 with ARB_framebuffer_object disabled", context("2.1 Fake", "GL_ARB_framebuffer_object"),
       "GL_ARB_framebuffer_object", "UNSUPPORTED UNSUPPORTED UNSUPPORTED null null null"},
      {"4.6 with ARB_framebuffer_object disabled", context("4.6 Fake", "GL_ARB_framebuffer_object"),
       "GL_ARB_framebuffer_object", "CORE CORE CORE glBindFramebuffer glBlitFramebuffer glRenderbufferStorageMultisample"},
      {"2.1 with EXT disabled", context("2.1 Fake", "GL_EXT_framebuffer_object"), "GL_EXT_framebuffer_object",
       "UNSUPPORTED UNSUPPORTED UNSUPPORTED null null null"},
  };
  for (const Case &c : cases) {
    // An empty disable value is still set as a variable; it lists no extension to turn off.
    std::string out = in_context(c.context, {{"KVTGL_DISABLE_EXTENSIONS", c.disable}}, [] {
      // The expectations show suffixed EXT entry points loaded only when neither the version nor
      // the ARB extension applies; for example, 2.1 with only the EXT names listed loads
      // glBindFramebufferEXT and leaves multisample storage null, because its extension is absent.
      return Line() << level(EXT_framebuffer_object) << level(EXT_framebuffer_blit)
             << level(EXT_framebuffer_multisample) << holds(Kvt::GL::glBindFramebuffer) << holds(Kvt::GL::glBlitFramebuffer)
             << holds(Kvt::GL::glRenderbufferStorageMultisample);
    });
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(Detection, LevelsAndLoadedNames) {
  struct Case {
    const char *name;
    FakeContext context;
    // Environment variables set in the child before the report runs.
    std::vector<std::pair<const char *, const char *>> env;
    // Runs in the child after the fake context is installed; the whole string it returns is
    // compared.
    std::function<std::string()> report;
    std::string expected;
  } cases[] = {
      {"APPLE vertex arrays on 2.1", context("2.1 Fake", "GL_APPLE_vertex_array_object"), {},
       [] {
         // On 2.1 with only the APPLE vertex array extension listed, the feature is at extension
         // level and all four pointers hold the suffixed names.
         return Line() << level(ARB_vertex_array_object) << holds(Kvt::GL::glBindVertexArray) << holds(Kvt::GL::glDeleteVertexArrays)
                << holds(Kvt::GL::glGenVertexArrays) << holds(Kvt::GL::glIsVertexArray);
       },
       "EXTENSION glBindVertexArrayAPPLE glDeleteVertexArraysAPPLE glGenVertexArraysAPPLE glIsVertexArrayAPPLE"},
      {"3.3 core profile", context("3.3 Fake", "GL_SGIS_generate_mipmap", 1), {},
       [] {
         // On 3.3 with mask 1 the legacy features and clipping are unsupported and the matrix
         // functions stay null, yet the listed mipmap extension still counts. With mask 2 the
         // legacy features come back as CORE.
         return Line() << level(KVT_legacy_features) << level(KVT_clipping) << holds(Kvt::GL::glMatrixMode)
                << holds(Kvt::GL::glLoadMatrixf) << level(SGIS_generate_mipmap);
       },
       "UNSUPPORTED UNSUPPORTED null null EXTENSION"},
      {"3.3 core profile without the mipmap extension", context("3.3 Fake", "", 1), {},
       [] { return level(SGIS_generate_mipmap); }, "UNSUPPORTED"},
      {"3.3 compatibility profile", context("3.3 Fake", "", 2), {},
       [] { return Line() << level(KVT_legacy_features) << holds(Kvt::GL::glMatrixMode) << level(SGIS_generate_mipmap); },
       "CORE glMatrixMode CORE"},
      {"3.2 core profile", context("3.2 Fake", "", 1), {},
       [] { return Line() << level(KVT_legacy_features) << level(KVT_clipping); }, "UNSUPPORTED UNSUPPORTED"},
      {"3.2 profile mask 0", context("3.2 Fake", "", 0), {}, [] { return level(KVT_legacy_features); }, "CORE"},
      {"3.1 with the core bit", context("3.1 Fake", "", 1), {},
       [] { return Line() << level(KVT_legacy_features) << level(KVT_primitive_restart); }, "CORE CORE"},
      {"direct state access disabled on 4.6", context("4.6 Fake", "GL_ARB_direct_state_access"),
       {{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access"}},
       [] { return Line() << level(ARB_direct_state_access) << holds(Kvt::GL::glCreateBuffers); }, "UNSUPPORTED null"},
      {"direct state access on 4.5", context("4.5 Fake", ""), {},
       [] {
         // The lookup count ties the expectation to exactly how many names were loaded for a 4.5
         // context.
         return Line() << level(ARB_direct_state_access) << holds(Kvt::GL::glCreateBuffers) << holds(Kvt::GL::glTextureStorage2D)
                << std::to_string(fake.looked_up.size());
       },
       "CORE glCreateBuffers glTextureStorage2D 97"},
      {"direct state access listed on 4.1", context("4.1 Fake", "GL_ARB_direct_state_access"), {},
       [] { return Line() << level(ARB_direct_state_access) << holds(Kvt::GL::glGetVertexArrayIndexed64iv); },
       "CORE glGetVertexArrayIndexed64iv"},
      {"NV restart disabled", context("2.1 Fake", "GL_NV_primitive_restart"),
       {{"KVTGL_DISABLE_EXTENSIONS", "GL_NV_primitive_restart"}},
       [] { return Line() << level(NV_primitive_restart) << holds(Kvt::GL::glPrimitiveRestartNV); }, "UNSUPPORTED null"},
      {"NV restart listed", context("2.1 Fake", "GL_NV_primitive_restart"), {},
       [] {
         return Line() << level(NV_primitive_restart) << holds(Kvt::GL::glPrimitiveRestartIndexNV)
                << holds(Kvt::GL::glPrimitiveRestartNV);
       },
       "EXTENSION glPrimitiveRestartIndexNV glPrimitiveRestartNV"},
      {"unpack subimage never an extension", context("1.0 Fake", "GL_EXT_unpack_subimage"), {},
       [] { return level(EXT_unpack_subimage); }, "UNSUPPORTED"},
      {"unpack subimage on 1.1", context("1.1 Fake", ""), {}, [] { return level(EXT_unpack_subimage); }, "CORE"},
      {"required internal format stops at its failing part", context("1.3 Fake", "GL_EXT_texture"), {},
       [] { return level(OES_required_internalformat); }, "UNSUPPORTED"},
      {"required internal format by extensions", context("1.3 Fake", "GL_EXT_texture GL_ARB_depth_texture"), {},
       [] { return level(OES_required_internalformat); }, "EXTENSION"},
      {"shader objects at extension level", context("1.5 Fake", "GL_ARB_shader_objects"), {},
       [] {
         // At extension level, program and shader deletion share one entry point, and so do the
         // two parameter queries, so the expectation repeats glDeleteObjectARB and
         // glGetObjectParameterivARB.
         return Line() << level(ARB_shader_objects) << holds(Kvt::GL::glDeleteProgram) << holds(Kvt::GL::glDeleteShader)
                << holds(Kvt::GL::glGetProgramiv) << holds(Kvt::GL::glGetShaderiv) << holds(Kvt::GL::glUseProgram)
                << holds(Kvt::GL::glUniform4fv) << holds(Kvt::GL::glCompileShader);
       },
       "EXTENSION glDeleteObjectARB glDeleteObjectARB glGetObjectParameterivARB glGetObjectParameterivARB "
       "glUseProgramObjectARB glUniform4fvARB glCompileShaderARB"},
      {"shader objects on 2.0", context("2.0 Fake", ""), {},
       [] { return Line() << level(ARB_shader_objects) << holds(Kvt::GL::glDeleteProgram) << holds(Kvt::GL::glDeleteShader); },
       "CORE glDeleteProgram glDeleteShader"},
      {"1D textures at extension level",
       context("1.0 Fake", "GL_ARB_internalformat_query2 GL_EXT_subtexture"), {},
       [] { return Line() << level(KVT_texture1D) << holds(Kvt::GL::glTexSubImage1D) << holds(Kvt::GL::glTexImage1D); },
       "EXTENSION glTexSubImage1DEXT null"},
      {"1D textures on 1.1", context("1.1 Fake", ""), {},
       [] { return Line() << level(KVT_texture1D) << holds(Kvt::GL::glTexImage1D) << holds(Kvt::GL::glTexSubImage1D); },
       "CORE glTexImage1D glTexSubImage1D"},
      {"buffer control", context("1.0 Fake", ""), {},
       [] { return Line() << level(KVT_buffer_control) << holds(Kvt::GL::glDrawBuffer) << holds(Kvt::GL::glReadBuffer); },
       "CORE glDrawBuffer glReadBuffer"},
      {"multitexture by extension", context("1.2 Fake", "GL_ARB_multitexture"), {},
       [] { return Line() << level(ARB_multitexture) << holds(Kvt::GL::glActiveTexture) << holds(Kvt::GL::glClientActiveTexture); },
       "EXTENSION glActiveTextureARB glClientActiveTextureARB"},
      {"map buffer through the buffer object extension", context("1.4 Fake", "GL_ARB_vertex_buffer_object"), {},
       [] { return Line() << level(OES_mapbuffer) << holds(Kvt::GL::glMapBuffer) << level(ARB_vertex_buffer_object); },
       "EXTENSION glMapBufferARB EXTENSION"},
      {"stencil8 through framebuffer objects", context("1.1 Fake", "GL_EXT_framebuffer_object"), {},
       [] { return level(OES_texture_stencil8); }, "EXTENSION"},
      {"swizzle by the EXT extension", context("3.2 Fake", "GL_EXT_texture_swizzle"), {},
       [] { return level(ARB_texture_swizzle); }, "EXTENSION"},
      {"nothing loaded for an unsupported feature", context("1.1 Fake", ""), {},
       [] {
         // A zero lookup count shows that testing features this context lacks loads no functions
         // at all.
         return Line() << level(ARB_vertex_shader) << level(EXT_texture_filter_anisotropic)
                << std::to_string(fake.looked_up.size());
       },
       "UNSUPPORTED UNSUPPORTED 0"},
      {"the table holds every pointer", context("1.1 Fake", ""), {},
       [] { return std::to_string(entry_point_count); }, "246"},
  };
  // Each case gets its own child process, with its own context and environment list.
  for (const Case &c : cases)
    EXPECT_EQ(in_context(c.context, c.env, c.report), c.expected) << c.name;
}

TEST(Detection, EnvironmentAndRenderer) {
  struct Case {
    const char *name;
    FakeContext context;
    std::vector<std::pair<const char *, const char *>> env;
    std::function<std::string()> report;
    std::string expected;
  } cases[] = {
      {"forced lower", context("4.6.0 Fake", ""), {{"KVTGL_FORCE_VERSION", "3.3"}},
       [] {
         // Forcing 3.3 on a 4.6 context lowers the reported version. The expectation then turns
         // texture storage and direct state access off, while primitive restart stays CORE.
         auto v = get_gl_version();
         return Line() << std::to_string(v.major) + "." + std::to_string(v.minor) << level(ARB_texture_storage)
                << level(KVT_primitive_restart) << level(ARB_direct_state_access);
       },
       "3.3 UNSUPPORTED CORE UNSUPPORTED"},
      {"forced higher", context("2.1 Fake", ""), {{"KVTGL_FORCE_VERSION", "3.3"}},
       [] { return std::to_string(get_gl_version().major) + "." + std::to_string(get_gl_version().minor); }, "2.1"},
      {"forced GLSL", context("4.6 Fake", ""), {{"KVTGL_FORCE_GLSL_VERSION", "1.30"}},
       [] {
         return Line() << std::to_string(get_glsl_version().major) + "." + std::to_string(get_glsl_version().minor)
                << std::to_string(get_gl_version().major) + "." + std::to_string(get_gl_version().minor);
       },
       "1.30 4.6"},
      {"forced version with a word", context("4.6 Fake", ""), {{"KVTGL_FORCE_VERSION", "3.3 core"}},
       [] {
         std::string out;
         try {
           get_gl_version();
         } catch (const Kvt::lexical_error &) {
           out = "lexical_error";
         }
         return Line() << out << level(EXT_bgra);
       },
       "exception: conversion of '3 core' to integer (base-10)"},
      {"disabled by tab-separated names", context("4.6 Fake", "GL_ARB_vertex_array_object GL_ARB_texture_storage"),
       {{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_vertex_array_object\tGL_ARB_texture_storage"}},
       [] {
         // The disable list is split at a tab as well. is_supported answers 0 for both disabled
         // names, and is_disabled answers 0 for a name that was never listed.
         return Line() << level(ARB_vertex_array_object) << level(ARB_texture_storage)
                << std::to_string(is_supported("GL_ARB_texture_storage"))
                << std::to_string(is_supported("GL_ARB_vertex_array_object"))
                << std::to_string(is_disabled("GL_NO_SUCH_thing"));
       },
       "UNSUPPORTED UNSUPPORTED 0 0 0"},
      {"AMD renderer", [] { auto c = context("4.6 Fake", "GL_NV_primitive_restart"); c.renderer = "AMD Radeon RX 580"; return c; }(),
       {},
       [] {
         // Only the renderer string differs between this case and the lower-case one. Here
         // NV_primitive_restart and primitive restart are unsupported, while the lower-case
         // renderer keeps them, so the expectations make the renderer match case-sensitive.
         return Line() << level(NV_primitive_restart) << level(KVT_primitive_restart)
                << level(ARB_uniform_buffer_object);
       },
       "UNSUPPORTED UNSUPPORTED CORE"},
      {"lower-case amd", [] { auto c = context("4.6 Fake", "GL_NV_primitive_restart"); c.renderer = "amd radeon"; return c; }(),
       {}, [] { return Line() << level(NV_primitive_restart) << level(KVT_primitive_restart); }, "EXTENSION CORE"},
      {"old Radeon", [] { auto c = context("1.5 Fake", "GL_ARB_uniform_buffer_object"); c.renderer = "Radeon 9700"; return c; }(),
       {}, [] { return level(ARB_uniform_buffer_object); }, "UNSUPPORTED"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(in_context(c.context, c.env, c.report), c.expected) << c.name;
}

TEST(Detection, WhereTheListComesFrom) {
  // 2.1 reads the one string; 3.0 asks name by name even though the string is there.
  std::string old_list = in_context(context("2.1 Fake", "GL_EXT_bgra"), {}, [] {
    // Asking for one name makes detection read the list, so the recorded queries show which path
    // it took.
    bool listed = is_supported("GL_EXT_bgra");
    bool stringi = false, string = false;
    for (const std::string &q : fake.queries) {
      // stringi marks the count query that comes before the indexed lookups; string marks the
      // query for the single extension string.
      stringi |= q == "integer " + std::to_string(0x821D);
      string |= q == "string " + std::to_string(0x1F03);
    }
    // The digits are, in order: the answer, whether the single string was read, and whether the
    // count was asked.
    return std::to_string(listed) + std::to_string(string) + std::to_string(stringi);
  });
  // 2.1 finds the name in the single string and never asks for the count.
  EXPECT_EQ(old_list, "110");
  std::string new_list = in_context(context("3.0 Fake", "GL_EXT_bgra"), {}, [] {
    bool listed = is_supported("GL_EXT_bgra");
    bool stringi = false, string = false;
    for (const std::string &q : fake.queries) {
      stringi |= q == "integer " + std::to_string(0x821D);
      string |= q == "string " + std::to_string(0x1F03);
    }
    return std::to_string(listed) + std::to_string(string) + std::to_string(stringi);
  });
  // 3.0 finds it through the count and indexed names and never reads the single string.
  EXPECT_EQ(new_list, "101");
}

TEST(Detection, NoContextThenContext) {
  std::string out = in_context(context("4.6 Fake", ""), {}, [] {
    // With the version nulled, the fake answers null for it until the version is restored below.
    const char *real = fake.version;
    fake.version = nullptr;
    std::string result;
    // Two tries check that a failed version read is not remembered: each raises the same error,
    // and once the version is restored the next test answers CORE.
    for (int i = 0; i < 2; ++i) {
      try {
        result += level(EXT_bgra) + " ";
      } catch (const std::runtime_error &e) {
        result += std::string(e.what()) + "; ";
      }
    }
    try {
      get_glsl_version();
    } catch (const std::runtime_error &) {
      // The GLSL query works without the GL version.
    }
    fake.version = real;
    result += level(EXT_bgra);
    return result;
  });
  EXPECT_EQ(out, "OpenGL version not available; OpenGL version not available; CORE");
  std::string glsl = in_context(context("4.6 Fake", ""), {}, [] {
    fake.glsl = nullptr;
    get_glsl_version();
    return std::string("no throw");
  });
  EXPECT_EQ(glsl, "exception: GLSL version not available");
}

namespace {
void needs_texture_storage() {
  // If constructing a function-local static throws, the next call tries the initialization again,
  // so every call reaches Require afresh.
  static Require req(ARB_texture_storage);
}
} // namespace

TEST(Detection, RequireThrowsOnEveryCall) {
  std::string out = in_context(context("3.0 Fake", ""), {}, [] {
    std::string result;
    for (int i = 0; i < 3; ++i) {
      try {
        needs_texture_storage();
        result += "ok ";
      } catch (const unsupported_extension &e) {
        result += std::string(e.what()) + " ";
      }
    }
    // Require on a supported feature constructs without throwing.
    Require present(EXT_bgra);
    return result + "EXT_bgra ok";
  });
  EXPECT_EQ(out, "GL_ARB_texture_storage GL_ARB_texture_storage GL_ARB_texture_storage EXT_bgra ok");
}
