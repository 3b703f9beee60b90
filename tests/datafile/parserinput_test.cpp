#include "helpers.h"

#include "datafile/parserinput.h"

#include <gtest/gtest.h>

using namespace DataFileTest;

namespace {

std::string read_rest(ParserInput &in) {
  std::string out;
  for (int c = in.get(); c >= 0; c = in.get())
    out += static_cast<char>(c);
  return out;
}

TEST(ParserInputTest, LookAheadAndLines) {
  std::string text = "a\nb\n";
  Kvt::IO::Memory mem(text.data(), text.size());
  ParserInput in(mem);
  EXPECT_TRUE(in);
  EXPECT_EQ(in.get_line(), 1u);
  EXPECT_EQ(in.peek(), 'a');
  EXPECT_EQ(in.peek(), 'a');
  EXPECT_EQ(in.get(), 'a');
  EXPECT_EQ(in.peek(), '\n');
  EXPECT_EQ(in.get_line(), 1u);
  EXPECT_EQ(in.get(), '\n');
  EXPECT_EQ(in.get_line(), 2u);
  EXPECT_EQ(in.get(), 'b');
  EXPECT_EQ(in.get(), '\n');
  EXPECT_EQ(in.get_line(), 3u);
  // The stream has not reported its end until a read finds nothing.
  EXPECT_TRUE(in);
  EXPECT_EQ(in.peek(), -1);
  EXPECT_FALSE(in);
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.get_line(), 3u);
}

TEST(ParserInputTest, RunsCountLines) {
  std::string text = "  \n\n x1y \"q\n\"";
  Kvt::IO::Memory mem(text.data(), text.size());
  ParserInput in(mem);
  in.skip_while([](int c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(in.get_line(), 3u);
  std::string word;
  in.take_while(word, [](int c) { return c != ' '; });
  EXPECT_EQ(word, "x1y");
  EXPECT_EQ(in.peek(), ' ');
  in.get();
  std::string quoted;
  in.take_while(quoted, [](int c) { return c >= 0; });
  EXPECT_EQ(quoted, "\"q\n\"");
  EXPECT_EQ(in.get_line(), 4u);
  EXPECT_FALSE(in);
}

TEST(ParserInputTest, DecompressionStartsAfterTheConsumedBytes) {
  std::string packed = deflate("hello\nworld");
  {
    // Nothing looked at beyond the consumed byte: the next byte is the
    // first compressed one.
    std::string text = "X" + packed + "tail";
    Kvt::IO::Memory mem(text.data(), text.size());
    ParserInput in(mem);
    EXPECT_EQ(in.get(), 'X');
    in.start_decompress();
    EXPECT_EQ(read_rest(in), "hello\nworld");
    EXPECT_EQ(in.get_line(), 2u);
  }
  {
    // A byte looked at before the switch still comes from the plain stream.
    std::string text = "X?" + packed + "tail";
    Kvt::IO::Memory mem(text.data(), text.size());
    ParserInput in(mem);
    EXPECT_EQ(in.get(), 'X');
    EXPECT_EQ(in.peek(), '?');
    in.start_decompress();
    EXPECT_EQ(read_rest(in), "?hello\nworld");
  }
  {
    // Two layers, the inner one starting after a byte of the outer.
    std::string text = deflate("A" + packed);
    Kvt::IO::Memory mem(text.data(), text.size());
    ParserInput in(mem);
    in.start_decompress();
    EXPECT_EQ(in.get(), 'A');
    in.start_decompress();
    EXPECT_EQ(read_rest(in), "hello\nworld");
  }
}

} // namespace
