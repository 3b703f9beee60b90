/*
 * Tests Buffered, which sits over another stream and gathers writes and reads into a buffer of
 * fixed capacity. The StringStream below records what reaches it, so each test checks when data is
 * passed on. Writes stay buffered until they would fill it, flush or the below stream's flush
 * signal sends them, and destruction writes what is left. Reads refill the buffer with at most one
 * read below per call. Mixed reading and writing over a Memory stream checks that writes land at
 * the caller's position rather than where the read-ahead left the stream below.
 */
#include "io/buffered.h"

#include "io/except.h"
#include "io/memory.h"
#include "teststreams.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Kvt::IO;
using KvtTest::expect_logic_errors;
using KvtTest::get_all;
using KvtTest::StringStream;

namespace {

// With capacity 8192: 8191 bytes stay; exactly 8192 pass straight through; a put that brings 8191
// to 8192 still stays; the next put first writes the full 8192. With 2 bytes pending, 8190 more
// would fill exactly, so the 2 go out first and the 8190 stay; 10000 more sends all 10002.
TEST(Buffered, WriteBufferingRules) {
  struct Case {
    const char *name;
    std::function<void(Buffered &)> op;
    std::size_t reached_below;
  } cases[] = {
      {"8191 bytes stay in the buffer", [](Buffered &b) { b.write(std::string(8191, 'a').data(), 8191); }, 0},
      {"8192 bytes pass at once", [](Buffered &b) { b.write(std::string(8192, 'a').data(), 8192); }, 8192},
      {"put after 8191 fills the buffer",
       [](Buffered &b) {
         b.write(std::string(8191, 'a').data(), 8191);
         EXPECT_EQ(b.put('b'), 1u);
       },
       0},
      {"put into a full buffer writes it out",
       [](Buffered &b) {
         b.write(std::string(8191, 'a').data(), 8191);
         b.put('b');
         b.put('c');
       },
       8192},
      {"a write that would exactly fill writes out first",
       [](Buffered &b) {
         b.write("xy", 2);
         b.write(std::string(8190, 'a').data(), 8190);
       },
       2},
      {"large write after pending output",
       [](Buffered &b) {
         b.write("xy", 2);
         b.write(std::string(10000, 'a').data(), 10000);
       },
       10002},
  };
  for (const Case &c : cases) {
    StringStream below("", WRITE);
    Buffered b(below, 8192);
    c.op(b);
    // Counts only what was passed below so far; anything left in b is written when b is destroyed
    // after this check.
    EXPECT_EQ(below.written.size(), c.reached_below) << c.name;
  }
}

TEST(Buffered, FlushWritesOutPendingOutput) {
  StringStream below("", WRITE);
  {
    Buffered b(below, 16);
    b.write("hello ", 6);
    b.put('w');
    EXPECT_EQ(below.written, "");
    b.flush();
    EXPECT_EQ(below.written, "hello w");
    // With nothing pending, the second flush makes no write call, so the count stays 1.
    b.flush();
    EXPECT_EQ(below.writes, 1);
    b.write("orld", 4);
    // The below stream's flush signal makes Buffered flush its own pending data.
    below.signal_flush_required.emit();
    EXPECT_EQ(below.written, "hello world");
    // Left pending until the destructor at the end of the scope writes it.
    b.write("!", 1);
  }
  EXPECT_EQ(below.written, "hello world!");
}

TEST(Buffered, ShortWriteOfPendingOutput) {
  StringStream below("", WRITE);
  // Each write below accepts at most 3 bytes, so flushing 6 is a short write, and flush throws
  // runtime_error.
  below.write_chunk = 3;
  Buffered b(below, 16);
  b.write("abcdef", 6);
  try {
    b.flush();
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Couldn't flush all data");
  }
  // The buffer is emptied; the destructor has nothing more to write.
  EXPECT_EQ(below.written, "abc");
}

// Access is checked when writing, not at flush, so the error comes at once; reading still works
// and returns the first byte.
TEST(Buffered, WritingToReadOnlyStreamFailsAtOnce) {
  StringStream below("data", READ);
  Buffered b(below, 16);
  try {
    b.write("x", 1);
    ADD_FAILURE();
  } catch (const invalid_access &e) {
    EXPECT_STREQ(e.what(), "write");
  }
  EXPECT_THROW(b.put('x'), invalid_access);
  EXPECT_EQ(b.get(), 'd');
}

TEST(Buffered, ReadsThroughTheBuffer) {
  const std::string data = KvtTest::sample_text(100);
  StringStream below(data, READ);
  Buffered b(below, 16);
  char buf[64];
  // The first read fills the 16-byte buffer with one read below, and the next 12 bytes come from
  // what is left of it.
  EXPECT_EQ(b.read(buf, 4), 4u);
  EXPECT_EQ(below.reads, 1);
  EXPECT_EQ(b.read(buf + 4, 12), 12u);
  EXPECT_EQ(below.reads, 1);
  // Buffered bytes plus one refill: never more than one read below per call.
  EXPECT_EQ(b.read(buf + 16, 10), 10u);
  EXPECT_EQ(below.reads, 2);
  // A large request goes straight to the caller's memory.
  EXPECT_EQ(b.read(buf + 26, 30), 30u);
  EXPECT_EQ(below.reads, 3);
  EXPECT_EQ(std::string(buf, 56), data.substr(0, 56));
  std::string rest = get_all(b);
  EXPECT_EQ(rest, data.substr(56));
  EXPECT_TRUE(b.eof());
}

// Lines longer than the capacity are still returned whole, and '\r' before the newline is kept.
TEST(Buffered, Getline) {
  struct Case {
    std::string data;
    unsigned capacity;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\ncd", 16, {"ab", "cd"}},
      {"a line longer than the buffer\nshort\n", 4, {"a line longer than the buffer", "short"}},
      {"x\r\n\n", 2, {"x\r", ""}},
      {"", 4, {}},
      {"\n", 4, {""}},
  };
  for (const Case &c : cases) {
    StringStream below(c.data, READ);
    Buffered b(below, c.capacity);
    std::string line;
    for (const std::string &want : c.lines) {
      ASSERT_TRUE(b.getline(line)) << want;
      EXPECT_EQ(line, want);
    }
    EXPECT_FALSE(b.getline(line)) << c.data;
    EXPECT_EQ(line, "");
  }
}

// With capacity 8, reading 3 bytes pulls 8, leaving the stream below at 8. The write of "AB" must
// still land at position 3, giving "012AB56789". get then reads '5' at position 5, and the put of
// 'Z' at 6 reaches the memory when b is destroyed.
TEST(Buffered, SwitchingFromReadingToWritingWritesWhereTheCallerIs) {
  char data[] = "0123456789";
  Memory below(data, 10u, READ_WRITE);
  {
    Buffered b(below, 8);
    char buf[3];
    EXPECT_EQ(b.read(buf, 3), 3u);
    EXPECT_EQ(below.tell(), 8);
    b.write("AB", 2);
    b.flush();
    EXPECT_EQ(std::string(data), "012AB56789");
    EXPECT_EQ(b.get(), '5');
    b.put('Z');
  }
  EXPECT_EQ(std::string(data), "012AB5Z789");
}

// Buffered has no descriptor of its own; each of these calls throws a logic error naming the
// method.
TEST(Buffered, PlatformOperations) {
  StringStream below("", READ);
  Buffered b(below, 4);
  expect_logic_errors({
      {[&] { b.set_block(true); }, "Buffered::set_block"},
      {[&] { b.set_inherit(true); }, "Buffered::set_inherit"},
      {[&] { b.get_handle(READ); }, "Buffered::get_handle"},
  });
}

} // namespace
