/*
 * Tests ZlibCompressed, a stream that either inflates zlib data read from a stream below or
 * deflates written data into one. Results are checked against Python's zlib module run through
 * python(). Reading tests vary read sizes on both sides and cover trailing bytes, truncation and
 * corruption. Writing tests vary level and chunking, repeated flushes, a stream below that takes
 * few or no bytes, and a flush requested from below. The constructor given only a level takes its
 * direction from the mode of the stream below and refuses a read-write one.
 */
#include "io/zlibcompressed.h"

#include "io/bufferedfile.h"
#include "io/except.h"
#include "io/slice.h"
#include "io/memory.h"
#include "teststreams.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Kvt::IO;
using KvtTest::expect_logic_errors;
using KvtTest::get_all;
using KvtTest::python;
using KvtTest::sample_text;
using KvtTest::StringStream;

namespace {

// python() runs the script with no arguments, so this always compresses at level 9.
const char *const compress_py =
    "import sys, zlib\n"
    "sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), int(sys.argv[1]) if len(sys.argv) > 1 else 9))\n";
// The assertion fails the script unless the input is a complete zlib stream with its end, and
// python() then throws. That makes a stream without its finish a test failure.
const char *const decompress_py =
    "import sys, zlib\n"
    "d = zlib.decompressobj()\n"
    "out = d.decompress(sys.stdin.buffer.read())\n"
    "assert d.eof, 'stream not finished'\n"
    "sys.stdout.buffer.write(out)\n";

std::string compress_with_python(const std::string &data) { return python(compress_py, data); }

// Reads everything with reads of the given size.
std::string read_all(Base &in, unsigned chunk) {
  // The loop stops at the first read returning 0. An exception leaves out with read_all, so tests
  // that must keep partial output write the loop inline.
  std::string out, buf(chunk, '\0');
  while (unsigned n = in.read(&buf[0], chunk))
    out.append(buf, 0, n);
  return out;
}

// All of the text arrives through get, and further get and read calls return nothing, but the
// end-of-file signal fires just once.
TEST(ZlibCompressed, ReadsPythonDataByteByByte) {
  const std::string text = "The quick brown fox jumps over the lazy dog.\nAgain and again and again.\n";
  std::string packed = compress_with_python(text);
  Memory below(packed.data(), unsigned(packed.size()));
  ZlibCompressed z(below, READ, 9);
  int eofs = 0;
  z.signal_end_of_file.connect([&] { ++eofs; });
  std::string got = get_all(z);
  EXPECT_EQ(got, text);
  EXPECT_TRUE(z.eof());
  EXPECT_EQ(z.get(), -1);
  char buf[8];
  EXPECT_EQ(z.read(buf, 8), 0u);
  EXPECT_EQ(eofs, 1);
}

TEST(ZlibCompressed, ReadsInEveryChunkSize) {
  const std::string text = sample_text(300000);
  std::string packed = compress_with_python(text);
  // Output sizes around 1024 and a stream below that yields 3 bytes per read split the data at
  // many points on both the compressed and the decompressed side. ~0u means no limit. The
  // two-argument constructor over a READ stream reads.
  for (unsigned chunk : {1u, 7u, 1000u, 1023u, 1024u, 1025u, 5000u, 1u << 20}) {
    for (unsigned below_chunk : {~0u, 3u, 1024u}) {
      StringStream below(packed, READ);
      below.read_chunk = below_chunk;
      ZlibCompressed z(below, 9);
      EXPECT_EQ(read_all(z, chunk), text) << "chunk " << chunk << " below " << below_chunk;
      EXPECT_TRUE(z.eof());
    }
  }
  std::string line;
  StringStream below(packed, READ);
  ZlibCompressed z(below, READ, 9);
  std::string joined;
  while (z.getline(line))
    joined += line + "\n";
  // joined adds "\n" after every line, the last one included, so only the prefix of text's length
  // is compared.
  EXPECT_EQ(joined.substr(0, text.size()), text);
}

TEST(ZlibCompressed, StopsAtTheEndOfTheCompressedData) {
  const std::string text = "payload";
  // Bytes after the end of the zlib stream are neither returned as data nor reported as an error.
  std::string packed = compress_with_python(text) + "TRAILING BYTES";
  Memory below(packed.data(), unsigned(packed.size()));
  ZlibCompressed z(below, READ, 9);
  EXPECT_EQ(read_all(z, 3), text);
  EXPECT_TRUE(z.eof());
}

TEST(ZlibCompressed, TruncatedDataIsAnError) {
  const std::string text = sample_text(20000);
  std::string packed = compress_with_python(text);
  // The cuts run from no bytes to one short of the whole. Each must throw zlib_error "inflate:
  // data error" with code -3, zlib's data-error value. The read loop is inline so that bytes
  // delivered before the throw stay in got.
  for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(5), packed.size() / 2,
                          packed.size() - 4, packed.size() - 1}) {
    for (unsigned chunk : {1u, 4096u}) {
      std::string part = packed.substr(0, cut);
      Memory below(part.data(), unsigned(part.size()));
      ZlibCompressed z(below, READ, 9);
      std::string got, buf(chunk, '\0');
      try {
        while (unsigned n = z.read(&buf[0], chunk))
          got.append(buf, 0, n);
        ADD_FAILURE() << "cut at " << cut << " read as complete";
      } catch (const zlib_error &e) {
        EXPECT_STREQ(e.what(), "inflate: data error") << cut;
        EXPECT_EQ(e.code(), -3);
      }
      // Everything decoded before the cut was delivered.
      EXPECT_EQ(got, text.substr(0, got.size())) << cut;
      // Cutting the last byte removes only part of the four-byte Adler-32 trailer, so every byte
      // of text has already decoded.
      if (cut == packed.size() - 1) {
        EXPECT_EQ(got, text) << "only the checksum was cut";
      }
      // After the error eof stays false and the error repeats on the next get.
      EXPECT_FALSE(z.eof());
      EXPECT_THROW(z.get(), zlib_error) << "the fault stays";
    }
  }
}

TEST(ZlibCompressed, CorruptDataIsAnError) {
  const std::string text = sample_text(5000);
  std::string packed = compress_with_python(text);
  struct Case {
    const char *name;
    std::function<void(std::string &)> damage;
  } cases[] = {
      {"header", [](std::string &p) { p[0] = 0x12; }},
      {"body", [](std::string &p) { p[p.size() / 2] ^= 0x55; }},
      {"checksum", [](std::string &p) { p[p.size() - 1] ^= 1; }},
      {"dictionary flag", [](std::string &p) {
         // Setting this bit of the second header byte marks a preset dictionary; the next two
         // lines restore a valid header check.
         p[1] = char(p[1] | 0x20);
         unsigned v = (unsigned char)p[0] * 256 + (unsigned char)p[1];
         // Adding (31 - v % 31) % 31 makes the header value a multiple of 31 again: if v % 31 is
         // 3, it adds 28. The header then passes its check and fails only on the dictionary
         // request.
         p[1] = char((unsigned char)p[1] + (31 - v % 31) % 31);
       }},
      {"not zlib", [](std::string &p) { p = "hello world, not compressed at all"; }},
  };
  for (const Case &c : cases) {
    std::string bad = packed;
    c.damage(bad);
    Memory below(bad.data(), unsigned(bad.size()));
    ZlibCompressed z(below, READ, 9);
    try {
      read_all(z, 100);
      ADD_FAILURE() << c.name;
    } catch (const zlib_error &e) {
      // rfind with position 0 is a prefix test: the message must start with "inflate: ".
      EXPECT_EQ(std::string(e.what()).rfind("inflate: ", 0), 0u) << c.name << ": " << e.what();
    }
  }
}

// Only the checksum is wrong, so every byte decodes before inflate finds the
// fault: all of them arrive, whatever the size of the reads, and only then
// the error, which stays.
TEST(ZlibCompressed, EveryDecodedByteComesBeforeAChecksumError) {
  const std::string text = sample_text(5000, 4);
  std::string bad = compress_with_python(text);
  // The second-to-last byte lies inside the Adler-32 trailer, so all the data decodes before the
  // fault appears.
  bad[bad.size() - 2] ^= 0x10;
  // Read by read, and byte by byte through get, which serves the bytes at
  // hand inline.
  for (unsigned chunk : {1u, 100u, 4096u, 0u}) {
    Memory below(bad.data(), unsigned(bad.size()));
    ZlibCompressed z(below, READ, 9);
    std::string got, buf(chunk, '\0');
    try {
      // A chunk of 0 stands for reading with get instead of read.
      if (chunk == 0) {
        for (int c; (c = z.get()) >= 0;)
          got += char(c);
      } else {
        while (unsigned n = z.read(&buf[0], chunk))
          got.append(buf, 0, n);
      }
      ADD_FAILURE() << "chunk " << chunk << ": read as complete";
    } catch (const zlib_error &e) {
      EXPECT_STREQ(e.what(), "inflate: data error") << "chunk " << chunk;
    }
    EXPECT_EQ(got.size(), text.size()) << "chunk " << chunk;
    EXPECT_TRUE(got == text) << "chunk " << chunk;
    EXPECT_THROW(z.read(&buf[0], 1), zlib_error) << "chunk " << chunk << ": the fault stays";
    EXPECT_FALSE(z.eof()) << "chunk " << chunk;
  }
}

TEST(ZlibCompressed, WrittenDataDecompressesWithPython) {
  for (unsigned level : {0u, 1u, 6u, 9u}) {
    for (unsigned chunk : {1u, 100u, 1024u, 70000u}) {
      // Adding the chunk to the level as seed gives each of the 16 runs different text.
      const std::string text = sample_text(150000, level + chunk);
      StringStream below(std::string(), WRITE);
      {
        ZlibCompressed z(below, WRITE, level);
        for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
          unsigned n = unsigned(std::min<std::size_t>(chunk, text.size() - pos));
          ASSERT_EQ(z.write(text.data() + pos, n), n);
        }
      }
      EXPECT_EQ(python(decompress_py, below.written), text) << "level " << level << " chunk " << chunk;
    }
  }
}

TEST(ZlibCompressed, FlushHandsOverEverythingAndMayRepeat) {
  const std::string first = sample_text(40000, 3), second = "and the rest";
  StringStream below(std::string(), WRITE);
  {
    ZlibCompressed z(below, WRITE, 9);
    z.write(first.data(), unsigned(first.size()));
    z.flush();
    EXPECT_NO_THROW(z.flush());
    EXPECT_NO_THROW(z.flush());
    // After a flush the stream below holds enough to decode all of it.
    std::string decoded = python("import sys, zlib\n"
                                 "sys.stdout.buffer.write(zlib.decompressobj().decompress(sys.stdin.buffer.read()))\n",
                                 below.written);
    EXPECT_EQ(decoded, first);
    z.write(second.data(), unsigned(second.size()));
    z.flush();
  }
  // Repeated flushes with nothing new must not spoil the stream, which still decodes to both
  // parts.
  EXPECT_EQ(python(decompress_py, below.written), first + second);

  StringStream empty(std::string(), WRITE);
  { ZlibCompressed z(empty, WRITE, 9); }
  EXPECT_EQ(python(decompress_py, empty.written), "");
}

TEST(ZlibCompressed, StreamBelowTakingFewBytes) {
  const std::string text = sample_text(30000, 9);
  StringStream below(std::string(), WRITE);
  below.write_chunk = 5;
  {
    ZlibCompressed z(below, WRITE, 6);
    // The stream below takes at most 5 bytes per call, yet the write must report the whole text
    // and the result must decode.
    EXPECT_EQ(z.write(text.data(), unsigned(text.size())), text.size());
    z.flush();
  }
  EXPECT_EQ(python(decompress_py, below.written), text);

  // A stream below that takes nothing makes write fall short instead of
  // spinning.
  StringStream full(std::string(), WRITE);
  full.write_chunk = 0;
  ZlibCompressed z(full, WRITE, 0);
  std::string random;
  for (unsigned i = 0; i < 300000; ++i)
    random += char(i * 2654435761u >> 24);
  EXPECT_LT(z.write(random.data(), unsigned(random.size())), random.size());
}

TEST(ZlibCompressed, FlushOnSignalOfStreamBelow) {
  StringStream below(std::string(), WRITE);
  ZlibCompressed z(below, WRITE, 9);
  z.write("abc", 3);
  std::size_t before = below.written.size();
  // The signal from the stream below makes z push its pending output, so more than 3 new bytes
  // must arrive.
  below.signal_flush_required.emit();
  EXPECT_GT(below.written.size(), before + 3);
}

// The data language reads a plain header and then switches to decompressing
// the rest of the file, or of a pack member.
TEST(ZlibCompressed, CompressedSectionOfAFile) {
  KvtTest::TempDir dir;
  const std::string text = sample_text(50000, 11);
  const std::string file = "header line\n" + compress_with_python(text);
  KvtTest::write_file(dir.file("f"), "padding" + file + "more");
  BufferedFile f(dir.file("f"), READ);
  // Offset 7 skips "padding", and the length keeps "more" outside the member. getline consumes the
  // header line with its newline, so z starts at the compressed bytes.
  Slice member(f, 7, SeekOffset(file.size()));
  std::string line;
  ASSERT_TRUE(member.getline(line));
  EXPECT_EQ(line, "header line");
  ZlibCompressed z(member, READ, 9);
  std::string got = get_all(z);
  EXPECT_TRUE(got == text);
  EXPECT_TRUE(z.eof());
}

TEST(ZlibCompressed, DirectionAndAccess) {
  StringStream ro("", READ), rw("", READ_WRITE), wo("", WRITE);
  struct Case {
    const char *name;
    std::function<void()> make;
    const char *message;
  } cases[] = {
      {"write over read-only", [&] { ZlibCompressed z(ro, WRITE, 9); }, "write"},
      {"both over read-write", [&] { ZlibCompressed z(rw, READ_WRITE, 9); }, "read-write"},
      {"read over write-only", [&] { ZlibCompressed z(wo, READ, 9); }, "read"},
      {"direction of read-write", [&] { ZlibCompressed z(rw, 9); }, "read-write"},
      {"read on writing stream", [&] { ZlibCompressed z(wo, 9); char c; z.read(&c, 1); }, "read"},
      {"write on reading stream", [&] { ZlibCompressed z(ro, 9); z.write("x", 1); }, "write"},
  };
  for (const Case &c : cases) {
    try {
      // Each constructor or call fails with invalid_access naming the mode asked for. A READ
      // reader over a read-write stream is allowed, and its mode is READ.
      c.make();
      ADD_FAILURE() << c.name;
    } catch (const invalid_access &e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  ZlibCompressed reading(rw, READ, 9);
  EXPECT_EQ(reading.get_mode(), READ);
  expect_logic_errors({
      {[&] { reading.set_block(true); }, "ZlibCompressed::set_block"},
      {[&] { reading.set_inherit(true); }, "ZlibCompressed::set_inherit"},
      {[&] { reading.get_handle(READ); }, "ZlibCompressed::get_handle"},
  });
  try {
    // 12 is outside zlib's level range, so deflateInit reports a stream error when the object is
    // built.
    ZlibCompressed z(wo, WRITE, 12);
    ADD_FAILURE() << "level 12 accepted";
  } catch (const zlib_error &e) {
    EXPECT_STREQ(e.what(), "deflateInit: stream error");
  }
}

} // namespace
