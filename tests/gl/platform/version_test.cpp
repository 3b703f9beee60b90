/*
 * Tests the pure helpers used in GL context setup and naming. These cover parsing Version from
 * plain text and from context version strings, the forced-version override, and splitting
 * extension name lists. They also cover renderer-based exclusions and quirks, Tag ids and their
 * ordering, and the texts of the GL exception classes. Nearly every test feeds a table of cases to
 * one function and compares its result, or the lexical_error it throws, case by case.
 * RendererExclusions also counts calls to a version callback through two file-scope variables,
 * which each case resets before the call.
 */
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/tag.h"
#include "gl/platform/version.h"

#include "core/except.h"
#include "core/hash.h"
#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using Kvt::GL::Version;

namespace {

// Prints major and minor as plain numbers, so minor 60 reads "4.60" and stays apart from minor 6
// in "4.6".
std::string text(const Version &v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor);
}

} // namespace

// Only the first two nonempty dot-separated pieces count, each an unsigned number up to 65535 with
// an optional plus sign. A third piece is ignored. A single piece, a minus sign, a letter, a blank
// or a value past 65535 throws.
TEST(Version, FromText) {
  struct Case {
    const char *text;
    const char *expected; // null: Kvt::lexical_error
  } cases[] = {
      {"4.6", "4.6"},
      {"4.6.0", "4.6"},
      {"3.3.1", "3.3"},
      {"4.60", "4.60"},
      {"1.20", "1.20"},
      {"0.0", "0.0"},
      {"..2..1.", "2.1"}, // empty pieces are dropped
      {"65535.65535", "65535.65535"},
      {"+3.+2", "3.2"},
      {"3.3 word", nullptr}, // the blank is part of the second piece
      {"3.x", nullptr},
      {"-3.3", nullptr},
      {"4", nullptr},
      {"4.", nullptr},
      {"", nullptr},
      {"65536.0", nullptr},
      {"4.99999999999", nullptr},
  };
  for (const Case &c : cases) {
    if (c.expected) {
      EXPECT_EQ(text(Version(std::string(c.text))), c.expected) << c.text;
    } else {
      EXPECT_THROW(Version(std::string(c.text)), Kvt::lexical_error) << c.text;
    }
  }
}

// Order is by major, then by minor as an integer: 4.0 is above 3.60 and 2.99 is below 3.0. The <
// result must be the exact opposite of >=.
TEST(Version, Order) {
  struct Case {
    Version a, b;
    bool a_ge_b;
  } cases[] = {
      {{3, 3}, {3, 3}, true}, {{3, 3}, {3, 2}, true}, {{3, 2}, {3, 3}, false},
      {{4, 0}, {3, 60}, true}, {{2, 99}, {3, 0}, false}, {{0, 0}, {0, 0}, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.a >= c.b, c.a_ge_b) << text(c.a) << " >= " << text(c.b);
    EXPECT_EQ(c.a < c.b, !c.a_ge_b) << text(c.a) << " < " << text(c.b);
  }
  // A default Version is 0.0, and get_gl_api reports OPENGL here.
  EXPECT_EQ(text(Version()), "0.0");
  EXPECT_EQ(Kvt::GL::get_gl_api(), Kvt::GL::OPENGL);
}

// parse_context_version drops prefix only when the text begins with it, then reads the version up
// to the first blank. Words after the number are therefore ignored, and a third piece as in
// "3.3.0" still gives 3.3. Text without the prefix is read from its start.
TEST(Version, ContextStrings) {
  struct Case {
    const char *text;
    const char *prefix;
    const char *expected; // null: Kvt::lexical_error
  } cases[] = {
      {"4.6.0 NVIDIA 470.82", "OpenGL ES ", "4.6"},
      {"3.3.0 - Build 27.20.100.8681", "OpenGL ES ", "3.3"},
      {"OpenGL ES 3.2 Mesa 22.3.6", "OpenGL ES ", "3.2"},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", "OpenGL ES ", "4.5"},
      {"2.1", "OpenGL ES ", "2.1"},
      {"4.60 NVIDIA", "OpenGL ES GLSL ES ", "4.60"},
      {"OpenGL ES GLSL ES 3.20", "OpenGL ES GLSL ES ", "3.20"},
      // Only the blank ends the number, not a tab.
      {"4.5\tMesa", "OpenGL ES ", nullptr},
      // The prefix counts only at the very start, with its blank.
      {"OpenGL ES3.2", "OpenGL ES ", nullptr},
      {"", "OpenGL ES ", nullptr},
  };
  for (const Case &c : cases) {
    if (c.expected) {
      EXPECT_EQ(text(Kvt::GL::parse_context_version(c.text, c.prefix)), c.expected) << c.text;
    } else {
      EXPECT_THROW(Kvt::GL::parse_context_version(c.text, c.prefix), Kvt::lexical_error) << c.text;
    }
  }
}

// With no forced text the detected version stands. A forced version is used only when it is not
// above the detected one, so 3.3 forced on 2.1 keeps 2.1. The forced text is parsed whole, unlike
// a context string, so trailing words or a prefix throw.
TEST(Version, ForcedVersionOnlyLowers) {
  struct Case {
    Version detected;
    const char *forced;
    const char *expected; // null: Kvt::lexical_error
  } cases[] = {
      {{4, 6}, "3.3", "3.3"},
      {{2, 1}, "3.3", "2.1"},
      {{4, 6}, "3.3.1", "3.3"},
      {{4, 6}, "4.6", "4.6"},
      {{4, 6}, nullptr, "4.6"},
      {{4, 60}, "1.30", "1.30"},
      {{4, 6}, "3.3 word", nullptr}, // read whole: not cut at the blank
      {{4, 6}, "OpenGL ES 3.0", nullptr}, // no prefix is removed
      {{4, 6}, "", nullptr},
  };
  for (const Case &c : cases) {
    const char *name = c.forced ? c.forced : "(unset)";
    if (c.expected) {
      EXPECT_EQ(text(Kvt::GL::apply_forced_version(c.detected, c.forced)), c.expected) << name;
    } else {
      EXPECT_THROW(Kvt::GL::apply_forced_version(c.detected, c.forced), Kvt::lexical_error) << name;
    }
  }
}

// Names are split on blanks, tabs, carriage returns and line feeds, with empty runs dropped; a
// vertical tab is not a separator and stays inside the name.
TEST(Extension, NameLists) {
  struct Case {
    const char *text;
    std::vector<std::string> names;
  } cases[] = {
      {"GL_ARB_vertex_array_object\tGL_ARB_texture_storage", {"GL_ARB_vertex_array_object", "GL_ARB_texture_storage"}},
      {"  GL_A \r\n\n GL_B\t\t", {"GL_A", "GL_B"}},
      {"GL_A\vGL_B", {"GL_A\vGL_B"}},
      {"", {}},
      {" \t\r\n", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::GL::split_name_list(c.text), c.names) << '"' << c.text << '"';
}

namespace {
// fixed_version is what the callback hands back and version_asked counts its calls. Both are reset
// per case, so RendererExclusions can tell whether the version was asked for at all.
Version fixed_version;
int version_asked = 0;
const Version &ask_version() {
  ++version_asked;
  return fixed_version;
}
} // namespace

// For the renderer strings it matches, add_renderer_exclusions always adds the two
// primitive-restart names. It also adds the uniform buffer object name when the version is below
// 2.0: 1.5 and 0.9 do, 2.0 and above do not. Lowercase spellings, other renderers and a null
// pointer add nothing and never call the callback, so the version is asked for only once the
// renderer matched.
TEST(Extension, RendererExclusions) {
  const std::set<std::string> restart = {"GL_NV_primitive_restart", "GL_KVT_primitive_restart"};
  std::set<std::string> restart_ubo = restart;
  restart_ubo.insert("GL_ARB_uniform_buffer_object");
  struct Case {
    const char *renderer;
    Version version;
    std::set<std::string> expected;
    bool asks_version;
  } cases[] = {
      {"AMD Radeon RX 580", {4, 6}, restart, true},
      {"Radeon HD 3850", {2, 1}, restart, true},
      {"ATI AMD", {2, 0}, restart, true},
      {"AMD something", {1, 5}, restart_ubo, true},
      {"Radeon", {0, 9}, restart_ubo, true},
      {"amd radeon", {1, 5}, {}, false},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", {1, 5}, {}, false},
      {nullptr, {1, 5}, {}, false},
  };
  for (const Case &c : cases) {
    std::set<std::string> names;
    fixed_version = c.version;
    version_asked = 0;
    Kvt::GL::add_renderer_exclusions(names, c.renderer, ask_version);
    const char *name = c.renderer ? c.renderer : "(null)";
    EXPECT_EQ(names, c.expected) << name;
    EXPECT_EQ(version_asked > 0, c.asks_version) << name;
  }
}

// has_slow_anisotropy is true for the two software rasteriser names tested and matches
// case-sensitively. Other renderers, an empty string and null give false.
TEST(RendererQuirks, SlowAnisotropyOnMesaSoftwareRasterisers) {
  struct Case {
    const char *renderer;
    bool slow;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"LLVMPIPE", false}, // the names are matched exactly
      {"", false},
      {nullptr, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::GL::has_slow_anisotropy(c.renderer), c.slow) << (c.renderer ? c.renderer : "(null)");
}

// A Tag's id is a 32-bit hash of its name, and "shadow" must equal Kvt::hash32 over its six bytes.
// The empty name, a null pointer and the default Tag all give 0, and the const char* and
// std::string constructors agree.
TEST(Tag, HashOfName) {
  struct Case {
    const char *name;
    std::uint32_t id;
  } cases[] = {
      {"", 0},
      {"a", 0xE40C292Cu},
      {"foobar", 0xBF9CF968u},
      {"shadow", Kvt::hash32("shadow", 6)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Kvt::GL::Tag(c.name).id, c.id) << c.name;
    EXPECT_EQ(Kvt::GL::Tag(std::string(c.name)).id, c.id) << c.name;
  }
  EXPECT_EQ(Kvt::GL::Tag().id, 0u);
  EXPECT_EQ(Kvt::GL::Tag(static_cast<const char *>(nullptr)), Kvt::GL::Tag(""));
  EXPECT_EQ(Kvt::GL::Tag(std::string()), Kvt::GL::Tag());
}

TEST(Tag, ComparedAndOrderedByIdAlone) {
  using Kvt::GL::Tag;
  // Two names known to collide under 32-bit FNV-1a stay indistinguishable.
  EXPECT_EQ(Tag("costarring"), Tag("liquid"));
  // Equality and order look at id alone, and a < b must match the id comparison. As map keys, the
  // empty and default tags share one entry and the colliding pair shares another, so four inserts
  // leave two entries.
  EXPECT_NE(Tag("a"), Tag("b"));
  Tag a("a"), b("b");
  EXPECT_EQ(a < b, a.id < b.id);
  std::map<Tag, int> passes;
  passes[Tag("")] = 1;
  passes[Tag()] = 2;
  passes[Tag("costarring")] = 3;
  passes[Tag("liquid")] = 4;
  EXPECT_EQ(passes.size(), 2u);
  // A missing tag key can't be shown.
  EXPECT_NE(std::string(Kvt::key_error(Tag("x")).what()).find("<cannot display value>"), std::string::npos);
}

// Each exception's what() returns its text unchanged; the base-class checks show which standard
// catch clauses will take them.
TEST(GLExceptions, ClassesAndTexts) {
  using namespace Kvt::GL;
  try {
    throw unsupported_extension("GL_KVT_legacy_features");
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "GL_KVT_legacy_features");
  }
  try {
    throw stack_underflow("MatrixStack::pop()");
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "MatrixStack::pop()");
  }
  EXPECT_STREQ(invalid_operation("Texture2D::storage").what(), "Texture2D::storage");
  EXPECT_STREQ(incompatible_data("Texture2D::image").what(), "Texture2D::image");
  EXPECT_STREQ(invalid_variable_definition("invalid typedef").what(), "invalid typedef");
  EXPECT_STREQ(compile_error("0:1(1): error: syntax error").what(), "0:1(1): error: syntax error");
  EXPECT_TRUE((std::is_base_of<std::invalid_argument, invalid_variable_definition>::value));
  EXPECT_TRUE((std::is_base_of<std::logic_error, incompatible_data>::value));
  EXPECT_TRUE((std::is_base_of<std::runtime_error, compile_error>::value));
  EXPECT_TRUE((std::is_base_of<std::runtime_error, framebuffer_incomplete>::value));
  EXPECT_TRUE((std::is_base_of<std::runtime_error, resource_load_error>::value));

  // resource_load_error joins the resource name and the reason with ": ". Given an exception
  // instead of text, it puts the exception's qualified type name before that exception's message.
  EXPECT_STREQ(resource_load_error("wood.tex2d", "bad size").what(), "wood.tex2d: bad size");
  EXPECT_STREQ(resource_load_error("wood.tex2d", invalid_operation("Texture2D::storage")).what(),
               "wood.tex2d: Kvt::GL::invalid_operation: Texture2D::storage");
  EXPECT_STREQ(resource_load_error("a.mesh", std::out_of_range("index")).what(), "a.mesh: std::out_of_range: index");
}

// Known statuses map to short phrases, and what() of framebuffer_incomplete gives the same text as
// lexical_cast. Other statuses print as lowercase hex with a 0x prefix, while zero prints as a
// bare "0".
TEST(GLExceptions, FramebufferStatusTexts) {
  using namespace Kvt::GL;
  struct Case {
    unsigned status;
    const char *text;
  } cases[] = {
      {0x8CD6, "incomplete attachment"},
      {0x8CD7, "missing attachment"},
      {0x8CD9, "mismatched attachment dimensions"},
      {0x8CDA, "mismatched attachment formats"},
      {0x8CDB, "missing draw buffer attachment"},
      {0x8CDC, "missing read buffer attachment"},
      {0x8CDD, "unsupported"},
      {0x8D56, "mismatched attachment sample counts"},
      {0x8DA8, "mismatched attachment layering"},
      {0x8DA9, "mismatched attachment layer counts"},
      {0x8CD5, "0x8cd5"},
      {0x8CD8, "0x8cd8"},
      {0, "0"},
  };
  for (const Case &c : cases) {
    FramebufferStatus status = static_cast<FramebufferStatus>(c.status);
    EXPECT_EQ(Kvt::lexical_cast<std::string>(status), c.text) << std::hex << c.status;
    EXPECT_STREQ(framebuffer_incomplete(status).what(), c.text) << std::hex << c.status;
  }
}
