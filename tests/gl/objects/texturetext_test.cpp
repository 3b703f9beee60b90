// The text forms of the texture enumerations, which texture items are read
// with; they need no GL context.
#include "gl/objects/texture.h"
#include "gl/objects/texturecube.h"

#include "core/except.h"
#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Kvt::GL;

namespace {

// Every name reads as its value and the value writes as the name; each bad
// text fails with the message naming the type; a value without a name writes
// as "<type>(0x..)".
template <typename E>
struct EnumCase {
  const char *type_name;
  // Must not be empty: the first pair's value is preset before each bad read and checked
  // afterwards.
  std::vector<std::pair<const char *, E>> names;
  std::vector<const char *> bad;
  // A value with no name, and the exact text it must write as; for example Face(0x851B) must write
  // as "TextureCubeFace(0x851b)", with lowercase hex digits.
  E unnamed;
  const char *unnamed_text;
};

template <typename E>
void check_text_form(const EnumCase<E> &c) {
  // Labels every failure inside with the enumeration under test, so the three checks in one test
  // can be told apart.
  SCOPED_TRACE(c.type_name);
  for (const auto &[text, value] : c.names) {
    EXPECT_EQ(Kvt::lexical_cast<E>(std::string(text)), value) << text;
    EXPECT_EQ(Kvt::lexical_cast<std::string>(value), text) << text;
  }
  for (const char *bad : c.bad) {
    // Starting from a known named value lets the check after the catch see whether a failed read
    // assigned anything.
    E value = c.names.front().second;
    try {
      // The converter is streamed into an existing variable here, not cast, so that the variable
      // outlives the throw and can be compared afterwards.
      Kvt::LexicalConverter(bad) >> value;
      ADD_FAILURE() << "'" << bad << "' was read";
    } catch (const Kvt::lexical_error &e) {
      // For example, "linear" for TextureFilter must fail with "conversion of 'linear' to
      // TextureFilter".
      EXPECT_EQ(std::string(e.what()), std::string("conversion of '") + bad + "' to " + c.type_name) << bad;
    }
    EXPECT_EQ(value, c.names.front().second) << "assigned on failure: '" << bad << "'";
  }
  EXPECT_EQ(Kvt::lexical_cast<std::string>(c.unnamed), c.unnamed_text);
}

TEST(TextureText, FiltersWrapsAndCubeFaces) {
  using F = TextureFilter;
  // The bad texts cover wrong case, a prefix, a partial name, surrounding spaces, the empty string
  // and a bare number; only exact names are read.
  check_text_form(EnumCase<F>{"TextureFilter",
                              {{"NEAREST", NEAREST}, {"LINEAR", LINEAR},
                               {"NEAREST_MIPMAP_NEAREST", NEAREST_MIPMAP_NEAREST},
                               {"NEAREST_MIPMAP_LINEAR", NEAREST_MIPMAP_LINEAR},
                               {"LINEAR_MIPMAP_NEAREST", LINEAR_MIPMAP_NEAREST},
                               {"LINEAR_MIPMAP_LINEAR", LINEAR_MIPMAP_LINEAR}},
                              {"linear", "LINEAR_MIPMAP", "GL_LINEAR", " NEAREST", "", "9729"},
                              F(0x2602), "TextureFilter(0x2602)"});
  check_text_form(EnumCase<TextureWrap>{
      "TextureWrap", {{"REPEAT", REPEAT}, {"CLAMP_TO_EDGE", CLAMP_TO_EDGE}, {"MIRRORED_REPEAT", MIRRORED_REPEAT}},
      {"repeat", "CLAMP", "CLAMP_TO_BORDER", "REPEAT ", "", "10497"}, TextureWrap(0x2900),
      "TextureWrap(0x2900)"});
  using Face = TextureCubeFace;
  check_text_form(EnumCase<Face>{"TextureCubeFace",
                                 {{"POSITIVE_X", POSITIVE_X}, {"NEGATIVE_X", NEGATIVE_X}, {"POSITIVE_Y", POSITIVE_Y},
                                  {"NEGATIVE_Y", NEGATIVE_Y}, {"POSITIVE_Z", POSITIVE_Z}, {"NEGATIVE_Z", NEGATIVE_Z}},
                                 {"positive_x", "POSITIVE_W", "X", "", "34069"}, Face(0x851B),
                                 "TextureCubeFace(0x851b)"});
}

} // namespace
