/*
 * Feeds the parser inputs built to strain it: deep nesting, unterminated comments and strings,
 * huge tokens, and a compressed payload that inflates far. Each case expects either a complete
 * parse at the limit or one exact data_error text that names the line where parsing stopped.
 */
#include "helpers.h"

#include "datafile/loader.h"
#include "datafile/parsermode.h"

#include <gtest/gtest.h>

using namespace DataFileTest;

namespace {

// Wraps one "b;" in depth "a{" openers, each closed by "};". Depth 2 gives "a{a{b;};};", one
// top-level statement nested depth levels.
std::string nested(unsigned depth) {
  std::string text;
  text.reserve(depth * 5 + 8);
  for (unsigned i = 0; i < depth; ++i)
    text += "a{";
  text += "b;";
  for (unsigned i = 0; i < depth; ++i)
    text += "};";
  return text;
}

TEST(HostileInputTest, NestingIsBounded) {
  const unsigned limit = ParserMode::MAX_NESTING;
  std::vector<Statement> st = parse_all(nested(limit));
  ASSERT_EQ(st.size(), 1u);
  unsigned depth = 0;
  // Follows the first substatement down until one has none. Each step is one level, so the count
  // equals the number of "a" blocks.
  for (const Statement *s = &st[0]; !s->sub.empty(); s = &s->sub.front())
    ++depth;
  EXPECT_EQ(depth, limit);

  const std::string message = "test:1: Kvt::DataFile::syntax_error (at '{': blocks nested deeper than 2000 levels)";
  EXPECT_EQ(parse_error_text(nested(limit + 1), "test"), message);
  // Input far past the limit gives the same error as limit + 1, so the parser stops at the first
  // brace over the limit.
  EXPECT_EQ(parse_error_text(nested(200000), "test"), message);
  std::string opens;
  for (int i = 0; i < 200000; ++i)
    opens += "a {\n";
  EXPECT_EQ(parse_error_text(opens, "test"),
            "test:2001: Kvt::DataFile::syntax_error (at '{': blocks nested deeper than 2000 levels)");
}

TEST(HostileInputTest, DeepLoadsWork) {
  // A loader that descends into every block with itself.
  class Descender : public Loader {
  public:
    unsigned leaves = 0;
    Descender() {
      // Action loads each "a" block back into the same loader, so load_sub recurses once per
      // nesting level. Leaf counts the single "b" at the bottom.
      struct Action : LoaderAction {
        void execute(Loader &l, const Statement &) const override { l.load_sub(l); }
        void execute(Loader &, const ArgumentStore &) const override {}
        std::string get_signature() const override { return ""; }
      };
      struct Leaf : LoaderAction {
        void execute(Loader &l, const Statement &) const override { ++static_cast<Descender &>(l).leaves; }
        void execute(Loader &, const ArgumentStore &) const override {}
        std::string get_signature() const override { return ""; }
      };
      add("a", new Action);
      add("b", new Leaf);
    }
  } loader;
  std::string text = nested(ParserMode::MAX_NESTING);
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "deep");
  loader.load(parser);
  EXPECT_EQ(loader.leaves, 1u);
}

TEST(HostileInputTest, UnterminatedInputs) {
  const std::string big(10 << 20, 'x');
  struct Case {
    std::string input;
    const char *error;
  };
  const Case cases[] = {
      {"a; /*" + big, "src:1: Kvt::DataFile::parse_error (at end of input)"},
      {"a; //" + big, "src:1: Kvt::DataFile::parse_error (at end of input)"},
      {"a \"" + big, "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"a \"\\", "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"a " + big, "src:1: Kvt::DataFile::syntax_error (at end of input)"},
      {"a {" + std::string(1 << 20, '\n'), "src:1048577: Kvt::DataFile::syntax_error (at end of input)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse_error_text(c.input), c.error) << "input: " << c.input.substr(0, 10);
}

TEST(HostileInputTest, HugeTokens) {
  // A token is limited by its input only: 100 MB that run into the end of
  // the input are dropped with an error, and a closed string loads.
  std::string text = "a " + std::string(100u << 20, 'z');
  EXPECT_EQ(parse_error_text(text), "src:1: Kvt::DataFile::syntax_error (at end of input)");
  text = "k \"" + std::string(20u << 20, 'z') + "\";";
  std::vector<Statement> st = parse_all(text);
  text.clear();
  ASSERT_EQ(st.size(), 1u);
  ASSERT_EQ(st[0].args.size(), 1u);
  EXPECT_EQ(st[0].args[0].value.value<std::string>().size(), 20u << 20);
}

TEST(HostileInputTest, InflateBomb) {
  // 64 MB of blanks in a few kilobytes, refused at the limit.
  std::string text = "a;\n__z;\n" + deflate(std::string(64 << 20, ' '));
  EXPECT_LT(text.size(), 100000u);
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "bomb");
  parser.set_inflate_limit(1 << 20);
  EXPECT_EQ(parser.parse().keyword, "a");
  EXPECT_THROW(parser.parse(), data_error);
  // The default limit is 512 MiB, far above the 1 MiB used here.
  EXPECT_EQ(ParserInput::DEFAULT_INFLATE_LIMIT, 512ull << 20);
}

} // namespace
