#include "core/refptr.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Counts live objects and remembers every deleted address, so a double
// delete or a leak shows up as a wrong count, not only as a sanitizer report.
struct Tracked {
  static int live;
  static int deleted;
  int value;
  explicit Tracked(int v = 0) : value(v) { ++live; }
  virtual ~Tracked() {
    --live;
    ++deleted;
  }
};
int Tracked::live = 0;
int Tracked::deleted = 0;

struct Derived : Tracked {
  explicit Derived(int v) : Tracked(v) {}
};

class RefPtrTest : public ::testing::Test {
protected:
  void SetUp() override {
    Tracked::live = 0;
    Tracked::deleted = 0;
  }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "objects left alive"; }
};

using Ptr = Kvt::RefPtr<Tracked>;

TEST_F(RefPtrTest, NullHasNoCounter) {
  Ptr a(nullptr);
  Ptr b(a);
  Ptr c;
  c = a;
  c = static_cast<Tracked *>(nullptr);
  EXPECT_FALSE(a);
  EXPECT_EQ(a.refcount(), 0u);
  EXPECT_EQ(b.refcount(), 0u);
  EXPECT_EQ(c.get(), nullptr);
  EXPECT_EQ(Tracked::deleted, 0);
}

TEST_F(RefPtrTest, LastCopyDeletes) {
  {
    Ptr a(new Tracked(1));
    EXPECT_EQ(a.refcount(), 1u);
    {
      Ptr b(a);
      EXPECT_EQ(a.refcount(), 2u);
      EXPECT_EQ(b->value, 1);
      EXPECT_EQ((*b).value, 1);
    }
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(a.refcount(), 1u);
  }
  EXPECT_EQ(Tracked::deleted, 1);
}

TEST_F(RefPtrTest, Assignment) {
  Ptr a(new Tracked(1));
  Ptr b(new Tracked(2));
  b = a;
  EXPECT_EQ(Tracked::deleted, 1);
  EXPECT_EQ(b->value, 1);
  EXPECT_EQ(a.refcount(), 2u);

  // Self-assignment and assignment within one group change nothing.
  Ptr &same_b = b;
  b = same_b;
  a = b;
  EXPECT_EQ(a.refcount(), 2u);
  EXPECT_EQ(Tracked::live, 1);

  // Assigning the pointer already held keeps the object alive.
  Tracked *raw = a.get();
  a = raw;
  EXPECT_EQ(Tracked::live, 1);
  EXPECT_EQ(a.refcount(), 2u);
  EXPECT_EQ(a->value, 1);

  a = new Tracked(3);
  EXPECT_EQ(a.refcount(), 1u);
  EXPECT_EQ(b.refcount(), 1u);
  b = nullptr;
  EXPECT_EQ(Tracked::deleted, 2);
  EXPECT_EQ(Tracked::live, 1);

  Ptr moved(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(moved.refcount(), 1u);
  Ptr target(new Tracked(4));
  target = std::move(moved);
  EXPECT_EQ(Tracked::deleted, 3);
  EXPECT_EQ(target->value, 3);
}

TEST_F(RefPtrTest, DisownKeepsTheObject) {
  Tracked owned_elsewhere(7);
  EXPECT_EQ(Tracked::live, 1);
  {
    Ptr a(&owned_elsewhere);
    Ptr b(a);
    a.disown();
    EXPECT_FALSE(b.owned());
    Ptr c(b);  // copies after disown keep the mark
    EXPECT_FALSE(c.owned());
    EXPECT_EQ(c.refcount(), 3u);
  }
  EXPECT_EQ(Tracked::deleted, 0);
  EXPECT_EQ(owned_elsewhere.value, 7);
}

TEST_F(RefPtrTest, Release) {
  Tracked *raw;
  {
    Ptr a(new Tracked(1));
    raw = a.release();
    EXPECT_FALSE(a);
    EXPECT_EQ(a.refcount(), 0u);
  }
  EXPECT_EQ(Tracked::live, 1);
  delete raw;

  Ptr a(new Tracked(2));
  Ptr b(a);
  raw = a.release();
  EXPECT_EQ(raw, b.get());
  EXPECT_EQ(b.refcount(), 1u);
  EXPECT_TRUE(b.owned());
  b = nullptr;  // b still owned it
  EXPECT_EQ(Tracked::deleted, 2);

  // Releasing the last pointer of a disowned group frees only the counter.
  Tracked local(3);
  Ptr c(&local);
  c.disown();
  EXPECT_EQ(c.release(), &local);
  EXPECT_EQ(Tracked::deleted, 2);
}

TEST_F(RefPtrTest, ConversionToBase) {
  Kvt::RefPtr<Derived> d(new Derived(5));
  Ptr base(d);
  EXPECT_EQ(d.refcount(), 2u);
  Ptr other;
  other = d;
  EXPECT_EQ(base.refcount(), 3u);
  EXPECT_TRUE(base == d);
  d = nullptr;
  base = nullptr;
  EXPECT_EQ(Tracked::live, 1);
  other = nullptr;
  EXPECT_EQ(Tracked::deleted, 1);
  Kvt::RefPtr<const Tracked> constant(new Tracked(6));
  EXPECT_EQ(constant->value, 6);
}

// An object that holds the last reference to itself is deleted once, and
// the pointer it is deleted through is already empty by then.
struct SelfHolder : Tracked {
  Kvt::RefPtr<SelfHolder> self;
};

TEST_F(RefPtrTest, ObjectReachingItsOwnPointer) {
  SelfHolder *raw = new SelfHolder;
  Kvt::RefPtr<SelfHolder> p(raw);
  raw->self = p;
  p = nullptr;
  EXPECT_EQ(Tracked::live, 1);
  // The last reference sits inside the object: dropping it deletes the
  // object, whose destructor then meets that same pointer.
  raw->self = nullptr;
  EXPECT_EQ(Tracked::deleted, 1);
}

// Counted in place: no counter word of its own, every wrapping of the
// object joins one group, a copy of the object starts a group of its own.
struct Counted : Kvt::RefCounted, Tracked {
  explicit Counted(int v) : Tracked(v) {}
  Counted(const Counted &other) : Kvt::RefCounted(other), Tracked(other.value) {}
};
struct MoreCounted : Counted {
  explicit MoreCounted(int v) : Counted(v) {}
};

TEST_F(RefPtrTest, CountedInTheObject) {
  Counted *raw = new Counted(1);
  Kvt::RefPtr<Counted> a(raw);
  Kvt::RefPtr<Counted> b(raw);
  EXPECT_EQ(a.refcount(), 2u);
  Kvt::RefPtr<Counted> copy(new Counted(*raw));
  EXPECT_EQ(copy.refcount(), 1u);
  a = nullptr;
  EXPECT_EQ(Tracked::live, 2);
  b = copy;
  EXPECT_EQ(Tracked::deleted, 1);
  EXPECT_EQ(copy.refcount(), 2u);

  Kvt::RefPtr<MoreCounted> d(new MoreCounted(2));
  Kvt::RefPtr<Counted> base(d);
  EXPECT_EQ(d.refcount(), 2u);
  d = nullptr;
  EXPECT_EQ(base->value, 2);
  base = nullptr;
  EXPECT_EQ(Tracked::deleted, 2);

  Kvt::RefPtr<const Counted> constant(new Counted(3));
  Kvt::RefPtr<const Counted> shared(constant);
  EXPECT_EQ(constant.refcount(), 2u);

  // Released last: the object lives on and a later wrapping owns it again.
  Kvt::RefPtr<Counted> e(new Counted(4));
  Counted *kept = e.release();
  EXPECT_EQ(Tracked::deleted, 2);
  Kvt::RefPtr<Counted> f(kept);
  EXPECT_EQ(f.refcount(), 1u);
  EXPECT_TRUE(f.owned());
}

} // namespace
