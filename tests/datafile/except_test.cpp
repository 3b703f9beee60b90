/*
 * Checks the data-file exception types by their what() texts and their base classes. Each Case
 * pairs the text an exception builds with the exact text expected, so a format change in any one
 * type fails only its own row.
 */
#include "datafile/except.h"

#include "core/except.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kvt::DataFile;

namespace {

// data_error writes the source, then ":line" only when the line is nonzero (0 drops it, 7 gives
// "a.mesh:7"). A wrapped exception adds its qualified type name, followed by its own text in
// parentheses.
TEST(DataFileExceptTest, Texts) {
  struct Case {
    std::string text;
    const char *expected;
  };
  const Case cases[] = {
      {data_error("a.mesh", 0, "boom").what(), "a.mesh: boom"},
      {data_error("a.mesh", 7, "boom").what(), "a.mesh:7: boom"},
      {data_error("pack[x]", 12, std::out_of_range("range")).what(), "pack[x]:12: std::out_of_range (range)"},
      {data_error("s", 12, Kvt::type_mismatch(typeid(long long), typeid(void))).what(),
       "s:12: Kvt::type_mismatch (expected: long long\nactual: void)"},
      {data_error("s", 1, unknown_keyword("kw")).what(), "s:1: Kvt::DataFile::unknown_keyword (kw)"},
      {parse_error("").what(), "at end of input"},
      {parse_error("1e;").what(), "after '1e;'"},
      {syntax_error("").what(), "at end of input"},
      {syntax_error("}").what(), "at '}'"},
      {syntax_error("{", "too deep").what(), "at '{': too deep"},
      {bad_definition("__kwd").what(), "__kwd"},
      {nesting_error("bad level").what(), "bad level"},
      {unknown_keyword("color").what(), "color"},
      {unknown_keyword("").what(), ""},
      {invalid_signature("color", "ffs").what(), "color ffs"},
      {invalid_signature("color", "").what(), "color "},
      {no_collection(typeid(std::string)).what(), "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.text, c.expected);
}

// A data_error keeps its source and line readable apart from its text and converts to a
// std::runtime_error pointer, while nesting_error is a std::logic_error.
TEST(DataFileExceptTest, ClassesAndLocation) {
  data_error e("src", 3, "m");
  EXPECT_EQ(e.get_source(), "src");
  EXPECT_EQ(e.get_line(), 3u);
  const std::runtime_error *r = &e;
  EXPECT_NE(r, nullptr);
  nesting_error n("x");
  const std::logic_error &l = n;
  EXPECT_STREQ(l.what(), "x");
}

} // namespace
