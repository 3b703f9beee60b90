/*
 * Checks the JSON side of the parser, whose values become statements rendered by describe_all in
 * the same notation as the text form. Object members become statements named after the member, and
 * array items take the parent name plus "[]" (plain "[]" at top level). Scalars become one
 * argument typed i, f, s, b or e, and null and unknown words become symbols. Further tests cover
 * unescaping, source lines, error texts, nesting limits, and number reading that matches the text
 * form bit for bit.
 */
#include "datafile/jsonparser.h"
#include "helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

using namespace DataFileTest;

namespace {

// One row: a name used in failure messages, the input text, and the expected describe_all or error
// text.
struct Case {
  const char *name;
  std::string input;
  std::string expected;
};

} // namespace

TEST(JsonTest, StatementsFromValues) {
  const Case cases[] = {
      {"object members",
       "{\"texture\": \"a.png\", \"size\": [2, 3.5], \"pass\": {\"depth_test\": true, \"mode\": null}}",
       "texture(s) \"a.png\" | size() { size[](i) 2; size[](f) 3.5; } | "
       "pass() { depth_test(b) true; mode(e) :null; }"},
      {"top-level array", "[1, 2, {\"a\": \"x\"}]", "[](i) 1 | [](i) 2 | []() { a(s) \"x\"; }"},
      {"empty array", "[]", ""},
      {"empty object", "{ }\n", ""},
      {"nested arrays", "{\"pts\": [[1, 2], [3]]}", "pts() { pts[]() { pts[][](i) 1; pts[][](i) 2; }; pts[]() { pts[][](i) 3; }; }"},
      {"empty values", "{\"a\": [], \"b\": {}}", "a() | b()"},
      {"repeated members", "{\"a\": 1, \"a\": false}", "a(i) 1 | a(b) false"},
      {"other words are symbols", "[NaN, TRUE]", "[](e) :NaN | [](e) :TRUE"},
      {"leading zeros are decimal", "[007, -010, +08, 0, -0, 00]", "[](i) 7 | [](i) -10 | [](i) 8 | [](i) 0 | [](i) 0 | [](i) 0"},
      {"float forms", "[1., .5, -.5e1, 2E+2, 1e-1, 007.5]", "[](f) 1 | [](f) 0.5 | [](f) -5 | [](f) 200 | [](f) 0.10000000000000001 | [](f) 7.5"},
      {"big integers", "[9223372036854775807, -9223372036854775808]",
       "[](i) 9223372036854775807 | [](i) -9223372036854775808"},
      {"escapes", "[\"\\n\\t\\\"\\\\\\/\\u0041\\b\\f\\r\"]", "[](s) \"\n\t\"\\/A\b\f\r\""},
      {"utf-8 and escapes to utf-8", "[\"\xc3\xa4\\u00e4\\u20AC\"]", "[](s) \"\xc3\xa4\xc3\xa4\xe2\x82\xac\""},
      {"string looking like punctuation", "[\"]\", \",\"]", "[](s) \"]\" | [](s) \",\""},
      {"white space everywhere", " \t\r\n{\v\f\"a\"\n:\n1\n}\n", ""},
      {"end control member", "{\"a\": 1, \"__end\": null, \"b\": 2}", "a(i) 1"},
  };
  for (const Case &c : cases) {
    if (std::string(c.name) == "white space everywhere") {
      // A blank first byte is the text form: the same input fails there.
      EXPECT_NE(parse_error_text(c.input), "<no error>") << c.name;
      continue;
    }
    // describe_all joins top-level statements with " | ", so an empty object or array gives "".
    // Members after "__end" produce no statements, and leading zeros read as decimal, so 007 is 7.
    EXPECT_EQ(describe_all(c.input), c.expected) << c.name;
  }
}

TEST(JsonTest, UnescapeZeroAndRawText) {
  EXPECT_EQ(JsonParser::unescape("a\\u0000b"), std::string("a\0b", 3));
  EXPECT_EQ(JsonParser::unescape(""), "");
  auto sts = parse_all("[\"a\\u0000b\"]");
  ASSERT_EQ(sts.size(), 1u);
  EXPECT_EQ(sts[0].args[0].value.value<std::string>(), std::string("a\0b", 3));
}

TEST(JsonTest, SourceAndLines) {
  auto sts = parse_all("{\n\"a\":\n1,\n\n\"b\": [\n2]}", "f.json");
  ASSERT_EQ(sts.size(), 2u);
  EXPECT_EQ(sts[0].get_location(), "f.json:2");
  EXPECT_EQ(sts[1].get_location(), "f.json:5");
  ASSERT_EQ(sts[1].sub.size(), 1u);
  EXPECT_EQ(sts[1].sub.front().get_location(), "f.json:6");
  // A "__src" member renames the source of later statements.
  auto renamed = parse_all("{\"__src\": \"inner\", \"a\": 1}", "outer");
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].source, "outer[inner]");
}

TEST(JsonTest, ErrorTexts) {
  // Every error is wrapped with "src:<line>:". A token run directly into a letter fails as
  // parse_error with the text read so far, and a token in the wrong place fails as syntax_error
  // naming that token.
  const Case cases[] = {
      {"bad escape x", "[\"\\x\"]", "src:1: std::invalid_argument (JsonParser::unescape)"},
      {"short u escape", "[\"\\u004\"]", "src:1: std::invalid_argument (JsonParser::unescape)"},
      {"u escape with g", "[\"\\u00g1\"]", "src:1: std::invalid_argument (JsonParser::unescape)"},
      {"unquoted name", "{a: 1}", "src:1: Kvt::DataFile::syntax_error (at 'a')"},
      {"trailing comma in array", "[1, 2,]", "src:1: Kvt::DataFile::syntax_error (at ']')"},
      {"trailing comma in object", "{\"a\": 1,}", "src:1: Kvt::DataFile::syntax_error (at '}')"},
      {"trailing comma nested", "{\"a\": [1,]}", "src:1: Kvt::DataFile::syntax_error (at ']')"},
      {"missing comma", "[1 2]", "src:1: Kvt::DataFile::syntax_error (at '2')"},
      {"missing colon", "{\"a\" 1}", "src:1: Kvt::DataFile::syntax_error (at '1')"},
      {"punctuation as value", "{\"a\": ,}", "src:1: Kvt::DataFile::syntax_error (at ',')"},
      {"number then letter", "[12x]", "src:1: Kvt::DataFile::parse_error (after '12x')"},
      {"word then digit", "[true1]", "src:1: Kvt::DataFile::parse_error (after 'true1')"},
      {"string then letter", "[\"a\"b]", "src:1: Kvt::DataFile::parse_error (after '\"a\"b')"},
      {"bad start character", "[#]", "src:1: Kvt::DataFile::parse_error (after '#')"},
      {"bad exponent", "[1e+]", "src:1: Kvt::DataFile::parse_error (after '1e+]')"},
      {"lone point", "[.]", "src:1: Kvt::lexical_error (conversion of '.' to double)"},
      {"open string", "[\"abc", "src:1: Kvt::DataFile::parse_error (after '\"abc')"},
      {"cut after comma", "[1,\n", "src:2: Kvt::DataFile::syntax_error (at end of input)"},
      {"cut inside object", "{\"a\": {\"b\": 1", "src:1: Kvt::DataFile::parse_error (after '1')"},
      {"cut after value", "{\"a\": {\"b\": 1 ", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"text after the value", "[1] x\n", "src:1: Kvt::DataFile::syntax_error (at 'x': text after the top-level value)"},
      {"signed point", "[-.e5]", "src:1: Kvt::lexical_error (conversion of '-.e5' to double)"},
      {"surrogate escape", "[\"\\ud800\"]", ""},
      {"malformed utf-8", "[\"\xc3(\"]", ""},
  };
  for (const Case &c : cases) {
    std::string text = parse_error_text(c.input);
    // Rows with an empty expected text only require an error from the string codec. rfind(prefix,
    // 0) tests that the text starts with it, so any codec message passes.
    if (c.expected.empty())
      EXPECT_EQ(text.rfind("src:1: Kvt::StringCodec::", 0), 0u) << c.name << ": " << text;
    else
      EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(JsonTest, NestingIsBounded) {
  // MAX_NESTING brackets inside an object parse, while MAX_NESTING + 1 inside an array fail,
  // naming the first '[' past the limit.
  std::string ok = "{\"a\":" + std::string(ParserMode::MAX_NESTING, '[') + std::string(ParserMode::MAX_NESTING, ']') + "}";
  EXPECT_EQ(parse_error_text(ok), "<no error>");
  std::string deep = "[" + std::string(ParserMode::MAX_NESTING + 1, '[') + std::string(ParserMode::MAX_NESTING + 1, ']') + "]";
  EXPECT_EQ(parse_error_text(deep), "src:1: Kvt::DataFile::syntax_error (at '[': values nested deeper than 2000 levels)");
  // 100000 unclosed objects only have to produce some error, whichever limit or end-of-input check
  // is reached first.
  std::string objects;
  for (unsigned i = 0; i < 100000; ++i)
    objects += "{\"a\":";
  EXPECT_NE(parse_error_text("{\"x\":" + objects), "<no error>");
}

// One number text gives one double in every form, and it is the nearest
// double to the text, as glibc's strtod reads it.
TEST(JsonTest, NumbersReadAsInTheTextForm) {
  // The fixed seed 35 gives the same 20000 random bit patterns on every run. Non-finite patterns
  // are skipped, so fewer numbers may remain.
  std::mt19937_64 rng(35);
  std::string json = "[", text;
  std::vector<std::string> numbers;
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d))
      continue;
    char buf[40];
    // Odd and even i alternate between %.17g and %.16e, both with 17 significant digits, so each
    // text names its double exactly. A text without "." or "e" gets ".0" so it reads as a float
    // rather than an integer.
    std::snprintf(buf, sizeof buf, i % 2 ? "%.17g" : "%.16e", d);
    std::string number = buf;
    if (number.find_first_of(".e") == std::string::npos)
      number += ".0";
    numbers.push_back(number);
    json += (numbers.size() > 1 ? ", " : "") + number;
    text += "n " + number + ";\n";
  }
  json += "]";
  const std::vector<Statement> from_json = parse_all(json);
  const std::vector<Statement> from_text = parse_all(text);
  ASSERT_EQ(from_json.size(), numbers.size());
  ASSERT_EQ(from_text.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // strtod is the reference reading. memcmp compares bit patterns, so a differing sign of zero
    // or last bit fails even where == would pass.
    const double expected = std::strtod(numbers[i].c_str(), nullptr);
    const double a = from_json[i].args.at(0).value.value<double>();
    const double b = from_text[i].args.at(0).value.value<double>();
    ASSERT_EQ(std::memcmp(&a, &expected, sizeof a), 0) << numbers[i] << " in JSON";
    ASSERT_EQ(std::memcmp(&b, &expected, sizeof b), 0) << numbers[i] << " in text";
  }
}
