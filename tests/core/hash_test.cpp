/*
 * Checks Kvt::hash32 and Kvt::hash64 against fixed FNV-1a values, at full width and folded to
 * fewer bits. Folding to n bits xors the hash with itself shifted right by n and masks the result
 * to n bits. A width of zero, or one larger than the hash, must throw std::invalid_argument whose
 * message is the function's name.
 */
#include "core/hash.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(Hash, KnownValues) {
  // Published FNV-1a test vectors and their xor-folds.
  struct Case {
    std::string text;
    unsigned h32;
    unsigned long long h64;
  };
  const Case cases[] = {
      {"", 0x811c9dc5u, 0xcbf29ce484222325ull},
      {"a", 0xe40c292cu, 0xaf63dc4c8601ec8cull},
      {"foobar", 0xbf9cf968u, 0x85944171f73967e8ull},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Kvt::hash32(c.text.data(), c.text.size(), 32), c.h32) << "'" << c.text << "'";
    // Leaving out the width gives the full 32-bit hash, the same as passing 32.
    EXPECT_EQ(Kvt::hash32(c.text.data(), c.text.size()), c.h32) << "'" << c.text << "'";
    EXPECT_EQ(Kvt::hash64(c.text.data(), c.text.size(), 64), c.h64) << "'" << c.text << "'";
  }
  // Folding to 16 bits xors the upper half into the lower half: 0xbf9c ^ 0xf968 = 0x46f4.
  EXPECT_EQ(Kvt::hash32("foobar", 6, 16), 0x46f4u);
  // Folding the 64-bit hash to 32 bits works the same way: 0x85944171 ^ 0xf73967e8 = 0x72ad2699.
  EXPECT_EQ(Kvt::hash64("foobar", 6, 32), 0x72ad2699ull);
  // At width 1 the shift is one bit, so the fold is the hash xored with itself shifted by the
  // width, not by half the hash size.
  EXPECT_EQ(Kvt::hash32("foobar", 6, 1), (0xbf9cf968u ^ (0xbf9cf968u >> 1)) & 1u);
  EXPECT_EQ(Kvt::hash64("foobar", 6, 63), (0x85944171f73967e8ull ^ (0x85944171f73967e8ull >> 63)) &
                                              0x7fffffffffffffffull);
}

TEST(Hash, FoldedHashesMixTheUpperHalf) {
  // Two inputs whose 32-bit hashes share the low 16 bits must still differ
  // after folding when their upper halves differ.
  for (unsigned i = 0; i < 1000; ++i) {
    std::string s = "name" + std::to_string(i);
    unsigned full = Kvt::hash32(s.data(), s.size(), 32);
    unsigned folded = Kvt::hash32(s.data(), s.size(), 16);
    EXPECT_LT(folded, 65536u) << s;
    EXPECT_EQ(folded, ((full >> 16) ^ full) & 0xffffu) << s;
  }
}

TEST(Hash, BadWidthThrows) {
  struct Case {
    unsigned bits;
    bool wide;
  };
  // The widths 0 and 33 are tried for hash32, and 0 and 65 for hash64.
  const Case cases[] = {{0, false}, {33, false}, {0, true}, {65, true}};
  for (const Case &c : cases) {
    try {
      if (c.wide)
        Kvt::hash64("x", 1, c.bits);
      else
        Kvt::hash32("x", 1, c.bits);
      // This line runs only when the call returned instead of throwing.
      ADD_FAILURE() << c.bits << " bits accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.wide ? "hash64" : "hash32") << c.bits;
    }
  }
}

} // namespace
