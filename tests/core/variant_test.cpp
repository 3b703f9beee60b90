/*
 * Tests that Kvt::Variant holds one value of an exact type with checked access, that copies own
 * separate values while RefPtr copies share one object, and that insert_unique and remove_existing
 * raise key_error naming the key. The Tracked counter, reset before each test and checked after
 * it, catches both leaked and doubly destroyed values.
 */
#include "core/linal/vector.h"
#include "core/maputils.h"
#include "core/refptr.h"
#include "core/variant.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// live counts constructed minus destroyed instances, so any copy the variant makes shows up in it.
struct Tracked {
  static int live;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked &o) : value(o.value) { ++live; }
  ~Tracked() { --live; }
};
int Tracked::live = 0;

class VariantTest : public ::testing::Test {
protected:
  void SetUp() override { Tracked::live = 0; }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "objects left alive"; }
};

// holds and value match the exact type: a long long is neither int nor double. A wrong read throws
// type_mismatch naming both types, and an empty variant reports "void".
TEST_F(VariantTest, HoldsExactlyItsType) {
  Kvt::Variant v(5LL);
  EXPECT_TRUE(v.holds<long long>());
  EXPECT_FALSE(v.holds<int>());
  EXPECT_FALSE(v.holds<double>());
  EXPECT_EQ(v.value<long long>(), 5);
  v.value<long long>() = 6;
  const Kvt::Variant &cv = v;
  EXPECT_EQ(cv.value<long long>(), 6);
  try {
    v.value<double>();
    ADD_FAILURE() << "long long read as double";
  } catch (const Kvt::type_mismatch &e) {
    EXPECT_STREQ(e.what(), "expected: double\nactual: long long");
  }
  try {
    Kvt::Variant().value<long long>();
    ADD_FAILURE() << "empty variant read";
  } catch (const Kvt::type_mismatch &e) {
    EXPECT_STREQ(e.what(), "expected: long long\nactual: void");
  }
  EXPECT_TRUE(Kvt::Variant().empty());
  EXPECT_FALSE(Kvt::Variant().holds<int>());

  Kvt::Variant vec(Kvt::LinAl::Vector<float, 3>(1, 2, 3));
  EXPECT_EQ((vec.value<Kvt::LinAl::Vector<float, 3>>().z), 3.0f);
  EXPECT_FALSE((vec.holds<Kvt::LinAl::Vector<float, 4>>()));
  Kvt::Variant text(std::string("abc"));
  EXPECT_EQ(text.value<std::string>(), "abc");
}

TEST_F(VariantTest, CopiesOwnTheirValue) {
  {
    Kvt::Variant a(Tracked(1));
    EXPECT_EQ(Tracked::live, 1);
    Kvt::Variant b(a);
    EXPECT_EQ(Tracked::live, 2);
    b.value<Tracked>().value = 2;
    EXPECT_EQ(a.value<Tracked>().value, 1);
    // Assignment destroys the old Tracked and copies the new one, so live stays 2.
    a = b;
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(a.value<Tracked>().value, 2);
    Kvt::Variant &same_a = a;
    a = same_a;
    EXPECT_EQ(a.value<Tracked>().value, 2);
    // Assigning an empty variant destroys a's Tracked, leaving only b's.
    a = Kvt::Variant();
    EXPECT_EQ(Tracked::live, 1);
    a = 3;
    EXPECT_EQ(a.value<int>(), 3);
    // Moving transfers b's value without a copy, so b is empty and live stays 1.
    Kvt::Variant moved(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(Tracked::live, 1);
  }
  EXPECT_EQ(Tracked::live, 0);
}

// Copying a variant that holds a RefPtr copies the pointer: the count goes 1, then 2 in a, then 3
// in b, and falls back as each one is destroyed.
TEST_F(VariantTest, CopyOfRefPtrSharesTheObject) {
  Kvt::RefPtr<Tracked> p(new Tracked(1));
  {
    Kvt::Variant a(p);
    EXPECT_EQ(p.refcount(), 2u);
    {
      Kvt::Variant b(a);
      EXPECT_EQ(p.refcount(), 3u);
      EXPECT_EQ(b.value<Kvt::RefPtr<Tracked>>().get(), p.get());
    }
    EXPECT_EQ(p.refcount(), 2u);
  }
  EXPECT_EQ(p.refcount(), 1u);
  EXPECT_EQ(Tracked::live, 1);
  Kvt::Variant last(p);
  // last still holds a reference, so clearing p keeps the object alive until last is reset.
  p = nullptr;
  EXPECT_EQ(Tracked::live, 1);
  last = Kvt::Variant();
  EXPECT_EQ(Tracked::live, 0);
}

TEST_F(VariantTest, InsertUniqueAndRemoveExisting) {
  std::map<std::string, Kvt::Variant> items;
  auto i = Kvt::insert_unique(items, "fade.glsl", Kvt::Variant(1));
  EXPECT_EQ(i->first, "fade.glsl");
  EXPECT_EQ(i->second.value<int>(), 1);
  try {
    // A duplicate key throws key_error with the key in quotes and leaves the stored value
    // untouched.
    Kvt::insert_unique(items, "fade.glsl", Kvt::Variant(2));
    ADD_FAILURE() << "duplicate accepted";
  } catch (const Kvt::key_error &e) {
    EXPECT_STREQ(e.what(), "\"fade.glsl\"");
  }
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(items["fade.glsl"].value<int>(), 1);

  // The stored value is a clone, independent of the one passed in.
  Kvt::Variant t(Tracked(5));
  Kvt::insert_unique(items, "t", t);
  // The caller's t and the map's copy are both alive.
  EXPECT_EQ(Tracked::live, 2);

  Kvt::remove_existing(items, std::string("t"));
  EXPECT_EQ(Tracked::live, 1);
  EXPECT_EQ(items.count("t"), 0u);

  std::map<const Tracked *, int> by_pointer;
  try {
    Kvt::remove_existing(by_pointer, static_cast<const Tracked *>(nullptr));
    ADD_FAILURE() << "missing key removed";
  } catch (const Kvt::key_error &e) {
    const std::string what = e.what();
    // The message is the key's type name with its value in parentheses; only the type part and the
    // closing parenthesis are checked, since the pointer's printed form is not.
    EXPECT_NE(what.find("::Tracked const*("), std::string::npos) << what;
    EXPECT_EQ(what.back(), ')') << what;
  }
  std::map<unsigned, int> glyphs;
  Kvt::insert_unique(glyphs, 65u, 1);
  EXPECT_THROW(Kvt::insert_unique(glyphs, 65u, 2), Kvt::key_error);
  EXPECT_EQ(glyphs[65], 1);
  try {
    Kvt::remove_existing(glyphs, 66u);
    ADD_FAILURE() << "missing key removed";
  } catch (const Kvt::key_error &e) {
    // An unsigned key prints as its type name and number, with no quotes.
    EXPECT_STREQ(e.what(), "unsigned int(66)");
  }
}

} // namespace
