/*
 * Tests the text form of the data-file parser: how the tokenizer turns bytes into typed tokens,
 * how statements nest in blocks, how comments are skipped, which line each statement records, and
 * which error text each malformed input produces. Most cases go through the helpers parse_all,
 * describe_all and parse_error_text. The rendering they compare is "keyword(signature) args",
 * where the signature has one letter per argument: i, f, s, e or b for integer, float, string,
 * bare identifier or boolean, and statements are joined with " | ". TokenizerDirectly instead
 * drives TextParser over a ParserInput by hand. The last tests cover the Parser's state after an
 * error and the behaviour of Statement and StatementKey on their own.
 */
#include "helpers.h"

#include "datafile/parserinput.h"
#include "datafile/textparser.h"

#include <gtest/gtest.h>

using namespace DataFileTest;

namespace {

// Pairs an input with either its rendering or its full error text, depending on the test.
struct Case {
  const char *input;
  const char *expected;
};

// A leading 0x reads as hex and a leading 0 as octal, so 017 gives 15 and 0777 gives 511. A '.' or
// an exponent makes a float, and the float is printed at full double precision, as in
// -0.00050000000000000001. Both 64-bit integer limits are accepted. A leading backslash still
// yields a boolean for exactly true or false. Keywords may contain '-' and digits after the first
// character, and tab, vertical tab, form feed and carriage return all separate tokens.
TEST(TextParserTest, TokenKindsBecomeTypedArguments) {
  const Case cases[] = {
      {"a 1 -2 3.5 .5 1e3 0x1F 017 \"q\" b true;",
       "a(iifffiiseb) 1 -2 3.5 0.5 1000 31 15 \"q\" :b true"},
      {"a +5 0 -0 +0x0;", "a(iiii) 5 0 0 0"},
      {"a 0xff 0xFFFFFFFFFF 0777;", "a(iii) 255 1099511627775 511"},
      {"a -0.5e-3 1E+2 2e1 .25E1 -.5;", "a(fffff) -0.00050000000000000001 100 20 2.5 -0.5"},
      {"a 9223372036854775807 -9223372036854775808;", "a(ii) 9223372036854775807 -9223372036854775808"},
      {"a \"\" \"x y\" \"t\\tq\\\"\\\\\\n\" \"\\x41\\101\";", "a(ssss) \"\" \"x y\" \"t\tq\"\\\n\" \"AA\""},
      {"a \"two\nlines\";", "a(s) \"two\nlines\""},
      {"a \"// not /* a comment\";", "a(s) \"// not /* a comment\""},
      {"a _x-y z9 ABC;", "a(eee) :_x-y :z9 :ABC"},
      {"a true false \\true \\x \\false-ish;", "a(bbbee) true false true :x :false-ish"},
      {"_k;", "_k()"},
      {"k-1 2;", "k-1(i) 2"},
      {"a\t1\v2\f3\r\n;", "a(iii) 1 2 3"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(describe_all(c.input), c.expected) << "input: " << c.input;
}

// Braces after the arguments hold sub-statements, each ending with ';'. The ';' after the last
// top-level block may be left out at the end of input. An empty block renders like no block at
// all, and "__y" inside a block stays an ordinary statement.
TEST(TextParserTest, StatementStructure) {
  const Case cases[] = {
      {"", ""},
      {"   \n\t ", ""},
      {"x{y;z{};};", "x() { y(); z(); }"},
      {"x {y;}", "x() { y(); }"},
      {"a; b 1; c { d { e 2; }; };", "a() | b(i) 1 | c() { d() { e(i) 2; }; }"},
      {"a 1 { b; };", "a(i) 1 { b(); }"},
      {"a{}; b;", "a() | b()"},
      {"x { __y 1; };", "x() { __y(i) 1; }"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(describe_all(c.input), c.expected) << "input: " << c.input;
}

TEST(TextParserTest, Comments) {
  const Case cases[] = {
      {"a /* c */ 1; // end\nb;", "a(i) 1 | b()"},
      {"/*/ a;", "a()"},
      {"/**/a;", "a()"},
      {"a 1/*x*/;", "a(i) 1"},
      {"a x// y\n;", "a(e) :x"},
      {"/* // */ a; /* ** / */ b;", "a() | b()"},
      {"// one\n// two\na;", "a()"},
      {"/* multi\nline */ a;", "a()"},
      {"a;/* trailing */", "a()"},
      {"a; // last line\n", "a()"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(describe_all(c.input), c.expected) << "input: " << c.input;
}

TEST(TextParserTest, ComesFromTheSubstatementsOwnLines) {
  std::vector<Statement> st = parse_all("\n a 1;\n\nb {\n c;\n d \"x\ny\";\n e;\n};", "file");
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].line, 2u);
  EXPECT_EQ(st[0].source, "file");
  EXPECT_EQ(st[0].get_location(), "file:2");
  EXPECT_EQ(st[1].line, 4u);
  std::vector<unsigned> lines;
  for (const Statement &s : st[1].sub)
    lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<unsigned>{5, 6, 8}));
}

// Each case reads exactly one token. Its text is decoded: quotes and escapes are removed from
// strings, and the backslash is removed from identifiers. The token stops before the next byte, as
// "007}" stops at '}'. A lone '.' counts as a float, while a bare word or a lone comment gives a
// SPECIAL token with empty text.
TEST(TextParserTest, TokenizerDirectly) {
  struct TokenCase {
    const char *input;
    Token::Type type;
    const char *text;
  };
  const TokenCase cases[] = {
      {"12 ", Token::INTEGER, "12"},
      {"-0x1f;", Token::INTEGER, "-0x1f"},
      {"007}", Token::INTEGER, "007"},
      {"1.5{", Token::FLOAT, "1.5"},
      {". ", Token::FLOAT, "."},
      {"\"a\\nb\" ", Token::STRING, "a\nb"},
      {"\"\" ", Token::STRING, ""},
      {"\\id ", Token::IDENTIFIER, "id"},
      {"\\ ", Token::IDENTIFIER, ""},
      {";", Token::SPECIAL, ";"},
      {"  }", Token::SPECIAL, "}"},
      {"x", Token::SPECIAL, ""},
      {"/* c */", Token::SPECIAL, ""},
  };
  for (const TokenCase &c : cases) {
    std::string text = c.input;
    Kvt::IO::Memory mem(text.data(), text.size());
    ParserInput in(mem);
    std::string source = "t";
    TextParser parser(in, source);
    Token tok = parser.parse_token();
    EXPECT_EQ(tok.type, c.type) << "input: " << c.input;
    EXPECT_EQ(tok.text, c.text) << "input: " << c.input;
  }
}

TEST(TextParserTest, ErrorTextsWithSourceAndLine) {
  const Case cases[] = {
      {"x 1", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"x 1\n", "src:2: Kvt::DataFile::syntax_error (at end of input)"},
      {"x \"open", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      // A statement cut off right after its first token is no statement
      // at all, not an empty one.
      {"a;\nbaz", "src:2: Kvt::DataFile::syntax_error (at end of input)"},
      {"a;\n\"str\"", "src:2: Kvt::DataFile::syntax_error (at end of input)"},
      {"x", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"a { b; } ;\n 12", "src:2: Kvt::DataFile::syntax_error (at end of input)"},
      {"a {\n b; } c", "src:2: Kvt::DataFile::syntax_error (at end of input)"},
      {"a 0X1F;", "src:1: Kvt::DataFile::parse_error (after '0X')"},
      {"a -b;", "src:1: Kvt::DataFile::parse_error (after '-b')"},
      {"a - 1;", "src:1: Kvt::DataFile::parse_error (after '- ')"},
      {"a 1e;", "src:1: Kvt::DataFile::parse_error (after '1e;')"},
      {"a b/c;", "src:1: Kvt::DataFile::parse_error (after '/')"},
      {"a 12x;", "src:1: Kvt::DataFile::parse_error (after '12x')"},
      {"a \"s\"t;", "src:1: Kvt::DataFile::parse_error (after '\"s\"t')"},
      {"a 1(;", "src:1: Kvt::DataFile::parse_error (after '1(')"},
      {"a 0e5;", "src:1: Kvt::DataFile::parse_error (after '0e')"},
      {"a 019;", "src:1: Kvt::DataFile::parse_error (after '019')"},
      // A digit that no octal number has, first or later.
      {"a 08;", "src:1: Kvt::DataFile::parse_error (after '08')"},
      {"a 078;", "src:1: Kvt::DataFile::parse_error (after '078')"},
      {"a\n -09 1;", "src:2: Kvt::DataFile::parse_error (after '-09')"},
      {"a { b 0.5 09; };", "src:1: Kvt::DataFile::parse_error (after '09')"},
      {"a $;", "src:1: Kvt::DataFile::parse_error (after '$')"},
      {"\n\na 1 2\n 3 ?;", "src:4: Kvt::DataFile::parse_error (after '?')"},
      {"a; // no line feed", "src:1: Kvt::DataFile::parse_error (at end of input)"},
      {"a;\n/* open\n", "src:3: Kvt::DataFile::parse_error (at end of input)"},
      {"1 a;", "src:1: Kvt::DataFile::syntax_error (at '1')"},
      {"\"k\" a;", "src:1: Kvt::DataFile::syntax_error (at 'k')"},
      {"\"\" a;", "src:1: Kvt::DataFile::syntax_error (at '\"\"')"},
      {";", "src:1: Kvt::DataFile::syntax_error (at ';')"},
      {" {", "src:1: Kvt::DataFile::syntax_error (at '{')"},
      {"a } ;", "src:1: Kvt::DataFile::syntax_error (at '}')"},
      {"a {b;} x;", "src:1: Kvt::DataFile::syntax_error (at 'x')"},
      {"a {b;} \"\";", "src:1: Kvt::DataFile::syntax_error (at '\"\"')"},
      {"a {b;} {", "src:1: Kvt::DataFile::syntax_error (at '{')"},
      {"a { ; };", "src:1: Kvt::DataFile::syntax_error (at ';')"},
      {"a {b;", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"a {\n b;\n c", "src:3: Kvt::DataFile::syntax_error (at end of input)"},
      {"a {", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"a { b { c; };", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"a \"\\q\";", "src:1: std::invalid_argument (c_unescape)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse_error_text(c.input), c.expected) << "input: " << c.input;
}

// ends records where each statement is complete. For the block line, that is one byte before its
// final ';', because that ';' may be missing. With line lengths 12, 4 and 29 plus a line feed
// after each, the ends are 12, 17 and 46. For every cut, the bytes after the last complete
// statement decide the outcome. If they are only ';', blanks or line feeds, exactly the complete
// statements must load. Otherwise the cut must fail with an error from the DataFile namespace.
TEST(TextParserTest, FileCutAtEveryByteNeverLoadsShortSilently) {
  // Each cut either fails, or ends between statements and gives exactly the
  // statements before it. A block's closing ";" may be missing at the end.
  const std::string lines[] = {"first 1 \"s\";", "key;", "block x { inner 2.5; more; };", "last -7 name;"};
  std::string text;
  std::vector<std::size_t> ends; // where each statement is complete
  for (const std::string &line : lines) {
    text += line;
    ends.push_back(text.size() - (line.back() == ';' && line[line.size() - 2] == '}' ? 1 : 0));
    text += "\n";
  }
  const std::vector<Statement> whole = parse_all(text);
  ASSERT_EQ(whole.size(), 4u);
  // The cut runs up to text.size() inclusive, so the whole text is checked as well, with the
  // block's ';' present.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    std::size_t complete = 0;
    while (complete < ends.size() && ends[complete] <= cut)
      ++complete;
    std::size_t from = complete ? ends[complete - 1] : 0;
    std::string rest = text.substr(from, cut - from);
    bool between = rest.find_first_not_of("; \n") == std::string::npos;
    std::string part = text.substr(0, cut);
    if (!between) {
      EXPECT_NE(parse_error_text(part).find("Kvt::DataFile::"), std::string::npos) << "cut at " << cut << ": " << part;
      continue;
    }
    std::vector<Statement> got = parse_all(part);
    ASSERT_EQ(got.size(), complete) << "cut at " << cut << ": " << part;
    for (std::size_t i = 0; i < complete; ++i)
      EXPECT_EQ(describe(got[i]), describe(whole[i])) << "cut at " << cut;
  }
}

// Decimal, hex and octal values beyond the 64-bit range fail as lexical_error with source and
// line, not as parse_error.
TEST(TextParserTest, NumberConversionFailuresAreWrapped) {
  const char *inputs[] = {"a 99999999999999999999;", "a -0x8000000000000001;", "a 0777777777777777777777777;"};
  for (const char *input : inputs) {
    std::string text = parse_error_text(input);
    EXPECT_EQ(text.rfind("src:1: Kvt::lexical_error (", 0), 0u) << "input: " << input << " gave " << text;
  }
}

// After a data_error the parser turns false, and a further parse throws logic_error rather than
// resuming at "c;".
TEST(TextParserTest, ParserIsNotGoodAfterAnError) {
  std::string text = "a; b 1(; c;";
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "p");
  EXPECT_EQ(parser.parse().keyword, "a");
  EXPECT_THROW(parser.parse(), data_error);
  EXPECT_FALSE(parser);
  try {
    parser.parse();
    FAIL() << "parse after an error";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Parser::parse() !good");
  }
}

TEST(TextParserTest, StatementsCopyDeeply) {
  std::vector<Statement> st = parse_all("a \"s\" { b 1 { c; }; };");
  ASSERT_EQ(st.size(), 1u);
  // The copy outlives the cleared vector with its arguments and nested blocks intact, so a
  // statement holds its sub-statements by value.
  Statement copy = st[0];
  st.clear();
  EXPECT_EQ(describe(copy), "a(s) \"s\" { b(i) 1 { c(); }; }");
}

TEST(TextParserTest, StatementBasics) {
  Statement empty;
  EXPECT_FALSE(empty.valid);
  EXPECT_EQ(empty.line, 0u);
  EXPECT_EQ(empty.get_signature(), "");
  // Two leading underscores make a control statement; one does not.
  Statement ctl("__z");
  EXPECT_TRUE(ctl.valid);
  EXPECT_TRUE(ctl.control);
  EXPECT_FALSE(Statement("_z").control);
  ctl.source = "name";
  // While line is 0 the location is the source alone; with a line it becomes "source:line".
  EXPECT_EQ(ctl.get_location(), "name");
  ctl.line = 12;
  EXPECT_EQ(ctl.get_location(), "name:12");
  EXPECT_THROW(ctl.append_from_token(Token(Token::SPECIAL, ";")), std::invalid_argument);

  // Keys order by keyword first, then by signature as plain text, so "*" sorts before letters and
  // "f*" before "ff".
  EXPECT_TRUE(StatementKey("a", "z") < StatementKey("b", ""));
  EXPECT_TRUE(StatementKey("a", "*") < StatementKey("a", "f"));
  EXPECT_TRUE(StatementKey("a", "f") < StatementKey("a", "i"));
  EXPECT_TRUE(StatementKey("a", "f*") < StatementKey("a", "ff"));
  EXPECT_FALSE(StatementKey("a", "i") < StatementKey("a", "i"));
  EXPECT_EQ(StatementKey("a", "i"), StatementKey("a", "i"));
}

} // namespace
