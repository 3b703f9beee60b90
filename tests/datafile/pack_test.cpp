/*
 * Checks that PackSource loads the same items as DirectorySource. A pack is a text or binary index
 * of named files, each a slice of the bytes after the index; the tests also cover interleaved and
 * shared-stream reads, error and missing-name messages, range checks, filters and the order in
 * which packs are registered. PackCollection registers the two item types, and example_pack lays
 * out a 1012-byte sample pack. load_example_items fetches that pack's three items through a fresh
 * collection and joins them into one string, so every way of building a source is compared against
 * "show 7 4 6". ScratchTree supplies root, dir and write for files on disk.
 */
#include "collection_items.h"

#include "datafile/directorysource.h"
#include "datafile/except.h"
#include "datafile/packsource.h"
#include "io/except.h"
#include "io/memory.h"
#include "io/seekable.h"
#include "scratchtree.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace CollectionTest;

namespace {

// Items of the pack tests: pipes (textures) and meshes.
struct PackCollection : Collection {
  // Registers Texture2D under the keyword "pipe", fetched through get<Texture> by way of the
  // extractor, and Mesh under "mesh". These keywords are what an index's object declarations name,
  // such as "mesh" in the example index.
  PackCollection() {
    add_type<Texture2D>().keyword("pipe").extractor<Texture>();
    add_type<Mesh>().keyword("mesh");
  }
};

// Reads 256-byte chunks until read returns 0, appending only the n bytes each call delivered. It
// leaves the stream at its end.
std::string read_all(Kvt::IO::Seekable &io) {
  std::string out;
  char buf[256];
  while (unsigned n = io.read(buf, sizeof(buf)))
    out.append(buf, n);
  return out;
}

// resize pads with spaces up to size, so pad("ab", 4) gives "ab  ". A longer string is cut to
// size, so callers keep contents within their slice.
std::string pad(std::string s, std::size_t size) {
  s.resize(size, ' ');
  return s;
}

using KvtTest::error_of;

// The worked example's index, with contents placed where its numbers say:
// the index padded to 512 bytes, main.pipe in the next 300, then the
// collection file of two meshes in 200.
const std::string EXAMPLE_INDEX = "base_offset 512;\n"
                                  "file \"main.pipe\" { slice 0 300; };\n"
                                  "file \"effect2d.mesh\" { slice 300 200; object \"effect2d.mesh\" \"mesh\"; "
                                  "object \"compose_rect.mesh\" \"mesh\"; };\n"
                                  "__end;\n";
const std::string MAIN_PIPE = "label \"show\";\nsize 7;\n";
// A collection file: one member whose two statements define both meshes, so the index lists both
// names as objects of effect2d.mesh.
const std::string MESHES = "mesh \"effect2d.mesh\" { vertices 4; };\nmesh \"compose_rect.mesh\" { vertices 6; };\n";

// Lays out 512 + 300 + 200 = 1012 bytes. Slices count from base_offset 512, so main.pipe's "slice
// 0 300" covers bytes 512..811 and "slice 300 200" covers bytes 812..1011.
std::string example_pack(const std::string &main = MAIN_PIPE, const std::string &meshes = MESHES) {
  return pad(EXAMPLE_INDEX, 512) + pad(main, 300) + pad(meshes, 200);
}

// What a collection loads for the example's three items.
std::string load_example_items(CollectionSource &src) {
  // A new collection on each call, so no item cached from an earlier source can hide what this
  // source loads.
  PackCollection c;
  c.add_source(src);
  Texture &pipe = c.get<Texture>("main.pipe");
  // The result is label, size, then each mesh's vertices, e.g. "show 7 4 6" for the example.
  std::string out = pipe.label + " " + std::to_string(pipe.size);
  out += " " + std::to_string(c.get<Mesh>("effect2d.mesh").vertices);
  out += " " + std::to_string(c.get<Mesh>("compose_rect.mesh").vertices);
  return out;
}

class PackTest : public ScratchTree {};

} // namespace

// The later directory wins: show's main.pipe replaces data's copy (label "data", size 1), while
// each mesh exists in only one directory.
TEST_F(PackTest, DirectoryWrittenPackAndHandMadePackLoadAlike) {
  std::string data = dir("data"), show = dir("data/show");
  write(data + "/main.pipe", "label \"data\";\nsize 1;\n");
  write(show + "/main.pipe", MAIN_PIPE);
  write(data + "/effect2d.mesh", "vertices 4;");
  write(show + "/compose_rect.mesh", "vertices 6;");

  DirectorySource dirs;
  dirs.add_directory(data);
  dirs.add_directory(show);
  EXPECT_EQ(load_example_items(dirs), "show 7 4 6");

#ifdef KVT_PACKWRITER
  std::string written = root + "/written.kdp";
  // Paths are wrapped in single quotes for the shell; the assertion prints the command if the
  // writer's exit status is not 0.
  std::string cmd = std::string(KVT_PACKWRITER) + " -o '" + written + "' '" + data + "' '" + show + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  PackSource from_writer;
  from_writer.add_pack_file(written);
  EXPECT_EQ(load_example_items(from_writer), "show 7 4 6");
  // Every file is listed, the subdirectory is not.
  std::vector<std::string> listed;
  // main.pipe appears once with the size of show's copy, and the expected list is in name order.
  // Each mesh file is 11 bytes ("vertices 4;").
  for (const PackSource::FileInfo &f : from_writer.list_files())
    listed.push_back(f.name + ":" + std::to_string(f.size));
  EXPECT_EQ(listed, std::vector<std::string>({"compose_rect.mesh:11", "effect2d.mesh:11",
                                              "main.pipe:" + std::to_string(MAIN_PIPE.size())}));

  // Collection files: the writer declares the items their statements define.
  std::string coll = dir("coll");
  write(coll + "/meshes.items", MESHES);
  write(coll + "/main.pipe", MAIN_PIPE);
  std::string grouped = root + "/grouped.kdp";
  // With "-c .items", the file meshes.items is a collection file; its two mesh names are still
  // found even though the file's own name matches neither.
  cmd = std::string(KVT_PACKWRITER) + " -c .items -o '" + grouped + "' '" + coll + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  PackSource from_collection;
  from_collection.add_pack_file(grouped);
  EXPECT_EQ(load_example_items(from_collection), "show 7 4 6");
#else
  ADD_FAILURE() << "built without the pack writer";
#endif

  std::string hand_made = example_pack();
  // Memory reads the string's bytes in place, so hand_made must outlive both mem and by_hand.
  Kvt::IO::Memory mem(hand_made.data(), hand_made.size());
  PackSource by_hand;
  by_hand.add_pack_io(mem, "example.kdp");
  EXPECT_EQ(load_example_items(by_hand), "show 7 4 6");
  std::string file_path = root + "/example.kdp";
  write(file_path, hand_made);
  PackSource by_file;
  by_file.add_pack_file(file_path);
  EXPECT_EQ(load_example_items(by_file), "show 7 4 6");
}

TEST_F(PackTest, BinaryIndexAndCollectionFile) {
#ifdef KVT_DATATOOL
  // The data tool writes the binary form; "__end" is kept with --raw.
  auto to_binary = [&](const std::string &text) {
    std::string in = root + "/in.txt", out = root + "/out.bin";
    write(in, text);
    std::string cmd = std::string(KVT_DATATOOL) + " -b -r '" + in + "' > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  std::string index = to_binary(EXAMPLE_INDEX);
  // Padding follows the collection file in its slice, so it ends with "__end".
  std::string meshes = to_binary(MESHES + "__end;\n");
  // resize below would otherwise truncate the encoded index or meshes and lose their contents.
  ASSERT_LE(index.size(), 512u);
  ASSERT_LE(meshes.size(), 200u);
  std::string pack = index;
  // The binary index is padded with zero bytes rather than spaces up to the 512-byte base offset.
  pack.resize(512, '\0');
  pack += pad(MAIN_PIPE, 300) + meshes;
  // 1012 = 512 + 300 + 200; this pads the mesh slice up to its declared 200 bytes.
  pack.resize(1012, '\0');
  Kvt::IO::Memory mem(pack.data(), pack.size());
  PackSource src;
  src.add_pack_io(mem, "binary.kdp");
  EXPECT_EQ(load_example_items(src), "show 7 4 6");
#else
  GTEST_SKIP() << "built without the data tool";
#endif
}

TEST_F(PackTest, MembersOfAPackInMemoryReadAlternately) {
  // Two members open at once share the stream below; each must keep reading
  // its own bytes while the other moves the shared position.
  std::string pack = example_pack();
  Kvt::IO::Memory mem(pack.data(), pack.size());
  PackSource src;
  src.add_pack_io(mem, "show.kdp");
  // open returns a new stream owned by the caller, held here by unique_ptr.
  std::unique_ptr<Kvt::IO::Seekable> a(src.open("main.pipe")), b(src.open("effect2d.mesh"));
  std::string got_a, got_b;
  // With 7-byte reads, a's 300 bytes take 43 reads (42 × 7 = 294, then 6) and b's 200 bytes take
  // 29 reads (28 × 7 = 196, then 4). The loop stops only when both return 0 in the same round.
  char buf[7];
  for (bool more = true; more;) {
    unsigned na = a->read(buf, sizeof(buf));
    got_a.append(buf, na);
    unsigned nb = b->read(buf, sizeof(buf));
    got_b.append(buf, nb);
    more = na || nb;
  }
  EXPECT_EQ(got_a, pad(MAIN_PIPE, 300));
  EXPECT_EQ(got_b, pad(MESHES, 200));
  // Items load correctly after the interleaved reads moved the stream around.
  EXPECT_EQ(load_example_items(src), "show 7 4 6");
}

TEST_F(PackTest, ErrorsNameThePackAndMember) {
  // size is given a string where an integer is expected. In the signature, the letters name the
  // kinds of argument found, as the cases in this file show: s string, i integer, f float, e bare
  // word.
  std::string pack = example_pack("label \"x\";\nsize \"seven\";\n");
  Kvt::IO::Memory mem(pack.data(), pack.size());
  PackSource src;
  src.add_pack_io(mem, "show.kdp");
  PackCollection c;
  c.add_source(src);
  EXPECT_EQ(error_of([&] { c.get<Texture>("main.pipe"); }),
            "Kvt::DataFile::data_error: show.kdp/main.pipe:2: Kvt::DataFile::invalid_signature (size s)");

  std::string meshes = example_pack(MAIN_PIPE, "mesh \"effect2d.mesh\";\nmesh \"compose_rect.mesh\" { vertices x; };");
  Kvt::IO::Memory mem2(meshes.data(), meshes.size());
  PackSource src2;
  src2.add_pack_io(mem2, "m.kdp");
  PackCollection c2;
  c2.add_source(src2);
  EXPECT_EQ(error_of([&] { c2.get<Mesh>("compose_rect.mesh"); }),
            "Kvt::DataFile::data_error: m.kdp/effect2d.mesh:2: Kvt::DataFile::invalid_signature (vertices e)");
  // The statement before the failing one added its item.
  EXPECT_EQ(c2.get_status("effect2d.mesh", *c2.get_type<Mesh>("")), 1);
}

// Each bad index makes add_pack_io throw a data_error that carries the pack name and line. The
// source must register nothing from that index.
TEST_F(PackTest, IndexErrors) {
  struct Case {
    const char *name;
    std::string index;
    std::string expected;
  };
  const Case cases[] = {
      {"unknown keyword", "file \"a\" { slice 0 1; };\nfolder \"b\";", "p.kdp:2: Kvt::DataFile::unknown_keyword (folder)"},
      {"string offset", "base_offset \"1\";", "p.kdp:1: Kvt::DataFile::invalid_signature (base_offset s)"},
      {"float slice", "file \"a\" {\n slice 0 1.5;\n};", "p.kdp:2: Kvt::DataFile::invalid_signature (slice if)"},
      {"symbol object", "file \"a\" { object a \"mesh\"; };", "p.kdp:1: Kvt::DataFile::invalid_signature (object es)"},
      {"syntax", "file \"a\" { slice 0 1 };", "p.kdp:1: Kvt::DataFile::syntax_error (at '}')"},
      {"binary keyword never defined", "__bin;\n ", "p.kdp:2: Kvt::key_error (int(32))"},
  };
  // A fresh PackSource per case, so an empty list_files shows that the failed add kept none of the
  // files parsed before the error.
  for (const Case &k : cases) {
    Kvt::IO::Memory mem(k.index.data(), k.index.size());
    PackSource src;
    EXPECT_EQ(error_of([&] { src.add_pack_io(mem, "p.kdp"); }), "Kvt::DataFile::data_error: " + k.expected) << k.name;
    EXPECT_TRUE(src.list_files().empty()) << k.name;
  }
  PackSource src;
  // A missing pack file raises the I/O error directly with its path, not wrapped in a data_error.
  EXPECT_EQ(error_of([&] { src.add_pack_file(root + "/none.kdp"); }), "Kvt::IO::file_not_found: " + root + "/none.kdp");
}

TEST_F(PackTest, FailedAddLeavesNothingBehind) {
  std::string path = root + "/late.kdp";
  PackSource src;
  // The failed add must not remember the path, or the second call would skip reading the index
  // once the file exists.
  EXPECT_THROW(src.add_pack_file(path), Kvt::IO::file_not_found);
  write(path, "file \"a.pipe\";");
  src.add_pack_file(path);
  EXPECT_EQ(src.list_files().size(), 1u) << "the index is read on the second attempt";

  // "file 5;" fails after x.pipe was parsed, and x.pipe must not survive. The name s.kdp then
  // works again with a valid stream, and names come back sorted.
  std::string broken = "file \"x.pipe\"; file 5;";
  Kvt::IO::Memory bad(broken.data(), broken.size());
  EXPECT_THROW(src.add_pack_io(bad, "s.kdp"), data_error);
  std::string fixed = "file \"y.pipe\";";
  Kvt::IO::Memory good(fixed.data(), fixed.size());
  src.add_pack_io(good, "s.kdp");
  std::vector<std::string> names;
  for (const auto &f : src.list_files())
    names.push_back(f.name);
  EXPECT_EQ(names, std::vector<std::string>({"a.pipe", "y.pipe"}));
}

TEST_F(PackTest, RangesOutsideThePackFail) {
  struct Case {
    const char *name;
    std::string index;
    std::string expected;
  };
  const Case cases[] = {
      {"past the end", "file \"a.pipe\" { slice 80 5; };\n__end;",
       "std::out_of_range: p.kdp/a.pipe: the range reaches past the end of the pack"},
      {"length overflows", "file \"a.pipe\" { slice 1 9223372036854775807; };\n__end;",
       "std::out_of_range: p.kdp/a.pipe: the range reaches past the end of the pack"},
      {"offset sum overflows", "base_offset 9223372036854775807;\nfile \"a.pipe\" { slice 1 0; };\n__end;",
       "std::out_of_range: p.kdp/a.pipe: the offset is out of range"},
      {"negative start", "file \"a.pipe\" { slice -1 2; };\n__end;", "std::invalid_argument: Slice"},
      {"negative length", "file \"a.pipe\" { slice 0 -2; };\n__end;", "std::invalid_argument: Slice"},
      {"exactly to the end", "file \"a.pipe\" { slice 80 4; };\n__end;", "(nothing thrown)"},
  };
  for (const Case &k : cases) {
    // The pack is 80 index bytes plus "size", 84 bytes in total, with no base_offset. "slice 80 4"
    // ends exactly at 84, while "slice 80 5" reaches 85. The overflow cases add 1 to 2^63 − 1.
    std::string pack = pad(k.index, 80) + "size";
    Kvt::IO::Memory mem(pack.data(), pack.size());
    PackSource src;
    // Adding succeeds in every case; slices are checked when a member is opened, not while the
    // index is read.
    src.add_pack_io(mem, "p.kdp");
    PackCollection c;
    c.add_source(src);
    EXPECT_EQ(error_of([&] { std::unique_ptr<Kvt::IO::Seekable> io(src.open("a.pipe")); }), k.expected) << k.name;
    // Only failing cases also go through the collection, where get must pass on the same exception
    // class and message that open throws.
    if (k.expected != "(nothing thrown)") {
      EXPECT_EQ(error_of([&] { c.get<Texture>("a.pipe"); }), k.expected) << k.name;
    }
  }
}

TEST_F(PackTest, OffsetsAndEmptyFiles) {
  // base_offset given last still moves the files declared before it.
  std::string pack = pad("file \"a.pipe\" { slice 3 8; };\nfile \"e.pipe\";\nbase_offset 100;\n__end;", 103) +
                     "size 42;";
  Kvt::IO::Memory mem(pack.data(), pack.size());
  PackSource src;
  src.add_pack_io(mem, "p.kdp");
  PackCollection c;
  c.add_source(src);
  EXPECT_EQ(c.get<Texture>("a.pipe").size, 42);
  EXPECT_TRUE(c.get<Texture>("e.pipe").finished) << "an empty range loads a default item";
  std::unique_ptr<Kvt::IO::Seekable> io(src.open("e.pipe"));
  // get returns -1 at once on an empty member.
  EXPECT_EQ(io->get(), -1);

  // An index read from the middle of a stream: offsets count from its start.
  std::string prefix = "size 9;";
  // The index starts at byte 7 of the stream, but "slice 0 7" still selects "size 9;" at byte 0,
  // since offsets count from the stream's start.
  std::string whole = prefix + "file \"b.pipe\" { slice 0 7; };\n__end;";
  Kvt::IO::Memory mid(whole.data(), whole.size());
  mid.seek(static_cast<Kvt::IO::SeekOffset>(prefix.size()), Kvt::IO::FROM_START);
  src.add_pack_io(mid, "mid.kdp");
  // The collection sees a pack added to its source after add_source.
  EXPECT_EQ(c.get<Texture>("b.pipe").size, 9);
}

TEST_F(PackTest, ObjectsKeywordsAndNames) {
  // Three objects: x.pipe with an empty keyword, m1 defined in the body, and decl, which is
  // declared but never defined. There is also a file with no objects and a file with an empty
  // name.
  std::string index = "file \"all.items\" { object \"x.pipe\" \"\"; object \"m1\" \"mesh\"; object \"decl\" \"mesh\"; };\n"
                      "file \"plain.pipe\";\n"
                      "file \"\";\n__end;";
  std::string body = "pipe \"x.pipe\" { size 1; };\nmesh \"m1\";\n";
  std::string pack = pad(index, 200) + body;
  std::string with_slice = index;
  // Turns the first "{ " into "{ slice 200 <body length>; ", so all.items covers the body placed
  // right after the 200-byte index. The pack built just above without the slice is replaced.
  with_slice.replace(with_slice.find("{ "), 2, "{ slice 200 " + std::to_string(body.size()) + "; ");
  pack = pad(with_slice, 200) + body;
  Kvt::IO::Memory mem(pack.data(), pack.size());
  PackSource src;
  src.add_pack_io(mem, "p.kdp");
  PackCollection c;
  const CollectionItemTypeBase &pipe = *c.get_type<Texture2D>("");
  const CollectionItemTypeBase &mesh = *c.get_type<Mesh>("");
  EXPECT_TRUE(src.is_loadable(pipe, "x.pipe"));
  EXPECT_TRUE(src.is_loadable(mesh, "x.pipe")) << "an empty keyword serves every type";
  EXPECT_FALSE(src.is_loadable(pipe, "m1"));
  EXPECT_TRUE(src.is_loadable(mesh, "m1"));
  EXPECT_FALSE(src.is_loadable(pipe, "all.items")) << "a collection file is not an object of its own";
  // Lists are in name order. The empty file name is in neither list, and x.pipe is listed for pipe
  // only, though is_loadable accepts it for mesh too.
  EXPECT_EQ(src.get_names(pipe), std::list<std::string>({"plain.pipe", "x.pipe"}));
  EXPECT_EQ(src.get_names(mesh), std::list<std::string>({"decl", "m1"}));
  // open knows file names only; load knows object names only.
  EXPECT_EQ(src.open("m1"), nullptr);
  std::unique_ptr<Kvt::IO::Seekable> raw(src.open("all.items"));
  ASSERT_TRUE(raw);
  // The collection file opens as raw bytes exactly equal to the body.
  EXPECT_EQ(read_all(*raw), body);

  c.add_source(src);
  EXPECT_EQ(c.get<Texture>("x.pipe").size, 1);
  EXPECT_NO_THROW(c.get<Mesh>("m1"));
  // Declared but not defined: the file is loaded again, and its items are
  // already there.
  EXPECT_EQ(error_of([&] { c.get<Mesh>("decl"); }), "Kvt::DataFile::data_error: p.kdp/all.items:1: Kvt::key_error (\"x.pipe\")");
  // In a new collection the file loads cleanly but never defines decl, so the plain key_error
  // names the pack looked in.
  PackCollection fresh;
  fresh.add_source(src);
  // The pack it was looked for in is named.
  EXPECT_EQ(error_of([&] { fresh.get<Mesh>("decl"); }), "Kvt::key_error: p.kdp: \"decl\"");
  EXPECT_EQ(fresh.get_status("m1", mesh), 1) << "the file's items were added on the way";
}

TEST_F(PackTest, FiltersAndRegistrationOrder) {
  std::string a = "file \"effect2d.mesh\" { object \"shared\" \"\"; };\nfile \"other.mesh\";\nfile \"main.pipe\";\n"
                  "file \"\";\n__end;";
  std::string b = "file \"b.pipe\" { object \"shared\" \"\"; };\n__end;";
  std::string path_a = root + "/a.kdp";
  write(path_a, a);
  Kvt::IO::Memory mem_b(b.data(), b.size());

  PackSource src;
  auto files = [&] {
    std::string out;
    for (const auto &f : src.list_files())
      out += "[" + f.name + "]";
    return out;
  };
  // The second argument selects file names matching a pattern anywhere in the name: "mesh" keeps
  // both .mesh files and drops main.pipe and "".
  src.add_pack_file(path_a, "mesh");
  EXPECT_EQ(files(), "[effect2d.mesh][other.mesh]");
  PackCollection c;
  const CollectionItemTypeBase &pipe = *c.get_type<Texture2D>("");
  EXPECT_FALSE(src.is_loadable(pipe, "main.pipe")) << "not selected";
  EXPECT_EQ(src.open("main.pipe"), nullptr);
  EXPECT_TRUE(src.get_names(pipe).empty());

  // Opening b.pipe from the second pack leaves the filtered first pack's three selected files...
  // rather, the list now holds three files: the two meshes plus b.pipe.
  src.add_pack_io(mem_b, "b.kdp");
  std::unique_ptr<Kvt::IO::Seekable> io(src.open("b.pipe"));
  EXPECT_EQ(src.list_files().size(), 3u);
  // Adding the first pack again by name does not read its index again (the
  // file is gone); it registers the new selection.
  std::remove(path_a.c_str());
  // Selections add up: effect2d.mesh was already chosen and other.mesh stays. Even "^$" adds no
  // file with the empty name.
  src.add_pack_file(path_a, "^eff|^$");
  EXPECT_EQ(files(), "[b.pipe][effect2d.mesh][other.mesh]") << "the empty name is never selected by a filter";
  // With no filter the call adds every file, main.pipe and "" included, all without rereading the
  // deleted file.
  src.add_pack_file(path_a);
  EXPECT_EQ(files(), "[][b.pipe][effect2d.mesh][main.pipe][other.mesh]");
  // An unbalanced pattern raises Kvt::bad_regex.
  EXPECT_THROW(src.add_pack_file(path_a, "("), Kvt::bad_regex);

  // One stream added under two names is one pack, named by the first call.
  std::string s = pad("file \"z.pipe\" { slice 40 7; };\n__end;", 40) + "size x;";
  Kvt::IO::Memory mem_s(s.data(), s.size());
  PackSource twice;
  twice.add_pack_io(mem_s, "first.kdp", "nothing");
  twice.add_pack_io(mem_s, "second.kdp");
  PackCollection c2;
  c2.add_source(twice);
  EXPECT_EQ(error_of([&] { c2.get<Texture>("z.pipe"); }),
            "Kvt::DataFile::data_error: first.kdp/z.pipe:1: Kvt::DataFile::invalid_signature (size e)");
}

TEST_F(PackTest, LaterPackWinsUntilTheFirstIsAddedAgain) {
  // Both packs hold x.pipe in an 8-byte slice at byte 100; only the size differs, 1 in a and 2 in
  // b.
  std::string a = pad("file \"x.pipe\" { slice 100 8; };\n__end;", 100) + "size 1; ";
  std::string b = pad("file \"x.pipe\" { slice 100 8; };\n__end;", 100) + "size 2; ";
  std::string path_a = root + "/a.kdp";
  write(path_a, a);
  Kvt::IO::Memory mem_b(b.data(), b.size());
  PackSource src;
  src.add_pack_file(path_a);
  src.add_pack_io(mem_b, "b.kdp");
  {
    // A separate collection in its own scope, so the item loaded here is not reused below.
    PackCollection c;
    c.add_source(src);
    EXPECT_EQ(c.get<Texture>("x.pipe").size, 2);
  }
  // Adding a again makes it the latest pack, so its x.pipe wins over b's.
  src.add_pack_file(path_a);
  PackCollection c;
  c.add_source(src);
  EXPECT_EQ(c.get<Texture>("x.pipe").size, 1);
}

namespace {

// Counts open descriptors among 0..1023: fcntl F_GETFD fails with -1 on a closed one.
int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1)
      ++n;
  return n;
}

} // namespace

TEST_F(PackTest, PackFilesAreClosedAfterUse) {
  std::string path = root + "/example.kdp";
  write(path, example_pack());
  int before = open_descriptors();
  PackSource src;
  src.add_pack_file(path);
  EXPECT_EQ(open_descriptors(), before) << "closed once the index is read";
  EXPECT_EQ(load_example_items(src), "show 7 4 6");
  EXPECT_EQ(open_descriptors(), before) << "closed after each load";
  // The caller owns the returned stream and must delete it. It keeps the pack file open until
  // then.
  Kvt::IO::Seekable *raw = src.open("main.pipe");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(open_descriptors(), before + 1);
  EXPECT_EQ(read_all(*raw), pad(MAIN_PIPE, 300));
  delete raw;
  EXPECT_EQ(open_descriptors(), before) << "deleting the stream closes the pack";
}

#ifdef KVT_PACKWRITER
TEST_F(PackTest, WriterQuotesAnyName) {
  std::string d = dir("odd");
  const std::vector<std::string> names = {"we\"ird\\name.png", "tab\there.png", "line\nfeed.png", "\xc3\xa4.png",
                                          "sp ace.png", "empty.png"};
  // Each file but the last holds "size i;", where i is its position; empty.png is written empty.
  for (std::size_t i = 0; i < names.size(); ++i)
    write(d + "/" + names[i], i + 1 == names.size() ? "" : "size " + std::to_string(i) + ";");
  std::string out = root + "/odd.kdp";
  std::string cmd = std::string(KVT_PACKWRITER) + " --output '" + out + "' '" + d + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  PackSource src;
  src.add_pack_file(out);
  PackCollection c;
  c.add_source(src);
  for (std::size_t i = 0; i + 1 < names.size(); ++i)
    EXPECT_EQ(c.get<Texture>(names[i]).size, static_cast<long long>(i)) << names[i];
  EXPECT_TRUE(c.get<Texture>("empty.png").finished);
  // All six names, quotes, tab, newline, non-ASCII bytes and space included, survive as members.
  EXPECT_EQ(src.list_files().size(), names.size());
}
#endif

// Where an item's bytes come from, as reports name it: the pack and member
// that holds the object (also for the members of a collection file), the
// directory's file, or the name itself when no source has a better one; and
// that name put in front of an error's message, its class kept.
TEST_F(PackTest, SourceNamesOfItemsAndTheirErrors) {
  std::string pack = example_pack();
  Kvt::IO::Memory mem(pack.data(), pack.size());
  PackSource src;
  src.add_pack_io(mem, "show.kdp");
  std::string data = dir("data");
  write(data + "/skybox.mesh", "vertices 3;\n");
  Kvt::DataFile::DirectorySource files;
  files.add_directory(Kvt::FS::Path(data));
  PackCollection c;
  c.add_source(src);
  c.add_source(files);
  EXPECT_EQ(c.get_source_name("main.pipe"), "show.kdp/main.pipe");
  // An object inside a collection file is reported by its member, effect2d.mesh.
  EXPECT_EQ(c.get_source_name("compose_rect.mesh"), "show.kdp/effect2d.mesh");
  EXPECT_EQ(c.get_source_name("skybox.mesh"), data + "/skybox.mesh");
  // No source holds this name, so the name itself is returned.
  EXPECT_EQ(c.get_source_name("nowhere.mesh"), "nowhere.mesh");
  EXPECT_EQ(src.find_object("compose_rect.mesh")->file->name, "effect2d.mesh");
  EXPECT_EQ(src.find_object("nowhere.mesh"), nullptr);
  // find_file knows member names only and find_object knows object names only; effect2d.mesh's
  // length is its 200-byte slice.
  EXPECT_EQ(src.find_file("compose_rect.mesh"), nullptr);
  EXPECT_EQ(src.find_file("effect2d.mesh")->length, 200);

  struct Case {
    const char *name;
    std::function<void()> raise;
    const char *expected;
  } cases[] = {
      {"key error", [] { throw Kvt::key_error(std::string("background")); },
       "Kvt::key_error: show.kdp/main.pipe: \"background\""},
      {"logic error", [] { throw std::logic_error("no technique"); }, "std::logic_error: show.kdp/main.pipe: no technique"},
      {"invalid argument", [] { throw std::invalid_argument("Animation::Iterator::Iterator"); },
       "std::invalid_argument: show.kdp/main.pipe: Animation::Iterator::Iterator"},
      // A data error names its own source, which may be another item's.
      {"data error", [] { throw Kvt::DataFile::data_error("show.kdp/x.font", 0, "the file is empty"); },
       "Kvt::DataFile::data_error: show.kdp/x.font: the file is empty"},
      // Named once, however many times it passes a namer.
      {"already named", [] { throw std::runtime_error("show.kdp/main.pipe: 0:9(2): error"); },
       "std::runtime_error: show.kdp/main.pipe: 0:9(2): error"},
      {"no message to change", [] { throw std::bad_alloc(); }, "std::bad_alloc: std::bad_alloc"},
  };
  for (const Case &k : cases) {
    // Each exception is named while passing through a catch and rethrown with throw;, so its class
    // is kept. error_of then shows "class: message".
    std::string got = error_of([&] {
      try {
        k.raise();
      } catch (std::exception &e) {
        Kvt::DataFile::name_source_in_error(e, c.get_source_name("main.pipe"));
        throw;
      }
    });
    EXPECT_EQ(got, k.expected) << k.name;
  }
}

// A name that no source holds is reported with the packs it was looked for
// in, whether the index never had it or lost it to a damaged byte; a lookup
// among the items present alone asks no pack, and names none.
TEST_F(PackTest, NamesMissingFromThePacksNameThem) {
  std::string pack = example_pack();
  std::string renamed = pack;
  // Replacing two bytes turns "main.pipe" into "Main.pipe" in the index, so the lookup of
  // main.pipe finds nothing.
  renamed.replace(renamed.find("\"main.pipe\""), 2, "\"M");
  std::string other = example_pack();
  std::string data = dir("data");
  write(data + "/skybox.mesh", "vertices 3;\n");
  Kvt::DataFile::DirectorySource files;
  files.add_directory(Kvt::FS::Path(data));

  struct Case {
    const char *name;
    std::vector<std::pair<std::string *, const char *>> packs;
    bool with_files;
    std::function<void(PackCollection &)> ask;
    const char *expected;
  } cases[] = {
      {"never in the index", {{&pack, "show.kdp"}}, false, [](PackCollection &c) { c.get<Mesh>("absent.mesh"); },
       "Kvt::key_error: show.kdp: \"absent.mesh\""},
      {"renamed by one byte", {{&renamed, "show.kdp"}}, false, [](PackCollection &c) { c.get<Texture>("main.pipe"); },
       "Kvt::key_error: show.kdp: \"main.pipe\""},
      {"two packs", {{&pack, "a.kdp"}, {&other, "b.kdp"}}, false,
       [](PackCollection &c) { c.get<Mesh>("absent.mesh"); }, "Kvt::key_error: a.kdp, b.kdp: \"absent.mesh\""},
      {"beside a directory", {{&pack, "show.kdp"}}, true, [](PackCollection &c) { c.get<Mesh>("absent.mesh"); },
       "Kvt::key_error: show.kdp: \"absent.mesh\""},
      {"a raw file the caller missed", {{&pack, "show.kdp"}}, false,
       [](PackCollection &c) { throw c.missing_error("music.mp3"); }, "Kvt::key_error: show.kdp: \"music.mp3\""},
      {"only the items present asked", {{&pack, "show.kdp"}}, false,
       [](PackCollection &c) { c.get_var("absent.mesh", nullptr); }, "Kvt::key_error: \"absent.mesh\""},
      {"no pack at all", {}, true, [](PackCollection &c) { c.get<Mesh>("absent.mesh"); },
       "Kvt::key_error: \"absent.mesh\""},
  };
  for (const Case &k : cases) {
    // std::list keeps each Memory at a fixed address as more are added, so the streams given to
    // add_pack_io stay valid; a vector could move them.
    std::list<Kvt::IO::Memory> streams;
    PackSource src;
    for (const auto &p : k.packs) {
      streams.emplace_back(p.first->data(), p.first->size());
      src.add_pack_io(streams.back(), p.second);
    }
    PackCollection c;
    // With no packs, the source is left out entirely, so no pack name appears in the message.
    if (!k.packs.empty())
      c.add_source(src);
    if (k.with_files)
      c.add_source(files);
    EXPECT_EQ(error_of([&] { k.ask(c); }), k.expected) << k.name;
  }
  // The file left in the directory still loads beside the pack.
  PackSource src;
  Kvt::IO::Memory mem(pack.data(), pack.size());
  src.add_pack_io(mem, "show.kdp");
  PackCollection c;
  c.add_source(src);
  c.add_source(files);
  EXPECT_EQ(c.get<Mesh>("skybox.mesh").vertices, 3);
}
