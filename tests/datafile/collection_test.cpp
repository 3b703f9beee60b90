/*
 * Tests of a collection of named items, built on the texture family and mesh from the tests' item
 * header. Item types are registered with keywords, suffixes, extractors and creators, and each
 * request is answered by one of four routes: items already held, a source that can load the name,
 * a creator, or a fallback collection. The tests check which type a name and class choose, who
 * owns items that are added, refused or failed, and how fallbacks report status and avoid cycles.
 * They also cover collection files in text and JSON and listing across several sources.
 */
#include "collection_items.h"

#include "core/demangle.h"
#include "datafile/builtinsource.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "io/memory.h"
#include "io/seekable.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using namespace CollectionTest;

namespace {

// A built-in source that counts the calls the collection makes.
class CountingSource : public BuiltinSource {
public:
  // Incremented from the const overrides below, hence mutable; loads counts load calls and queries
  // counts is_loadable calls, so a test can tell whether a second request went back to the source.
  mutable int loads = 0;
  mutable int queries = 0;

  // Counts the query, then answers exactly as the plain built-in source would, so counting never
  // changes which type or name is chosen.
  bool is_loadable(const CollectionItemTypeBase &type, const std::string &name) const override {
    ++queries;
    return BuiltinSource::is_loadable(type, name);
  }
  void load(Collection &c, const CollectionItemTypeBase &type, const std::string &name) const override {
    ++loads;
    BuiltinSource::load(c, type, name);
  }
};

// Maps a missing type to nullptr, so a test expecting no type can compare it directly with an
// expected null.
const std::type_info *type_class(const CollectionItemTypeBase *t) { return t ? &t->get_item_class() : nullptr; }

// Demangled names make a failed comparison print class names instead of raw type_info pointers;
// "null" stands for a missing type.
std::string class_name(const std::type_info *t) { return t ? Kvt::Debug::demangle(t->name()) : "null"; }

using KvtTest::error_of;

} // namespace

// A keyword also acts as a suffix, so "c.tex2d" picks Texture2D. A suffix matches only with at
// least one character before it and with exact case, so ".png", "a.PNG" and "a.png.bak" fall
// through to the last Texture-extracting type, Texture2DArray.
TEST(CollectionTest, ItemTypeChoiceBySuffixAndClass) {
  TestCollection c;
  struct Case {
    const char *name;
    const std::type_info *expected;
  };
  // Requests for the common base choose by suffix, else the last type able
  // to hand its items out as a Texture.
  const Case texture_cases[] = {
      {"sky.texcb", &typeid(TextureCube)},  {"a.png", &typeid(Texture2D)},
      {"b.jpg", &typeid(Texture2D)},        {"c.tex2d", &typeid(Texture2D)},
      {"d.tex1d", &typeid(Texture1D)},      {"v.tex3d", &typeid(Texture3D)},
      {"l.tex2d_array", &typeid(Texture2DArray)}, {"plain", &typeid(Texture2DArray)},
      {".png", &typeid(Texture2DArray)},    {"", &typeid(Texture2DArray)},
      {"a.PNG", &typeid(Texture2DArray)},   {"a.png.bak", &typeid(Texture2DArray)},
  };
  // Compared by demangled name so that a mismatch shows which class was chosen.
  for (const Case &k : texture_cases)
    EXPECT_EQ(class_name(type_class(c.get_type<Texture>(k.name))), class_name(k.expected)) << k.name;
  // A type of exactly the class wins whatever the name says.
  EXPECT_EQ(type_class(c.get_type<Texture2D>("x.tex3d")), &typeid(Texture2D));
  // ".png" is a Texture2D suffix, yet a request for Mesh still gets the Mesh type because it is of
  // exactly that class.
  EXPECT_EQ(type_class(c.get_type<Mesh>("x.png")), &typeid(Mesh));
  // No type serves the class, or no types at all.
  EXPECT_EQ(c.get_type<Counted>("x.mesh"), nullptr);
  // No types registered at all, so even a known suffix finds nothing.
  Collection empty;
  EXPECT_EQ(empty.get_type<Texture>("a.png"), nullptr);
}

TEST(CollectionTest, KeywordsSuffixesAndNames) {
  Collection c;
  // A keyword given while the type has no suffix yet adds "." plus the keyword, here ".mesh".
  auto &a = c.add_type<Mesh>().keyword("mesh");
  EXPECT_EQ(a.get_suffixes(), std::list<std::string>({".mesh"}));
  // A suffix is already present here, so the later keyword adds no suffix of its own; it only sets
  // the keyword.
  auto &b = c.add_type<Texture1D>().suffix(".anim").keyword("animation");
  EXPECT_EQ(b.get_suffixes(), std::list<std::string>({".anim"}));
  EXPECT_EQ(b.get_keyword(), "animation");
  // The first keyword contributes ".shader" and the later suffix is appended after it; the second
  // keyword "other" adds nothing.
  auto &s = c.add_type<Texture3D>().keyword("shader").suffix(".glsl").keyword("other");
  EXPECT_EQ(s.get_suffixes(), std::list<std::string>({".shader", ".glsl"}));
  // A type with neither keyword nor suffix matches no name, not even the empty one.
  auto &none = c.add_type<TextureCube>();
  EXPECT_FALSE(none.match_name("x.png"));
  EXPECT_FALSE(none.match_name(""));

  // Matching is a case-sensitive test on the end of the name that needs at least one character
  // before the suffix; a path prefix such as "some/dir" does not matter.
  auto &png = c.add_type<Texture2D>().suffix(".png");
  struct Case {
    const char *name;
    bool match;
  } cases[] = {{"a.png", true}, {"some/dir.png", true}, {"x.png", true}, {".png", false}, {"a", false},
               {"A.PNG", false}, {"a.pngx", false}, {"a.png ", false}, {"", false}, {"png", false}};
  for (const Case &k : cases)
    EXPECT_EQ(png.match_name(k.name), k.match) << k.name;
}

// Two collections register the same classes, so their types for one class are of the same kind,
// and either collection can find its counterpart of the other's type.
TEST(CollectionTest, KindsAndValueChecks) {
  TestCollection a, b;
  const CollectionItemTypeBase *a2 = a.get_type<Texture2D>("x");
  const CollectionItemTypeBase *b2 = b.get_type<Texture2D>("x");
  const CollectionItemTypeBase *b3 = b.get_type<Texture3D>("x");
  EXPECT_TRUE(a2->is_same_kind(*b2));
  EXPECT_FALSE(a2->is_same_kind(*b3));
  EXPECT_EQ(b.get_type_of_kind(*a2), b2);
  Collection empty;
  EXPECT_EQ(empty.get_type_of_kind(*a2), nullptr);

  // The variant holds RefPtr<Texture> although the object is a Texture1D, so checks below go by
  // the held pointer type, not by the object's dynamic class.
  Kvt::Variant base(Kvt::RefPtr<Texture>(new Texture1D));
  Kvt::Variant exact(Kvt::RefPtr<Texture2D>(new Texture2D(nullptr)));
  EXPECT_FALSE(a2->check_item_type(base));
  EXPECT_TRUE(a2->check_item_type(exact));
  // An empty variant fails the check rather than throwing.
  EXPECT_FALSE(a2->check_item_type(Kvt::Variant()));
  EXPECT_EQ(a.get_type_for_item(exact), a2);
  EXPECT_EQ(a.get_type_for_item(base), nullptr);
  // An extractor refuses a value of another class.
  EXPECT_EQ(error_of([&] { b3->extract<Texture>(exact); }),
            "Kvt::type_mismatch: expected: Kvt::RefPtr<CollectionTest::Texture3D>\n"
            "actual: Kvt::RefPtr<CollectionTest::Texture2D>");
  // Extracting as the base gives back the same pointer the variant holds.
  EXPECT_EQ(a2->extract<Texture>(exact), exact.value<Kvt::RefPtr<Texture2D>>().get());
  // Mesh is not a class this type extracts to, so the result is null rather than an exception.
  EXPECT_EQ(a2->extract<Mesh>(exact), nullptr);
}

// "v.tex3d" is asked for as a Texture; its suffix selects Texture3D, whose loader's finish marks
// the item finished.
TEST(CollectionTest, GetLoadsOnceThroughTheChosenType) {
  TestCollection c;
  CountingSource src;
  src.add_object("v.tex3d", "size 3; label \"vol\";");
  src.add_object("a.png", "size 2;");
  c.add_source(src);

  Texture &t = c.get<Texture>("v.tex3d");
  EXPECT_EQ(src.loads, 1);
  EXPECT_EQ(t.size, 3);
  EXPECT_EQ(t.label, "vol");
  EXPECT_TRUE(t.finished);
  // Stored under its own class, never under the base.
  Kvt::Variant &v = c.get_var("v.tex3d", nullptr);
  // The stored variant keeps the concrete class chosen at load time, which is why later requests
  // by either class find it.
  EXPECT_TRUE(v.holds<Kvt::RefPtr<Texture3D>>());
  EXPECT_EQ(&c.get<Texture3D>("v.tex3d"), &t);
  EXPECT_EQ(&c.get<Texture>("v.tex3d"), &t);
  // Both later requests were served from the held item, so the source was not asked to load again.
  EXPECT_EQ(src.loads, 1);

  EXPECT_EQ(c.get<Texture2D>("a.png").size, 2);
  EXPECT_EQ(src.loads, 2);
}

TEST(CollectionTest, NameHeldUnderAnotherClass) {
  TestCollection c;
  Mesh *m = new Mesh(nullptr);
  // add deduces Mesh from the pointer, so the name is now held as a RefPtr<Mesh>.
  c.add("thing", m);
  // With a type given, get_var still returns whatever the name holds, even when the class differs.
  EXPECT_TRUE(c.get_var("thing", c.get_type<Texture2D>("thing")).holds<Kvt::RefPtr<Mesh>>());
  EXPECT_EQ(error_of([&] { c.get<Texture2D>("thing"); }),
            "Kvt::type_mismatch: expected: Kvt::RefPtr<CollectionTest::Texture2D>\n"
            "actual: Kvt::RefPtr<CollectionTest::Mesh>");
  // Status is 1 only for a type whose class matches the held item; for the Texture2D type the name
  // counts as absent.
  EXPECT_EQ(c.get_status("thing", *c.get_type<Texture2D>("thing")), 0);
  EXPECT_EQ(c.get_status("thing", *c.get_type<Mesh>("thing")), 1);
  EXPECT_EQ(&c.get<Mesh>("thing"), m);
}

TEST(CollectionTest, AddOwnershipAndErrors) {
  // live_items is a process-wide counter, so the test measures changes from its value on entry.
  int before = live_items();
  {
    TestCollection c;
    // A null item is refused with invalid_argument before the name is looked at.
    EXPECT_EQ(error_of([&] { c.add<Mesh>("m", nullptr); }), "std::invalid_argument: Collection::add(item)");
    Mesh *first = new Mesh(nullptr);
    c.add("m", first);
    std::unique_ptr<Mesh> second(new Mesh(nullptr));
    // A duplicate name throws key_error and leaves the second object unowned by the collection, so
    // the unique_ptr must still free it.
    EXPECT_EQ(error_of([&] { c.add("m", second.get()); }), "Kvt::key_error: \"m\"");
    EXPECT_EQ(&c.get<Mesh>("m"), first);
    // The refused object is still the caller's: deleting it here is safe.
    second.reset();
    // Only the first mesh remains alive once the refused one is freed.
    EXPECT_EQ(live_items(), before + 1);
    // The key_error message quotes the name and escapes its inner quotes.
    EXPECT_EQ(error_of([&] { c.get<Mesh>("absent \"x\""); }), "Kvt::key_error: \"absent \\\"x\\\"\"");
    EXPECT_EQ(error_of([&] { c.get_var("m2", nullptr); }), "Kvt::key_error: \"m2\"");
    // No type serves the class: an absent name fails at once.
    EXPECT_EQ(error_of([&] { c.get<Counted>("z"); }), "Kvt::key_error: \"z\"");
  }
  // Leaving the scope destroys the collection, and with it every item it owned.
  EXPECT_EQ(live_items(), before);
}

namespace {

// Creators are member functions of a collection subclass. calls counts only make_mesh, and produce
// chooses between returning a new mesh and returning null.
struct CreatingCollection : TestCollection {
  int calls = 0;
  bool produce = false;
  Mesh *make_mesh(const std::string &name) {
    ++calls;
    if (!produce)
      return nullptr;
    Mesh *m = new Mesh(nullptr);
    // The vertex count is the name's length, so "made.mesh" gives 9.
    m->vertices = static_cast<long long>(name.size());
    return m;
  }
  Mesh *make_other(const std::string &) { return new Mesh(nullptr); }
  Texture2D *make_texture(const std::string &) { return new Texture2D(nullptr); }
};

} // namespace

TEST(CollectionTest, Creators) {
  CreatingCollection c;
  // get_type returns the base class, and creators can only be set on the concrete
  // CollectionItemType<Mesh>.
  auto *type = dynamic_cast<CollectionItemType<Mesh> *>(c.get_type<Mesh>("x"));
  ASSERT_NE(type, nullptr);
  EXPECT_FALSE(type->can_create());
  // Without a creator, create_item throws instead of falling back to loading.
  EXPECT_EQ(error_of([&] { type->create_item(c, "x"); }), "std::runtime_error: no creator");
  // The second creator takes the place of the first: if make_other were used, "file.mesh" would
  // come out with 0 vertices and calls would stay 0.
  type->creator(&CreatingCollection::make_other).creator(&CreatingCollection::make_mesh);
  EXPECT_TRUE(type->can_create());

  // A null result means: load it normally.
  BuiltinSource src;
  src.add_object("file.mesh", "vertices 9;");
  c.add_source(src);
  // The creator runs first (calls becomes 1), returns null, and the item is then loaded from the
  // source.
  EXPECT_EQ(c.get<Mesh>("file.mesh").vertices, 9);
  EXPECT_EQ(c.calls, 1);
  // Called directly, a creator that returns null leaves nothing stored, so the status stays 0.
  type->create_item(c, "nothing.mesh");
  EXPECT_EQ(c.get_status("nothing.mesh", *type), 0);

  // Now the creator returns a mesh; calls reaches 3 because "nothing.mesh" above counted as the
  // second call.
  c.produce = true;
  EXPECT_EQ(c.get<Mesh>("made.mesh").vertices, 9);
  EXPECT_EQ(c.calls, 3);
  // Creators are not consulted for the status.
  EXPECT_EQ(c.get_status("later.mesh", *type), 0);

  // A creator of a collection class that the collection is not.
  TestCollection plain;
  // make_mesh needs a CreatingCollection, so calling it on a plain TestCollection throws bad_cast;
  // rfind(..., 0) tests only the prefix of the message.
  EXPECT_EQ(error_of([&] { type->create_item(plain, "y"); }).rfind("std::bad_cast", 0), 0u);
}

// An item made for a name the collection already holds is refused, and the
// item type that made it deletes it (the counts, and the leak checker).
TEST(CollectionTest, RefusedItemsAreDeleted) {
  // Two paths that both produce a new item for "m" while "m" is already held.
  struct Case {
    const char *name;
    void (*make)(CollectionItemType<Mesh> &, CreatingCollection &);
  };
  const Case cases[] = {
      {"from the creator",
       [](CollectionItemType<Mesh> &type, CreatingCollection &c) {
         c.produce = true;
         type.create_item(c, "m");
       }},
      {"from an item file",
       [](CollectionItemType<Mesh> &type, CreatingCollection &c) {
         std::string text = "vertices 2;";
         Kvt::IO::Memory mem(text.data(), text.size());
         Parser parser(mem, "m");
         type.load_item(c, parser, "m");
       }},
  };
  // Each case gets a fresh collection, so the refusal of one case cannot affect the next.
  for (const Case &k : cases) {
    CreatingCollection c;
    auto *type = dynamic_cast<CollectionItemType<Mesh> *>(c.get_type<Mesh>("m"));
    ASSERT_NE(type, nullptr);
    type->creator(&CreatingCollection::make_mesh);
    Mesh *held = new Mesh(nullptr);
    c.add("m", held);
    // Counted after "held" is added, so any refused item that survived would raise the count.
    int before = live_items();
    // The new item is made first and then refused with key_error; the counts below show it was
    // deleted and the held one kept.
    EXPECT_EQ(error_of([&] { k.make(*type, c); }), "Kvt::key_error: \"m\"") << k.name;
    EXPECT_EQ(live_items(), before) << k.name;
    EXPECT_EQ(&c.get<Mesh>("m"), held) << k.name;
  }
}

TEST(CollectionTest, Fallbacks) {
  struct Case {
    const char *name;
    // What the fallback holds: "right" class, "other" class, "source" to
    // load from, "creator" only, "none".
    std::string fallback_has;
    std::string expected;
  };
  const Case cases[] = {
      {"held in the right class", "right", "fallback item"},
      {"held in another class", "other", "Kvt::key_error: \"x.png\""},
      {"loadable from a source", "source", "loaded in fallback"},
      {"only the creator could", "creator", "Kvt::key_error: \"x.png\""},
      {"nothing", "none", "Kvt::key_error: \"x.png\""},
  };
  for (const Case &k : cases) {
    // Each case rebuilds the fallback from scratch. Only the "creator" case installs a creator, on
    // the Texture2D type.
    CreatingCollection fb;
    fb.produce = true;
    BuiltinSource fb_src;
    fb_src.add_object("x.png", "label \"loaded in fallback\";");
    if (k.fallback_has == "right") {
      Texture2D *t = new Texture2D(nullptr);
      t->label = "fallback item";
      fb.add("x.png", t);
    } else if (k.fallback_has == "other") {
      fb.add("x.png", new Mesh(nullptr));
    } else if (k.fallback_has == "source") {
      fb.add_source(fb_src);
    } else if (k.fallback_has == "creator") {
      // get_type<Texture2D> returns the exact-class type, which can be cast to the concrete type
      // to set its creator.
      dynamic_cast<CollectionItemType<Texture2D> &>(*fb.get_type<Texture2D>(""))
          .creator(&CreatingCollection::make_texture);
    }
    // c has no items and no sources of its own, so any success must come through the fallback.
    TestCollection c;
    c.set_fallback(&fb);
    std::string got;
    try {
      Texture &t = c.get<Texture>("x.png");
      got = t.label;
      // An item reached through the fallback is not copied into c; it stays held only by the
      // fallback.
      EXPECT_EQ(error_of([&] { c.get_var("x.png", nullptr); }), "Kvt::key_error: \"x.png\"") << k.name << ": stays in the fallback";
      // c still reports status 1 for the name because the fallback holds it.
      EXPECT_EQ(c.get_status("x.png", *c.get_type<Texture2D>("x")), 1) << k.name << ": present through the fallback";
      EXPECT_EQ(fb.get_status("x.png", *fb.get_type<Texture2D>("x")), 1) << k.name;
    } catch (const std::exception &e) {
      // Formats exceptions like error_of does, so the expected column can hold either a label or
      // an error. The "other" case shows a mismatched class in the fallback surfacing as
      // key_error, not type_mismatch.
      got = class_name(&typeid(e)) + ": " + e.what();
    }
    EXPECT_EQ(got, k.expected) << k.name;
  }
}

// Status 2 means loadable from a source, here b's source reached through a's fallback; 0 means
// neither held nor loadable.
TEST(CollectionTest, FallbackStatusAndCycles) {
  TestCollection a, b;
  BuiltinSource src;
  src.add_object("b.png", "");
  b.add_source(src);
  a.set_fallback(&b);
  const CollectionItemTypeBase &t = *a.get_type<Texture2D>("");
  EXPECT_EQ(a.get_status("b.png", t), 2);
  EXPECT_EQ(a.get_status("c.png", t), 0);
  // Without a type only the items present count; the fallback is not asked.
  EXPECT_EQ(error_of([&] { a.get_var("b.png", nullptr); }), "Kvt::key_error: \"b.png\"");
  // A chain that leads back ends instead of walking for ever.
  b.set_fallback(&a);
  // After b falls back to a, a's lookup of "c.png" still ends with 0 instead of looping.
  EXPECT_EQ(a.get_status("c.png", t), 0);
  EXPECT_EQ(error_of([&] { a.get<Texture2D>("c.png"); }), "Kvt::key_error: \"c.png\"");
  // Requesting the base class through a loads the item into b, so both paths yield the same
  // object.
  EXPECT_EQ(&a.get<Texture>("b.png"), &b.get<Texture2D>("b.png"));
}

// Each statement is a keyword naming an item type, a quoted item name, and an optional block for
// that type's loader.
TEST(CollectionTest, CollectionFiles) {
  TestCollection c;
  std::string text = "tex2d \"a.png\" { size 4; };\n"
                     "mesh \"m\" { vertices 3; };\n"
                     "tex3d \"empty\";\n"
                     "tex2d \"b\" { ref \"a.png\"; };\n";
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "items.txt");
  // The loader adds every item it reads to c.
  Collection::Loader loader(c);
  loader.load(parser);
  EXPECT_EQ(c.get<Texture2D>("a.png").size, 4);
  EXPECT_EQ(c.get<Mesh>("m").vertices, 3);
  EXPECT_TRUE(c.get<Texture3D>("empty").finished);
  // A ref resolves through the collection to an item defined earlier in the same file.
  EXPECT_EQ(c.get<Texture2D>("b").ref, &c.get<Texture2D>("a.png"));

  struct Case {
    const char *name;
    std::string text;
    std::string expected;
  };
  // Errors carry the file name and line of the failing statement, and the loader stops at the
  // first one.
  const Case cases[] = {
      {"duplicate name", "mesh \"new\";\nmesh \"m\" { vertices 1; };",
       "items.txt:2: Kvt::key_error (\"m\")"},
      {"unknown keyword", "mesh \"new2\";\ntexture \"t\";", "items.txt:2: Kvt::DataFile::unknown_keyword (texture)"},
      {"wrong arguments", "mesh 5;", "items.txt:1: Kvt::DataFile::invalid_signature (mesh i)"},
      {"error in a block", "mesh \"bad\" {\n vertices \"x\";\n};", "items.txt:2: Kvt::DataFile::invalid_signature (vertices s)"},
      {"missing reference", "tex2d \"r\" { ref \"nowhere.png\"; };", "items.txt:1: Kvt::key_error (\"nowhere.png\")"},
  };
  int before = live_items();
  for (const Case &k : cases) {
    Kvt::IO::Memory m(k.text.data(), k.text.size());
    Parser p(m, "items.txt");
    // Each case uses a new loader on the same collection, so the items of earlier cases persist.
    Collection::Loader l(c);
    std::string got;
    try {
      l.load(p);
      got = "(nothing thrown)";
    } catch (const data_error &e) {
      got = e.what();
    }
    EXPECT_EQ(got, k.expected) << k.name;
  }
  // Items of earlier statements stay; the failed ones were deleted.
  EXPECT_EQ(c.get<Mesh>("m").vertices, 3);
  EXPECT_NO_THROW(c.get<Mesh>("new"));
  EXPECT_NO_THROW(c.get<Mesh>("new2"));
  // The two extra items are "new" and "new2". The duplicate "m", the mesh "bad" and the texture
  // "r" were each built and then deleted when their statements failed.
  EXPECT_EQ(live_items(), before + 2);
}

TEST(CollectionTest, LaterTypeWithSameKeywordHandlesStatements) {
  Collection c;
  // Both types claim the keyword "tex"; the test shows that Texture3D, registered later, handles
  // the statement.
  c.add_type<Texture1D>().keyword("tex");
  c.add_type<Texture3D>().keyword("tex");
  std::string text = "tex \"x\";";
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "f");
  Collection::Loader loader(c);
  loader.load(parser);
  EXPECT_TRUE(c.get_var("x", nullptr).holds<Kvt::RefPtr<Texture3D>>());
}

TEST(CollectionTest, ErrorsWhileLoadingLeaveTheRequestRepeatable) {
  TestCollection c;
  BuiltinSource src;
  src.add_object("good.png", "size 1;");
  src.add_object("bad.png", "ref \"good.png\";\nsize x;");
  c.add_source(src);
  int before = live_items();
  EXPECT_EQ(error_of([&] { c.get<Texture>("bad.png"); }),
            "Kvt::DataFile::data_error: bad.png:2: Kvt::DataFile::invalid_signature (size e)");
  // The item the file pulled in stays; the failed one is gone.
  EXPECT_EQ(live_items(), before + 1);
  // good.png was loaded and stored as a Texture2D, so it is now present with status 1.
  EXPECT_EQ(c.get_status("good.png", *c.get_type<Texture2D>("")), 1);
  // Repeating the failed request loads again and fails the same way, without adding or leaking
  // items.
  EXPECT_THROW(c.get<Texture>("bad.png"), data_error);
  EXPECT_EQ(live_items(), before + 1);
}

TEST(CollectionTest, ListingAndBulkLoading) {
  TestCollection c;
  BuiltinSource one, two;
  one.add_object("a.png", "size 1;");
  one.add_object("b.png", "size 2;");
  one.add_object("m.mesh", "");
  two.add_object("a.png", "size 10;");
  two.add_object("c.png", "size 3;");
  c.add_source(one);
  c.add_source(two);
  // b.png is now held, and z.png is added directly, so both count as present.
  c.get<Texture2D>("b.png");
  c.add("z.png", new Texture2D(nullptr));

  const CollectionItemTypeBase &t2 = *c.get_type<Texture2D>("");
  std::list<std::string> names;
  // Lists names the sources can load for this type that are not held already. b.png is omitted
  // because it is present, m.mesh because its suffix selects another type, and a.png appears once
  // although two sources have it.
  c.gather_names_from_sources(names, t2);
  EXPECT_EQ(names, std::list<std::string>({"a.png", "c.png"}));
  EXPECT_EQ(c.get_names<Texture2D>(), std::list<std::string>({"b.png", "z.png"}));
  // With true, present names come first, followed by those loadable from sources.
  EXPECT_EQ(c.get_names<Texture2D>(true), std::list<std::string>({"b.png", "z.png", "a.png", "c.png"}));

  // get_all loads every loadable item; a.png comes from the first source added, as its size of 1
  // shows.
  std::list<Texture2D *> all = c.get_all<Texture2D>();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.front()->size, 1) << "the first source's a.png";
  EXPECT_EQ(c.get<Texture2D>("c.png").size, 3);
  EXPECT_EQ(c.get_names<Mesh>(true), std::list<std::string>({"m.mesh"}));

  EXPECT_EQ(c.open_raw("nothing"), nullptr);
  // open_raw returns a stream the caller owns, here held by unique_ptr; it gives the object's raw
  // text without parsing it.
  std::unique_ptr<Kvt::IO::Seekable> raw(c.open_raw("c.png"));
  ASSERT_TRUE(raw);
  char buf[16];
  EXPECT_EQ(std::string(buf, raw->read(buf, sizeof(buf))), "size 3;");
}

TEST(CollectionTest, DestructionReleasesItemsButNotSharedOnes) {
  int before = live_items();
  Kvt::RefPtr<Texture2D> kept;
  {
    TestCollection c;
    c.add("a", new Texture2D(nullptr));
    c.add("b", new Mesh(nullptr));
    // A second RefPtr to the item, so the item outlives the collection.
    kept = c.get_var("a", nullptr).value<Kvt::RefPtr<Texture2D>>();
    EXPECT_EQ(live_items(), before + 2);
  }
  // The collection released both items, but the texture survives because kept still refers to it.
  EXPECT_EQ(live_items(), before + 1);
  kept = Kvt::RefPtr<Texture2D>();
  EXPECT_EQ(live_items(), before);
}

TEST(CollectionTest, JsonItemFilesAndCollectionFiles) {
  TestCollection c;
  BuiltinSource src;
  // The item file is JSON, read with the same loader as text; its keys are keywords and its values
  // are arguments.
  src.add_object("j.png", "{\"size\": 3, \"label\": \"from json\"}\n");
  src.add_object("bad.png", "{\n\"size\": \"x\"}");
  c.add_source(src);
  Texture &t = c.get<Texture>("j.png");
  EXPECT_EQ(t.size, 3);
  EXPECT_EQ(t.label, "from json");
  EXPECT_TRUE(t.finished);
  // A string given for size fails with the JSON's line number, and the signature shows "s".
  EXPECT_EQ(error_of([&] { c.get<Texture>("bad.png"); }),
            "Kvt::DataFile::data_error: bad.png:2: Kvt::DataFile::invalid_signature (size s)");

  // Item statements without blocks: the member's name is the keyword.
  std::string text = "{\"mesh\": \"m1\", \"tex3d\": \"v1\", \"mesh\": \"m1\"}";
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, "items.json");
  Collection::Loader loader(c);
  // The duplicate third member throws key_error, yet items from the earlier members stay in the
  // collection.
  EXPECT_EQ(error_of([&] { loader.load(parser); }), "Kvt::DataFile::data_error: items.json:1: Kvt::key_error (\"m1\")");
  EXPECT_NO_THROW(c.get<Mesh>("m1"));
  EXPECT_TRUE(c.get<Texture3D>("v1").finished);
}
