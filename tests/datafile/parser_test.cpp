#include "helpers.h"

#include <gtest/gtest.h>

using namespace DataFileTest;

namespace {

std::string describe_with_sources(const std::vector<Statement> &statements) {
  std::string out;
  for (const Statement &st : statements) {
    if (!out.empty())
      out += " | ";
    out += st.keyword + "@" + st.get_location() + (st.control ? "!" : "");
  }
  return out;
}

TEST(ParserTest, ControlStatements) {
  struct Case {
    const char *input;
    bool raw;
    const char *expected;
  };
  const Case cases[] = {
      {"__src \"part\"; a;\n__src \"\"; b;", false, "a@main[part]:1 | b@main:2"},
      {"__src \"one\";\n__src \"two\"; a;", false, "a@main[two]:2"},
      {"__src \"p\"; a { b; };", false, "a@main[p]:1"},
      {"a; __end; b;", false, "a@main:1"},
      {"a; __end; b;", true, "a@main:1 | __end@main:1!"},
      {"a; __foo 1 { x; }; b;", false, "a@main:1 | b@main:1"},
      {"a; __foo 1; b;", true, "a@main:1 | __foo@main:1! | b@main:1"},
      {"a; __text; b;", false, "a@main:1 | b@main:1"},
      {"__src \"x\"; __text; a;", false, "a@main[x]:1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(describe_with_sources(parse_all(c.input, "main", c.raw)), c.expected) << "input: " << c.input;
}

TEST(ParserTest, EndStopsTheParser) {
  std::string text = "a; __end; b;";
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "m");
  EXPECT_EQ(parser.parse().keyword, "a");
  Statement end = parser.parse();
  EXPECT_FALSE(end.valid);
  EXPECT_FALSE(parser);
  EXPECT_EQ(parser.peek(0), nullptr);
}

TEST(ParserTest, EmptyInputStaysGood) {
  std::string text;
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "m");
  Statement st = parser.parse();
  EXPECT_FALSE(st.valid);
  // Good, but without input left.
  EXPECT_FALSE(parser);
  EXPECT_NO_THROW(parser.parse());
}

TEST(ParserTest, TextModeCannotLookAhead) {
  std::string text = "a 1;";
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "m");
  EXPECT_EQ(parser.peek(0), nullptr);
  EXPECT_EQ(parser.parse().keyword, "a");
}

TEST(ParserTest, SourceErrors) {
  const struct {
    const char *input;
    const char *prefix;
  } cases[] = {
      {"__src 5;", "m:1: Kvt::type_mismatch (expected: std::"},
      {"\n__src;", "m:2: Kvt::type_mismatch (expected: std::"},
      {"__src \"p\"; a 1(;", "m[p]:1: Kvt::DataFile::parse_error (after '1(')"},
  };
  for (const auto &c : cases) {
    std::string text = parse_error_text(c.input, "m");
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << "input: " << c.input << " gave " << text;
  }
}

TEST(ParserTest, FormChosenByFirstByte) {
  // The first byte chooses JSON; a blank before it makes the same text a
  // syntax error of the text form.
  EXPECT_EQ(parse_error_text("{\"a\": 1 x}", "j"), "j:1: Kvt::DataFile::syntax_error (at 'x')");
  EXPECT_EQ(parse_error_text(" {\"a\": 1}", "j"), "j:1: Kvt::DataFile::syntax_error (at '{')");
  // After "__bin" and its line feeds the bytes are binary: 01 is a keyword
  // id that nothing has defined.
  EXPECT_EQ(parse_error_text("a;\n__bin;\n\n\x01\x02", "b"), "b:4: Kvt::key_error (int(1))");
}

TEST(ParserTest, CompressedSection) {
  std::string text = "a;\n__z;\n" + deflate("b 1;\nc \"z\";\n__src \"in\";\nd;");
  std::vector<Statement> st = parse_all(text, "m");
  EXPECT_EQ(describe_with_sources(st), "a@m:1 | b@m:3 | c@m:4 | d@m[in]:6");
  ASSERT_EQ(st.size(), 4u);
  EXPECT_EQ(describe(st[2]), "c(s) \"z\"");
}

TEST(ParserTest, CompressionStartsAfterTheLookAheadByte) {
  // The tokenizer has read one byte past the ';' before the switch: that
  // byte still comes from the plain stream, so without a separator the
  // first compressed byte is lost and zlib rejects the rest.
  std::string packed = deflate("b;");
  std::string good = parse_error_text("__z; " + packed, "m");
  EXPECT_EQ(good, "<no error>");
  EXPECT_EQ(describe_all("__z; " + packed), "b()");
  std::string bad = parse_error_text("__z;" + packed, "m");
  EXPECT_EQ(bad.rfind("m:1: Kvt::IO::zlib_error", 0), 0u) << bad;
}

TEST(ParserTest, CompressedSectionBehindLongInput) {
  // Plain and compressed parts longer than the input reads ahead at once,
  // with the switch somewhere in the middle of what was read ahead.
  for (std::size_t prefix : {1u, 8180u, 8191u, 8192u, 20000u}) {
    std::string text = "/*" + std::string(prefix, '.') + "*/ a;\n__z;\n";
    std::string body;
    for (int i = 0; i < 3000; ++i)
      body += "s " + std::to_string(i) + " \"" + std::string(i % 17, 'x') + "\";\n";
    text += deflate(body) + "trailing bytes after the compressed data are never read";
    std::vector<Statement> st = parse_all(text, "m");
    ASSERT_EQ(st.size(), 3001u) << "prefix " << prefix;
    EXPECT_EQ(st.back().line, 3002u) << "prefix " << prefix;
    EXPECT_EQ(describe(st.back()), "s(is) 2999 \"" + std::string(2999 % 17, 'x') + "\"") << "prefix " << prefix;
  }
}

TEST(ParserTest, StackedCompression) {
  std::string inner = deflate("c;\nd;");
  std::string text = "a;\n__z;\n" + deflate("b;\n__z;\n" + inner);
  EXPECT_EQ(describe_all(text), "a() | b() | c() | d()");
}

TEST(ParserTest, InflateLimit) {
  std::string body = "a;\n/*" + std::string(5000, ' ') + "*/ b;";
  std::string text = "__z;\n" + deflate(body);
  {
    Kvt::IO::Memory mem(text.data(), text.size());
    Parser parser(mem, "m");
    parser.set_inflate_limit(1000);
    EXPECT_EQ(parser.parse().keyword, "a");
    try {
      parser.parse();
      FAIL() << "no error";
    } catch (const data_error &e) {
      EXPECT_STREQ(e.what(), "m:3: std::runtime_error (compressed data inflates beyond 1000 bytes)");
    }
    EXPECT_FALSE(parser);
  }
  // Within the limit the same input loads in full.
  EXPECT_EQ(describe_all(text), "a() | b()");
}

} // namespace
