// Index batches without a GL context: the narrowest index type, widening and
// narrowing, joining with and without primitive restart, the item-file
// statement. A stand-in answers what the context offers.

#include "gl/objects/batch.h"
#include "gl/platform/except.h"

#include "../platform/fakecontext.h"
#include "../platform/isolated.h"
#include "loader_helpers.h"

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt::GL;

namespace {

// A full compatibility context, with primitive restart, for every test
// except those that install their own in a child first.
struct FakeContext : ::testing::Environment {
  // Runs once before the first test. WithoutRestart installs its own fake inside its child, so
  // that replacement never reaches the other tests.
  void SetUp() override { KvtTest::FakeGL::install(KvtTest::FakeGL()); }
};
::testing::Environment *const fake = ::testing::AddGlobalTestEnvironment(new FakeContext);

// Reads each index through get_index, so the text shows values in the batch's current type: a byte
// batch shows its restart as 255 and an int batch as 4294967295.
std::string indices(const Batch &b) {
  std::string r;
  for (unsigned i = 0; i < b.size(); ++i)
    r += (i ? " " : "") + std::to_string(b.get_index(i));
  return r;
}

// Builds a batch with the list form of append, so the type is chosen once for the whole list.
Batch make(PrimitiveType type, const std::vector<unsigned> &list) {
  Batch b(type);
  b.append(list);
  return b;
}

// Appends b as a separate batch rather than as a list, so the join rule for the primitive applies.
// For TRIANGLE_STRIP {0,1,2} and {3,4,5} with restart, this gives "0 1 2 255 3 4 5".
std::string joined(PrimitiveType type, const std::vector<unsigned> &a, const std::vector<unsigned> &b) {
  Batch x = make(type, a);
  x.append(make(type, b));
  return indices(x);
}

using KvtTest::expect_throw;

} // namespace

// First in the program: a child inherits the answers its parent has asked
// for, so this runs before any other test asks.
TEST(BatchJoin, WithoutRestart) {
  // The child can only report back through this string, because its own failures don't reach the
  // parent, so every result is packed into it with "|" between the parts.
  std::string out = KvtTest::run_isolated([] {
    KvtTest::FakeGL::install(KvtTest::fake_gl("2.1 Fake", ""));
    std::string r;
    // Without restart, strips are joined by repeated indices. Odd first strip: 0 1 2, then 2 3 3,
    // then 3 4 5. Two copies of the first new index are added here, against one for the even strip
    // on the next line.
    r += joined(TRIANGLE_STRIP, {0, 1, 2}, {3, 4, 5}) + "|";
    r += joined(TRIANGLE_STRIP, {0, 1, 2, 3}, {4, 5, 6}) + "|";
    // A quad strip joint repeats the last index twice and the first new index twice: 0 1 2 3, then
    // 3 3 4 4, then 4 5 6 7.
    r += joined(QUAD_STRIP, {0, 1, 2, 3}, {4, 5, 6, 7}) + "|";
    r += joined(TRIANGLES, {0, 1, 2}, {3, 4, 5}) + "|";
    // Expected "000011": no restart, and only TRIANGLE_STRIP and QUADS still accept a join. Line
    // strips, fans and loops have no repeated-index form.
    r += std::to_string(Batch::is_restart_available());
    r += std::to_string(Batch(LINE_STRIP).can_append(LINE_STRIP));
    r += std::to_string(Batch(TRIANGLE_FAN).can_append(TRIANGLE_FAN));
    r += std::to_string(Batch(LINE_LOOP).can_append(LINE_LOOP));
    r += std::to_string(Batch(TRIANGLE_STRIP).can_append(TRIANGLE_STRIP));
    r += std::to_string(Batch(QUADS).can_append(QUADS)) + "|";
    Batch strip = make(LINE_STRIP, {0, 1});
    // A refused join throws unsupported_extension, whose text names the missing extension, and the
    // strip keeps its two indices.
    try {
      strip.append(make(LINE_STRIP, {2, 3}));
    } catch (const unsupported_extension &e) {
      r += e.what();
    }
    r += "|" + indices(strip);
    return r;
  });
  EXPECT_EQ(out, "0 1 2 2 3 3 3 4 5|0 1 2 3 3 4 4 5 6|0 1 2 3 3 3 4 4 4 5 6 7|0 1 2 3 4 5|000011|"
                 "GL_NV_primitive_restart|0 1");
}

// The largest value of each type is left out of that type: 255 needs a short and 65535 needs an
// int, because each is the restart index of the narrower type. An empty batch reports
// UNSIGNED_BYTE.
TEST(BatchIndexType, NarrowestTypeThatHolds) {
  struct Case {
    std::vector<unsigned> list;
    DataType type;
  };
  const Case cases[] = {
      {{}, UNSIGNED_BYTE},
      {{0, 1, 254}, UNSIGNED_BYTE},
      {{0, 1, 254, 255}, UNSIGNED_SHORT},
      {{300, 65534}, UNSIGNED_SHORT},
      {{1, 65535}, UNSIGNED_INT},
      {{5, 300, 65535}, UNSIGNED_INT},
      {{70000}, UNSIGNED_INT},
      {{3, 70000, 2}, UNSIGNED_INT},
      {{0xFFFFFFFEu}, UNSIGNED_INT},
  };
  for (const Case &c : cases) {
    std::string name;
    for (unsigned i : c.list)
      name += std::to_string(i) + " ";
    // One at a time and as a list give the same batch.
    Batch one(TRIANGLES), all(TRIANGLES);
    for (unsigned i : c.list)
      one.append(i);
    all.append(c.list);
    for (const Batch *b : {&one, &all}) {
      EXPECT_EQ(b->get_data_type(), c.type) << name;
      EXPECT_EQ(b->get_index_size(), get_type_size(c.type)) << name;
      EXPECT_EQ(b->get_alignment(), get_type_size(c.type)) << name;
      ASSERT_EQ(b->size(), c.list.size()) << name;
      EXPECT_EQ(b->get_data_size(), c.list.size() * get_type_size(c.type)) << name;
      for (unsigned i = 0; i < c.list.size(); ++i)
        EXPECT_EQ(b->get_index(i), c.list[i]) << name << "at " << i;
      // Bounds of an empty list are taken as 0, which is what an empty batch reports.
      unsigned lo = c.list.empty() ? 0 : *std::min_element(c.list.begin(), c.list.end());
      unsigned hi = c.list.empty() ? 0 : *std::max_element(c.list.begin(), c.list.end());
      EXPECT_EQ(b->get_min_index(), lo) << name;
      EXPECT_EQ(b->get_max_index(), hi) << name;
      // A batch is dirty exactly when it has been given an index.
      EXPECT_EQ(b->is_dirty(), !c.list.empty()) << name;
    }
  }
}

TEST(BatchIndexType, RestartIndexCannotBeStored) {
  // 0xFFFFFFFF is the restart index of int batches, so it would cut the
  // primitive instead of naming a vertex.
  Batch b = make(TRIANGLES, {1, 2, 3});
  // The list form is checked as a whole: 4 and 70000 are not added before the bad value, and the
  // type is not widened to int.
  expect_throw<std::out_of_range>([&] { b.append(0xFFFFFFFFu); }, "Batch::append", "one");
  expect_throw<std::out_of_range>([&] { b.append(std::vector<unsigned>{4, 70000, 0xFFFFFFFFu}); }, "Batch::append",
                                  "list");
  EXPECT_EQ(indices(b), "1 2 3");
  EXPECT_EQ(b.get_data_type(), UNSIGNED_BYTE);
  EXPECT_EQ(b.get_max_index(), 3u);
}

TEST(BatchIndexType, ListOntoIndicesAlreadyThere) {
  // The range and the type take in what was there before the list.
  Batch b = make(TRIANGLES, {5, 6});
  // The byte batch {5,6} becomes short because 300 is above 254, and the minimum drops to 1 from
  // the list.
  b.append(std::vector<unsigned>{1, 300});
  EXPECT_EQ(indices(b), "5 6 1 300");
  EXPECT_EQ(b.get_data_type(), UNSIGNED_SHORT);
  EXPECT_EQ(b.get_min_index(), 1u);
  EXPECT_EQ(b.get_max_index(), 300u);
  b.append(std::vector<unsigned>{7, 70000});
  EXPECT_EQ(indices(b), "5 6 1 300 7 70000");
  EXPECT_EQ(b.get_data_type(), UNSIGNED_INT);
  EXPECT_EQ(b.get_min_index(), 1u);
  EXPECT_EQ(b.get_max_index(), 70000u);
}

TEST(BatchIndexType, SetDataType) {
  Batch b = make(TRIANGLES, {0, 254, 7});
  // Widening and narrowing rewrite each index in place; the byte form takes 3 bytes against 12 for
  // int.
  b.set_data_type(UNSIGNED_INT);
  EXPECT_EQ(indices(b), "0 254 7");
  EXPECT_EQ(b.get_data_size(), 12u);
  b.set_data_type(UNSIGNED_SHORT);
  EXPECT_EQ(indices(b), "0 254 7");
  b.set_data_type(UNSIGNED_BYTE);
  EXPECT_EQ(indices(b), "0 254 7");
  EXPECT_EQ(b.get_data_size(), 3u);

  b.append(255);
  ASSERT_EQ(b.get_data_type(), UNSIGNED_SHORT);
  // Narrowing that can't hold a value throws invalid_operation, a non-index type throws
  // invalid_argument, and in both cases the type stays as it was.
  expect_throw<invalid_operation>([&] { b.set_data_type(UNSIGNED_BYTE); }, "Batch::set_data_type", "255 to byte");
  expect_throw<std::invalid_argument>([&] { b.set_data_type(FLOAT); }, "Batch::set_data_type", "float");
  EXPECT_EQ(b.get_data_type(), UNSIGNED_SHORT);
  EXPECT_EQ(indices(b), "0 254 7 255");
  b.append(65534);
  EXPECT_EQ(b.get_data_type(), UNSIGNED_SHORT);
  b.set_data_type(UNSIGNED_INT);
  b.set_data_type(UNSIGNED_SHORT);
  // 65535 is short's own restart value, so it forces int even though it is within the range of a
  // short.
  b.append(65535);
  EXPECT_EQ(b.get_data_type(), UNSIGNED_INT);
  expect_throw<invalid_operation>([&] { b.set_data_type(UNSIGNED_SHORT); }, "Batch::set_data_type", "65535");
  EXPECT_EQ(indices(b), "0 254 7 255 65534 65535");
}

TEST(BatchJoin, WithRestart) {
  // Relies on the default FakeContext offering restart.
  ASSERT_TRUE(Batch::is_restart_available());
  Batch strip = make(TRIANGLE_STRIP, {0, 1, 2});
  strip.append(make(TRIANGLE_STRIP, {3, 4, 5}));
  EXPECT_EQ(indices(strip), "0 1 2 255 3 4 5");
  EXPECT_TRUE(strip.has_restart());
  EXPECT_EQ(strip.get_data_type(), UNSIGNED_BYTE);
  EXPECT_EQ(strip.get_min_index(), 0u);
  EXPECT_EQ(strip.get_max_index(), 5u);

  // The restart index follows the type through widening and back.
  strip.set_data_type(UNSIGNED_SHORT);
  EXPECT_EQ(indices(strip), "0 1 2 65535 3 4 5");
  strip.set_data_type(UNSIGNED_INT);
  EXPECT_EQ(indices(strip), "0 1 2 4294967295 3 4 5");
  strip.set_data_type(UNSIGNED_BYTE);
  EXPECT_EQ(indices(strip), "0 1 2 255 3 4 5");
  strip.append(300);
  EXPECT_EQ(indices(strip), "0 1 2 65535 3 4 5 300");

  // A joined batch's own restart indices stay restarts in the new type.
  Batch outer = make(TRIANGLE_STRIP, {7, 8, 9});
  outer.append(make(TRIANGLE_STRIP, {1, 2, 3}));
  Batch wide = make(TRIANGLE_STRIP, {70000, 1});
  // The int batch takes outer's byte restarts as int restarts (4294967295), not as the plain index
  // 255.
  wide.append(outer);
  EXPECT_EQ(indices(wide), "70000 1 4294967295 7 8 9 4294967295 1 2 3");
  EXPECT_EQ(wide.get_max_index(), 70000u);
  Batch narrow = make(TRIANGLE_STRIP, {4});
  narrow.append(wide);
  EXPECT_EQ(narrow.get_data_type(), UNSIGNED_INT);
  EXPECT_EQ(narrow.get_min_index(), 1u);
  Batch bytes = make(TRIANGLE_STRIP, {0});
  bytes.append(outer);
  EXPECT_EQ(indices(bytes), "0 255 7 8 9 255 1 2 3");
  EXPECT_EQ(bytes.get_data_type(), UNSIGNED_BYTE);

  // Line and quad strips join with one restart; POINTS and QUADS need no joint and are simply
  // concatenated.
  EXPECT_EQ(joined(LINE_STRIP, {0, 1}, {2, 3}), "0 1 255 2 3");
  EXPECT_EQ(joined(QUAD_STRIP, {0, 1, 2, 3}, {4, 5, 6, 7}), "0 1 2 3 255 4 5 6 7");
  EXPECT_EQ(joined(POINTS, {0}, {1}), "0 1");
  EXPECT_EQ(joined(QUADS, {0, 1, 2, 3}, {4, 5, 6, 7}), "0 1 2 3 4 5 6 7");
  EXPECT_TRUE(Batch(LINE_STRIP).can_append(LINE_STRIP));
  EXPECT_FALSE(Batch(LINE_STRIP).can_append(LINES));
}

TEST(BatchJoin, EdgesAndRefusals) {
  // Nothing to join onto: the other batch's indices become this one's,
  // without a leading joint.
  EXPECT_EQ(joined(TRIANGLE_STRIP, {}, {3, 4, 5}), "3 4 5");
  EXPECT_EQ(joined(TRIANGLE_STRIP, {0, 1, 2}, {}), "0 1 2");
  Batch empty(TRIANGLE_STRIP);
  // Appending an empty batch adds no joint, so the batch stays clean and without restart.
  empty.append(Batch(TRIANGLE_STRIP));
  EXPECT_FALSE(empty.is_dirty());
  EXPECT_FALSE(empty.has_restart());

  Batch self = make(TRIANGLE_STRIP, {0, 1, 2});
  // Self-append uses the indices as they were before the call: "0 1 2 255 0 1 2", not a growing
  // loop.
  self.append(self);
  EXPECT_EQ(indices(self), "0 1 2 255 0 1 2");

  Batch b = make(TRIANGLES, {0, 1, 2});
  // Different primitive types can't be joined; the batch is left unchanged.
  expect_throw<std::invalid_argument>([&] { b.append(make(LINES, {3, 4})); }, "Batch::append", "other type");
  EXPECT_EQ(indices(b), "0 1 2");
}

TEST(BatchCopy, KeepsEverything) {
  Batch a = make(LINE_STRIP, {2, 300});
  a.append(make(LINE_STRIP, {5, 6}));
  Batch b(a);
  EXPECT_EQ(b.get_type(), LINE_STRIP);
  EXPECT_EQ(b.get_data_type(), UNSIGNED_SHORT);
  EXPECT_EQ(indices(b), "2 300 65535 5 6");
  EXPECT_TRUE(b.has_restart());
  EXPECT_EQ(b.get_min_index(), 2u);
  EXPECT_EQ(b.get_max_index(), 300u);
  Batch c(POINTS);
  // Assignment takes over a's primitive type in place of POINTS, and the copy has no buffer.
  c = a;
  EXPECT_EQ(c.get_type(), LINE_STRIP);
  EXPECT_EQ(indices(c), indices(a));
  EXPECT_EQ(c.get_buffer(), nullptr);
}

TEST(BatchCopy, ClearKeepsTheKind) {
  Batch a = make(LINE_STRIP, {2, 300});
  a.append(make(LINE_STRIP, {5, 6}));
  // clear keeps the primitive type and the widened data type, and drops restart and bounds.
  a.clear();
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.get_data_size(), 0u);
  EXPECT_EQ(a.get_type(), LINE_STRIP);
  EXPECT_EQ(a.get_data_type(), UNSIGNED_SHORT);
  EXPECT_FALSE(a.has_restart());
  EXPECT_EQ(a.get_min_index(), 0u);
  EXPECT_EQ(a.get_max_index(), 0u);
  // Filled again from nothing: the old bounds are gone.
  a.append({9, 7});
  EXPECT_EQ(indices(a), "9 7");
  EXPECT_EQ(a.get_min_index(), 7u);
  EXPECT_EQ(a.get_max_index(), 9u);
}

TEST(PrimitiveTypeText, NamesBothWays) {
  const char *names[] = {"POINTS",         "LINES",        "LINE_LOOP", "LINE_STRIP", "TRIANGLES",
                         "TRIANGLE_STRIP", "TRIANGLE_FAN", "QUADS",     "QUAD_STRIP"};
  for (unsigned i = 0; i < 9; ++i) {
    PrimitiveType t = POINTS;
    Kvt::LexicalConverter(names[i]) >> t;
    // Comparing with i shows that the enum values follow this list's order, from 0 to 8.
    EXPECT_EQ(t, i) << names[i];
    Kvt::LexicalConverter out;
    out << static_cast<PrimitiveType>(i);
    EXPECT_EQ(out.get(), names[i]);
  }
  Kvt::LexicalConverter out;
  out << static_cast<PrimitiveType>(9);
  // A value outside the enum is written in a hex form instead of throwing.
  EXPECT_EQ(out.get(), "PrimitiveType(0x9)");
  // Parsing is exact: wrong case, an unlisted name or a trailing space all throw lexical_error
  // naming the text.
  for (const char *text : {"triangles", "POLYGON", "", "TRIANGLES "}) {
    PrimitiveType t = POINTS;
    expect_throw<Kvt::lexical_error>([&] { Kvt::LexicalConverter(text) >> t; },
                                     std::string("conversion of '") + text + "' to PrimitiveType", text);
  }
  EXPECT_NO_THROW(require_primitive_type(QUADS));
  EXPECT_NO_THROW(require_primitive_type(TRIANGLES));
}

TEST(BatchLoader, IndicesInTextAndBinary) {
  const std::string text = "indices 0 1 2;\nindices;\nindices 300 4;\n";
  // The text and binary forms of the same statements must load to the same batch; the empty
  // "indices;" adds nothing and 300 widens the batch to short.
  for (const std::string &input : {text, KvtTest::to_binary(text)}) {
    Batch b(TRIANGLES);
    Batch::Loader loader(b);
    EXPECT_EQ(KvtTest::load_input(loader, input), "");
    EXPECT_EQ(indices(b), "0 1 2 300 4");
    EXPECT_EQ(b.get_data_type(), UNSIGNED_SHORT);
  }
  Batch b(TRIANGLES);
  Batch::Loader loader(b);
  // Each bad statement gives a non-empty error text: a non-integer, the int restart value, and an
  // unknown keyword. None of them adds an index.
  EXPECT_NE(KvtTest::load_input(loader, "indices 1 2.5;"), "");
  EXPECT_NE(KvtTest::load_input(loader, "indices 4294967295;"), "");
  EXPECT_NE(KvtTest::load_input(loader, "vertex 1 2;"), "");
  EXPECT_EQ(b.size(), 0u);
}
