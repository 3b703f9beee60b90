#include "core/enumtext.h"
#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <string>

namespace Sample {

enum Shade : unsigned { DARK = 3, LIGHT = 0x2a, GREY = 7 };

// "DIM" is a second name of DARK: reading takes both, writing gives the first.
const Kvt::EnumName<Shade> shade_names[] = {{"DARK", DARK}, {"DIM", DARK}, {"LIGHT", LIGHT}};

void operator<<(Kvt::LexicalConverter &conv, Shade s) { Kvt::write_enum(conv, s, shade_names, "Shade"); }
void operator>>(const Kvt::LexicalConverter &conv, Shade &s) { Kvt::read_enum(conv, s, shade_names, "Shade"); }

// A table that carries more than names serves unchanged.
enum Size : unsigned { SMALL, LARGE };
struct SizeInfo {
  Size value;
  const char *name;
  unsigned bytes;
};
const SizeInfo sizes[] = {{SMALL, "SMALL", 1}, {LARGE, "LARGE", 8}};

void operator<<(Kvt::LexicalConverter &conv, Size s) { Kvt::write_enum(conv, s, sizes, "Size"); }
void operator>>(const Kvt::LexicalConverter &conv, Size &s) { Kvt::read_enum(conv, s, sizes, "Size"); }

} // namespace Sample

namespace {

using Sample::Shade;

TEST(EnumText, ReadsEveryNameAndAlias) {
  struct Case {
    const char *text;
    Shade value;
  } cases[] = {{"DARK", Sample::DARK}, {"DIM", Sample::DARK}, {"LIGHT", Sample::LIGHT}};
  for (const Case &c : cases) {
    Shade s = Sample::GREY;
    Kvt::LexicalConverter(c.text) >> s;
    EXPECT_EQ(s, c.value) << c.text;
    EXPECT_EQ(Kvt::lexical_cast<Shade>(std::string(c.text)), c.value) << c.text;
  }
  EXPECT_EQ(Kvt::lexical_cast<Sample::Size>(std::string("LARGE")), Sample::LARGE);
  EXPECT_EQ(Kvt::lexical_cast<Sample::Size>(std::string("SMALL")), Sample::SMALL);
}

TEST(EnumText, OtherTextsFailWithTheTypeNamed) {
  // Names only, to the letter: no other case, no spaces, no prefix, no
  // number (not even the value of a name), and nothing for the empty text.
  // A '%' in the text is text, not a conversion of the message.
  for (const char *bad : {"dark", "Dark", " DARK", "DARK ", "DAR", "DARKER", "", "3", "0x2a", "GREY", "100%s"}) {
    Shade s = Sample::GREY;
    try {
      Kvt::LexicalConverter(bad) >> s;
      ADD_FAILURE() << "'" << bad << "' was read";
    } catch (const Kvt::lexical_error &e) {
      EXPECT_EQ(std::string(e.what()), std::string("conversion of '") + bad + "' to Shade") << bad;
    }
    EXPECT_EQ(s, Sample::GREY) << "assigned on failure: '" << bad << "'";
  }
  try {
    Kvt::lexical_cast<Sample::Size>(std::string("MEDIUM"));
    ADD_FAILURE() << "MEDIUM was read";
  } catch (const Kvt::lexical_error &e) {
    EXPECT_STREQ(e.what(), "conversion of 'MEDIUM' to Size");
  }
}

TEST(EnumText, ReadingAnEmptyConverterIsNoConversion) {
  Kvt::LexicalConverter empty;
  Shade s = Sample::GREY;
  try {
    empty >> s;
    ADD_FAILURE() << "an empty converter was read";
  } catch (const Kvt::lexical_error &e) {
    EXPECT_STREQ(e.what(), "conversion not performed");
  }
  EXPECT_EQ(s, Sample::GREY);
}

TEST(EnumText, WritesTheFirstNameOrTheValue) {
  struct Case {
    Shade value;
    const char *text;
  } cases[] = {{Sample::DARK, "DARK"}, {Sample::LIGHT, "LIGHT"}, {Sample::GREY, "Shade(0x7)"},
               {static_cast<Shade>(0x1234), "Shade(0x1234)"}};
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::lexical_cast<std::string>(c.value), c.text) << c.text;
  EXPECT_EQ(Kvt::lexical_cast<std::string>(Sample::LARGE), "LARGE");
  EXPECT_EQ(Kvt::lexical_cast<std::string>(static_cast<Sample::Size>(9)), "Size(0x9)");
  // The converter's width pads names and values alike.
  EXPECT_EQ(Kvt::format("[%7s|%-7s]", Sample::DARK, Sample::LIGHT), "[   DARK|LIGHT  ]");
  EXPECT_EQ(Kvt::format("[%12s]", Sample::GREY), "[  Shade(0x7)]");
}

TEST(EnumText, FindsEntriesByExactName) {
  EXPECT_EQ(Kvt::find_enum_name(Sample::sizes, "LARGE"), &Sample::sizes[1]);
  EXPECT_EQ(Kvt::find_enum_name(Sample::shade_names, "DIM"), &Sample::shade_names[1]);
  EXPECT_EQ(Kvt::find_enum_name(Sample::sizes, "large"), nullptr);
  EXPECT_EQ(Kvt::find_enum_name(Sample::sizes, ""), nullptr);
}

} // namespace
