// The rules of programs that need no GL: which text is dialect source, how
// binding points are probed, and the layout hashes.

#include "gl/programs/program.h"
#include "gl/platform/except.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Kvt::GL;

namespace {

// FNV-1a, 32 bits, written out here rather than taken from the engine.
std::uint32_t fnv1a(const std::string &text) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

} // namespace

TEST(ProgramTest, SourceOrModule) {
  struct Case {
    const char *text;
    bool source;
  };
  const Case cases[] = {
    {"shadow.glsl", false},
    {"x.glsl", false},
    {"a/b/flat.glsl", false},
    {"shadow.glsl;", true},
    // Only a ';' makes text source, whatever else it holds.
    {"void main() { } // x.glsl", false},
    {".glsl", true},
    {"a.gls", true},
    {"", true},
    {"short", true},
    {"main.GLSL", true},
    {"x.glsl ", true},
    {"uniform float a; x.glsl", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.source, Program::is_dialect_source(c.text)) << "'" << c.text << "'";
}

TEST(ProgramTest, BindingPointProbing) {
  struct Case {
    std::uint32_t hash;
    std::vector<bool> used;
    unsigned point;
  };
  const Case cases[] = {
    {0, {false, false, false, false}, 0},
    {7, {false, false, false, false}, 3},
    {0x12345679, {false, false, false, false}, 1},
    // Taken points are stepped over, wrapping from the last to the first.
    {5, {false, true, true, false}, 3},
    {6, {false, true, true, true}, 0},
    {3, {true, false, true, true}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.point, Program::choose_binding_point(c.hash, c.used)) << c.hash;

  // With every point taken there is nothing to probe for.
  EXPECT_THROW(Program::choose_binding_point(1, {true, true}), compile_error);
  EXPECT_THROW(Program::choose_binding_point(1, {}), compile_error);
}

TEST(ProgramTest, LayoutHashes) {
  Program::UniformBlockInfo block;
  Program::UniformInfo a, b;
  a.name = "a";
  a.location = -1;
  a.type = 0x8B52; // vec4
  a.array_size = 1;
  b.name = "light_sources";
  b.location = 16;
  b.type = 0x8B5C; // mat4
  b.array_size = 4;
  std::vector<const Program::UniformInfo *> list = {&a, &b};
  // The location is unsigned, so -1 wraps.
  EXPECT_EQ(fnv1a("4294967295:a:8b52:1\n16:light_sources:8b5c:4\n"), Program::compute_layout_hash(list));
  EXPECT_EQ(fnv1a(""), Program::compute_layout_hash(std::vector<const Program::UniformInfo *>()));

  Program::BlockMap blocks;
  blocks[""].bind_point = -1;
  blocks[""].layout_hash = 0x811c9dc5;
  blocks["Lights"].bind_point = 12;
  blocks["Lights"].layout_hash = 0xabc;
  // The bind point is signed; the default block comes first.
  EXPECT_EQ(fnv1a("-1:811c9dc5\n12:abc\n"), Program::compute_layout_hash(blocks));
}
