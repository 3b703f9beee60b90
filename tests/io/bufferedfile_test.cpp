/*
 * Tests BufferedFile, a file stream with its own buffer, and Slice, a window of fixed offset and
 * length over another seekable stream. BufferedFileTest writes a 100-byte file of ten 10-byte
 * lines. It checks that tell, seek, getline and end of file follow the caller's position rather
 * than the buffer's, that writes reach the file by destruction, and how failures are reported.
 * SliceTest writes a 200-byte file whose byte i is i. It checks the window's bounds, seek errors,
 * alternating and concurrent slices over one stream, writes clipped to the window, and deleting
 * the stream below from the slice's deleted signal.
 */
#include "io/bufferedfile.h"

#include "core/except.h"
#include "io/except.h"
#include "io/memory.h"
#include "io/slice.h"
#include "teststreams.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Kvt::IO;
using KvtTest::expect_logic_errors;
using KvtTest::get_all;
using KvtTest::read_file;
using KvtTest::TempDir;
using KvtTest::write_file;

namespace {

class BufferedFileTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string name = dir.file("data.txt");
  std::string hundred;
  void SetUp() override {
    for (int i = 0; i < 10; ++i)
      hundred += "line " + std::to_string(i) + "...\n";
    // Each "line N...\n" is 10 bytes, which the offsets used by the tests, such as 15 and 90, rely
    // on.
    ASSERT_EQ(hundred.size(), 100u);
    write_file(name, hundred);
  }
};

TEST_F(BufferedFileTest, KeepsTheCallersPosition) {
  BufferedFile f(name, READ);
  char buf[200];
  EXPECT_EQ(f.read(buf, 10), 10u);
  EXPECT_EQ(f.tell(), 10);
  // Relative to the caller's position of 10, not to the buffer's read-ahead: 10 + 5 = 15.
  EXPECT_EQ(f.seek(5, FROM_CURRENT), 15);
  EXPECT_EQ(f.get(), hundred[15]);
  EXPECT_EQ(f.tell(), 16);
  // 100 - 16 leaves 84 bytes.
  EXPECT_EQ(f.read(buf, 200), 84u);
  EXPECT_EQ(f.read(buf, 200), 0u);
  EXPECT_TRUE(f.eof());
  // Seeking clears end of file.
  EXPECT_EQ(f.seek(0, FROM_START), 0);
  EXPECT_FALSE(f.eof());
  std::string line;
  ASSERT_TRUE(f.getline(line));
  EXPECT_EQ(line, "line 0...");
  // 100 - 10 = 90, the start of the last line.
  EXPECT_EQ(f.seek(-10, FROM_END), 90);
  ASSERT_TRUE(f.getline(line));
  EXPECT_EQ(line, "line 9...");
}

// After each getline, tell must equal the bytes consumed: the line plus its newline, except for a
// last line without one. For "ab\n\ncd", the values are 3, 4, then 6, since 6 equals the size and
// no newline is added. The final check proves every byte was consumed.
TEST_F(BufferedFileTest, TellAfterEachLine) {
  struct Case {
    const char *name;
    std::string data;
  } cases[] = {{"hundred", hundred}, {"no final newline", "ab\n\ncd"}, {"blank lines", "\n\n\n"}};
  for (const Case &c : cases) {
    // Each case overwrites the file before opening it.
    write_file(name, c.data);
    BufferedFile f(name, READ);
    std::string line;
    std::size_t expected = 0;
    while (f.getline(line)) {
      expected += line.size();
      if (expected < c.data.size())
        ++expected;
      EXPECT_EQ(f.tell(), SeekOffset(expected)) << c.name << ": " << line;
    }
    EXPECT_EQ(expected, c.data.size()) << c.name;
  }
}

// The get after the end does not emit the end-of-file signal a second time.
TEST_F(BufferedFileTest, EndOfFileIsReportedOnce) {
  BufferedFile f(name, READ);
  int eofs = 0;
  f.signal_end_of_file.connect([&] { ++eofs; });
  std::string all = get_all(f);
  EXPECT_EQ(all, hundred);
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(f.get(), -1);
  EXPECT_EQ(eofs, 1);
}

// 20000 puts followed by a 30000-byte write; tell counts buffered bytes too, and the file is read
// only after f is destroyed.
TEST_F(BufferedFileTest, WritesReachTheFileOnClose) {
  std::string big = KvtTest::sample_text(50000);
  {
    BufferedFile f(dir.file("out"), WRITE);
    for (char ch : big.substr(0, 20000))
      f.put(ch);
    f.write(big.data() + 20000, 30000);
    EXPECT_EQ(f.tell(), 50000);
  }
  EXPECT_EQ(read_file(dir.file("out")), big);
}

TEST_F(BufferedFileTest, ReadWriteMix) {
  {
    BufferedFile f(name, READ_WRITE, CreateMode(0));
    char buf[10];
    f.read(buf, 10);
    // A write after reading 10 bytes lands at 10 to 14, not at the end of the read-ahead; get then
    // returns the original byte 15.
    f.write("XXXXX", 5);
    EXPECT_EQ(f.tell(), 15);
    EXPECT_EQ(f.get(), hundred[15]);
    f.seek(0, FROM_START);
    // Written to offset 0 when f is destroyed at the end of the scope.
    f.put('L');
  }
  std::string expected = hundred;
  expected.replace(10, 5, "XXXXX");
  expected[0] = 'L';
  EXPECT_EQ(read_file(name), expected);
}

TEST_F(BufferedFileTest, FailedSeekKeepsPositionAndData) {
  BufferedFile f(name, READ);
  char buf[10];
  f.read(buf, 10);
  // Seeking to -10 fails with system_error, while the position and buffered data stay, so the next
  // read continues at 10.
  EXPECT_THROW(f.seek(-20, FROM_CURRENT), Kvt::system_error);
  EXPECT_EQ(f.tell(), 10);
  EXPECT_EQ(f.read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), hundred.substr(10, 5));
}

TEST_F(BufferedFileTest, Failures) {
  try {
    BufferedFile f(dir.file("missing"), READ);
    ADD_FAILURE();
  } catch (const file_not_found &e) {
    EXPECT_EQ(e.what(), dir.file("missing"));
  }
  // A mode with no bits is rejected with invalid_argument.
  EXPECT_THROW(BufferedFile(name, Mode(0)), std::invalid_argument);
  BufferedFile f(name, READ);
  try {
    f.write("x", 1);
    ADD_FAILURE();
  } catch (const invalid_access &e) {
    EXPECT_STREQ(e.what(), "write");
  }
  expect_logic_errors({
      {[&] { f.set_inherit(true); }, "BufferedFile::set_inherit"},
      {[&] { f.get_handle(READ); }, "BufferedFile::get_handle"},
  });
  // set_block is accepted and leaves the mode at READ, and the file's content is unchanged by all
  // the failed calls.
  f.set_block(false);
  EXPECT_EQ(f.get_mode(), READ);
  EXPECT_EQ(read_file(name), hundred);
}

// A file of 200 bytes whose byte i is i.
class SliceTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string name = dir.file("pack");
  std::string bytes;
  void SetUp() override {
    for (int i = 0; i < 200; ++i)
      bytes += char(i);
    write_file(name, bytes);
  }
};

TEST_F(SliceTest, WindowOverAFile) {
  BufferedFile f(name, READ);
  // Offsets are relative to the window: get reads byte 100; the end is at 50. After seeking to 10,
  // a read of 80 returns only the 40 bytes up to the window's end, which are bytes 110 to 149. The
  // end-of-file flag is set only by the next read returning 0.
  Slice s(f, 100, 50);
  EXPECT_EQ(s.get_mode(), READ);
  EXPECT_EQ(s.get(), 100);
  EXPECT_EQ(s.seek(0, FROM_END), 50);
  EXPECT_EQ(s.seek(10, FROM_START), 10);
  char buf[80];
  EXPECT_EQ(s.read(buf, 80), 40u);
  EXPECT_EQ(std::string(buf, 40), bytes.substr(110, 40));
  EXPECT_FALSE(s.eof());
  EXPECT_EQ(s.read(buf, 80), 0u);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.get(), -1);
  // Seeks leave the flag alone.
  s.seek(0, FROM_START);
  EXPECT_TRUE(s.eof());
  // Each target lies outside 0 to 50: 51 is past the end, -1 is before the start, END+1 is 51, and
  // END-51 is -1. Each throws bad_seek with the message shown and leaves the position at 0.
  struct Case {
    SeekOffset offset;
    SeekType type;
    const char *message;
  } cases[] = {{51, FROM_START, "51"}, {-1, FROM_CURRENT, "CUR-1"}, {1, FROM_END, "END+1"}, {-51, FROM_END, "END-51"}};
  for (const Case &c : cases) {
    try {
      s.seek(c.offset, c.type);
      ADD_FAILURE() << c.message;
    } catch (const bad_seek &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(s.tell(), 0);
  }
  try {
    // A seek type that is none of the known ones throws invalid_argument.
    s.seek(0, SeekType(9));
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "Slice::seek");
  }
}

// Even a zero-byte read sets end of file.
TEST_F(SliceTest, ZeroReadSetsEndOfFile) {
  BufferedFile f(name, READ);
  Slice s(f, 0, 10);
  char c;
  EXPECT_EQ(s.read(&c, 0), 0u);
  EXPECT_TRUE(s.eof());
}

// Runs over a BufferedFile, a plain File and a Memory stream in turn. Each slice must read on from
// its own position, although the other slice and the seek to 3 move the stream below between
// reads. In 12 rounds, a reads 5 × 12 = 60 bytes, its whole window; b takes up to 8 bytes a round,
// enough for its 70.
TEST_F(SliceTest, TwoSlicesReadAlternately) {
  for (int kind = 0; kind < 3; ++kind) {
    BufferedFile bf(name, READ);
    File plain(name, READ);
    Memory mem(bytes.data(), unsigned(bytes.size()));
    Seekable &below = kind == 2 ? static_cast<Seekable &>(mem) : kind ? static_cast<Seekable &>(plain) : bf;
    Slice a(below, 10, 60), b(below, 120, 70);
    std::string got_a, got_b;
    char buf[7];
    for (int round = 0; round < 12; ++round) {
      got_a.append(buf, a.read(buf, 5));
      int c = b.get();
      if (c >= 0)
        got_b += char(c);
      got_b.append(buf, b.read(buf, 7));
      // Someone else moves the stream below in between.
      below.seek(3, FROM_START);
    }
    EXPECT_EQ(got_a, bytes.substr(10, 60)) << kind;
    EXPECT_EQ(got_b, bytes.substr(120, 70)) << kind;
  }
}

// Two threads read the two 200000-byte halves through one BufferedFile in 333-byte chunks; each
// must get exactly its own half.
TEST_F(SliceTest, SlicesInTwoThreads) {
  std::string big = KvtTest::sample_text(400000, 5);
  write_file(name, big);
  BufferedFile f(name, READ);
  Slice a(f, 0, 200000), b(f, 200000, 200000);
  std::string got_a, got_b;
  auto reader = [](Slice &s, std::string &out) {
    char buf[333];
    while (unsigned n = s.read(buf, sizeof(buf)))
      out.append(buf, n);
  };
  std::thread ta(reader, std::ref(a), std::ref(got_a));
  std::thread tb(reader, std::ref(b), std::ref(got_b));
  ta.join();
  tb.join();
  EXPECT_TRUE(got_a == big.substr(0, 200000));
  EXPECT_TRUE(got_b == big.substr(200000));
}

TEST_F(SliceTest, AccessAndArguments) {
  BufferedFile f(name, READ);
  Slice s(f, 0, 10);
  try {
    s.write("x", 1);
    ADD_FAILURE();
  } catch (const invalid_access &e) {
    EXPECT_STREQ(e.what(), "write");
  }
  EXPECT_THROW(s.put('x'), invalid_access);
  // A negative offset or a negative length throws invalid_argument with message "Slice".
  for (auto bounds : {std::make_pair(-1, 5), std::make_pair(0, -5)}) {
    try {
      Slice bad(f, bounds.first, bounds.second);
      ADD_FAILURE();
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Slice");
    }
  }
  // A slice has no descriptor of its own; each of these calls throws a logic error naming the
  // method.
  expect_logic_errors({
      {[&] { s.set_block(true); }, "Slice::set_block"},
      {[&] { s.set_inherit(true); }, "Slice::set_inherit"},
      {[&] { s.get_handle(READ); }, "Slice::get_handle"},
  });
}

// A 4-byte window at 50 over a plain read-write File. The 6-byte write is clipped to 4, and a put
// at the window's end returns 0 without setting end of file. After seeking to 1, the put
// overwrites 'B', giving "AbCD" at 50 to 53.
TEST_F(SliceTest, WritesStayInsideTheWindow) {
  {
    File f(name, READ_WRITE, CreateMode(0));
    Slice s(f, 50, 4);
    EXPECT_EQ(s.get_mode(), READ_WRITE);
    EXPECT_EQ(s.write("ABCDEF", 6), 4u);
    EXPECT_EQ(s.put('G'), 0u);
    EXPECT_FALSE(s.eof());
    s.seek(1, FROM_START);
    EXPECT_EQ(s.put('b'), 1u);
  }
  std::string expected = bytes;
  expected.replace(50, 4, "AbCD");
  EXPECT_EQ(read_file(name), expected);
}

// The slice does not delete f itself; the slot deletes f when the slice is deleted, and the get
// before that reads byte 5.
TEST_F(SliceTest, OwnerDeletesTheStreamBelowWithTheSlice) {
  BufferedFile *f = new BufferedFile(name, READ);
  Slice *s = new Slice(*f, 5, 5);
  s->signal_deleted.connect([f] { delete f; });
  EXPECT_EQ(s->get(), 5);
  delete s;
}

} // namespace
