/*
 * Tests Memory, a stream over a caller's fixed byte range that reads, writes and seeks only inside
 * that range. The same file also tests the messages of the IO exceptions and print, which formats
 * its arguments into one write on a stream. The Memory tests pin the end-of-file rules: a
 * zero-size read never sets eof, a read that finds nothing sets it and signals once, and a seek
 * clears it.
 */
#include "io/except.h"
#include "io/memory.h"
#include "io/print.h"

#include "teststreams.h"

#include "core/except.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace Kvt::IO;
using KvtTest::expect_logic_errors;

namespace {

// Counts the end-of-file emissions of a stream.
struct EofCounter {
  int count = 0;
  explicit EofCounter(Base &s) {
    // The connection captures this, so an EofCounter must stay in place, not copied or moved,
    // while its stream can still signal.
    s.signal_end_of_file.connect([this] { ++count; });
  }
};

// Over an empty range the first read sets eof and gives the only signal. Later read, get and
// getline return nothing without signalling again, and a failed getline leaves line holding "old".
TEST(Memory, EmptyRange) {
  const char *none = "";
  Memory m(none, 0u);
  EofCounter eofs(m);
  char buf[4];
  EXPECT_EQ(m.read(buf, 4), 0u);
  EXPECT_TRUE(m.eof());
  EXPECT_EQ(m.read(buf, 4), 0u);
  EXPECT_EQ(m.get(), -1);
  std::string line = "old";
  EXPECT_FALSE(m.getline(line));
  EXPECT_EQ(eofs.count, 1);
}

// A last line without a newline still returns true and does not set eof. Only the following
// getline fails, keeps "cd" in line and sets eof.
TEST(Memory, GetlineKeepsLastLineAtEnd) {
  const char text[] = "ab\ncd";
  Memory m(text, 5u);
  std::string line;
  ASSERT_TRUE(m.getline(line));
  EXPECT_EQ(line, "ab");
  ASSERT_TRUE(m.getline(line));
  EXPECT_EQ(line, "cd");
  EXPECT_FALSE(m.eof());
  EXPECT_FALSE(m.getline(line));
  EXPECT_EQ(line, "cd");
  EXPECT_TRUE(m.eof());
}

// The zero request leaves eof unset, get advances to 5, and a request for 16 bytes returns only
// the 5 that remain.
TEST(Memory, ReadsGetsAndZeroRequests) {
  const char text[] = "0123456789";
  Memory m(text, 10u);
  char buf[16];
  EXPECT_EQ(m.read(buf, 0), 0u);
  EXPECT_FALSE(m.eof());
  EXPECT_EQ(m.read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(m.get(), '4');
  EXPECT_EQ(m.tell(), 5);
  EXPECT_EQ(m.read(buf, 16), 5u);
  EXPECT_EQ(std::string(buf, 5), "56789");
  EXPECT_FALSE(m.eof());
  EXPECT_EQ(m.read(buf, 16), 0u);
  EXPECT_TRUE(m.eof());
}

TEST(Memory, HighBytesAreNotNegative) {
  // get returns bytes as 0..255, so 0xff arrives as 255 and cannot be confused with the -1 end
  // marker.
  const char text[] = "\xff\x80";
  Memory m(text, 2u);
  EXPECT_EQ(m.get(), 255);
  EXPECT_EQ(m.get(), 128);
  EXPECT_EQ(m.get(), -1);
}

TEST(Memory, Seeks) {
  const char text[] = "0123456789";
  Memory m(text, 10u);
  char buf[16];
  m.read(buf, 16);
  m.read(buf, 16);
  ASSERT_TRUE(m.eof());
  // Seeking to exactly the end (10) is allowed and clears eof; 10 - 4 gives 6, and get then moves
  // to 7.
  EXPECT_EQ(m.seek(0, FROM_END), 10);
  EXPECT_FALSE(m.eof());
  EXPECT_EQ(m.seek(-4, FROM_CURRENT), 6);
  EXPECT_EQ(m.get(), '6');

  struct Case {
    SeekOffset offset;
    int type;
    const char *message;
  } cases[] = {
      {11, FROM_START, "11"}, {-1, FROM_START, "-1"}, {-11, FROM_END, "END-11"},
      {1, FROM_END, "END+1"}, {16, FROM_CURRENT, "CUR+16"}, {-8, FROM_CURRENT, "CUR-8"},
      {INT64_MAX, FROM_CURRENT, "CUR+9223372036854775807"},
  };
  for (const Case &c : cases) {
    try {
      m.seek(c.offset, SeekType(c.type));
      ADD_FAILURE() << "no bad_seek for " << c.message;
    } catch (const bad_seek &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(m.tell(), 7) << c.message;
  }
  try {
    m.seek(0, SeekType(5));
    ADD_FAILURE() << "seek type 5 accepted";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "Memory::seek");
  }
}

// A write is cut to the 4 bytes available and returns 4 of 6. put at the end returns 0 without
// setting eof. After seek(1), put overwrites one byte and get continues at index 2.
TEST(Memory, Writes) {
  char data[4] = {};
  Memory m(data, 4u, READ_WRITE);
  EXPECT_EQ(m.write("abcdef", 6), 4u);
  EXPECT_EQ(std::string(data, 4), "abcd");
  EXPECT_EQ(m.put('x'), 0u);
  EXPECT_FALSE(m.eof());
  m.seek(1, FROM_START);
  EXPECT_EQ(m.put('Z'), 1u);
  EXPECT_EQ(std::string(data, 4), "aZcd");
  EXPECT_EQ(m.get(), 'c');
}

TEST(Memory, AccessAndPlatformOperations) {
  char data[4] = {};
  // A Memory built over const char is read-only. Each refused call throws invalid_access naming
  // the direction it lacked and leaves data all zero. Blocking, inheritance and handles throw
  // std::logic_error named after the method.
  Memory ro(static_cast<const char *>(data), 4u);
  Memory wo(data, 4u, WRITE);
  EXPECT_EQ(ro.get_mode(), READ);
  std::string line;
  char buf[2];
  struct Case {
    const char *name;
    std::function<void()> op;
    const char *message;
  } cases[] = {
      {"write on read-only", [&] { ro.write("a", 1); }, "write"},
      {"put on read-only", [&] { ro.put('a'); }, "write"},
      {"read on write-only", [&] { wo.read(buf, 1); }, "read"},
      {"get on write-only", [&] { wo.get(); }, "read"},
      {"getline on write-only", [&] { wo.getline(line); }, "read"},
  };
  for (const Case &c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.name;
    } catch (const invalid_access &e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  EXPECT_EQ(std::string(data, 4), std::string(4, '\0'));
  expect_logic_errors({
      {[&] { ro.set_block(true); }, "Memory::set_block"},
      {[&] { ro.set_inherit(true); }, "Memory::set_inherit"},
      {[&] { ro.get_handle(READ); }, "Memory::get_handle"},
  });
}

// Modes 1, 2 and 3 give "read", "write" and "read-write", and other values give "generic".
// bad_seek prints FROM_START offsets bare and the others with CUR or END and an explicit sign,
// even +0. 5000000000 shows that offsets wider than 32 bits print whole, and an unknown type
// prints as SeekType(n).
TEST(Exceptions, Messages) {
  struct Case {
    unsigned mode;
    const char *message;
  } cases[] = {{1, "read"}, {2, "write"}, {3, "read-write"}, {0, "generic"}, {7, "generic"}, {0x10, "generic"}};
  for (const Case &c : cases)
    EXPECT_STREQ(invalid_access(Mode(c.mode)).what(), c.message) << c.mode;
  EXPECT_STREQ(bad_seek(-1, FROM_START).what(), "-1");
  EXPECT_STREQ(bad_seek(16, FROM_CURRENT).what(), "CUR+16");
  EXPECT_STREQ(bad_seek(-3, FROM_CURRENT).what(), "CUR-3");
  EXPECT_STREQ(bad_seek(0, FROM_END).what(), "END+0");
  EXPECT_STREQ(bad_seek(5000000000LL, FROM_START).what(), "5000000000");
  EXPECT_STREQ(bad_seek(0, SeekType(7)).what(), "SeekType(7)");
  EXPECT_STREQ(file_not_found("a/b.txt").what(), "a/b.txt");
  EXPECT_STREQ(file_already_exists("c").what(), "c");
  EXPECT_TRUE((std::is_base_of_v<std::logic_error, invalid_access>));
  EXPECT_TRUE((std::is_base_of_v<std::runtime_error, bad_seek>));
}

TEST(Print, FormatsIntoOneWrite) {
  char data[64] = {};
  Memory m(data, sizeof(data), WRITE);
  // print returns the bytes written: 4 + 1 + 4 + 1 = 10 here, then 3 for "[x]" and 4 for "42-q",
  // so 17 bytes in all. The zeroed buffer lets EXPECT_STREQ end at them. A missing argument throws
  // format_error before writing, so the data is unchanged.
  EXPECT_EQ(print(m, "%s\n%s\n", "what", "help"), 10u);
  EXPECT_EQ(print(m, "[%s]", std::string("x")), 3u);
  EXPECT_EQ(print(m, "%d-%c", 42, 'q'), 4u);
  EXPECT_STREQ(data, "what\nhelp\n[x]42-q");
  EXPECT_THROW(print(m, "%s %s", "one"), Kvt::format_error);
  EXPECT_STREQ(data, "what\nhelp\n[x]42-q");
}

} // namespace
