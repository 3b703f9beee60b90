// The show's data tree and pack as the build made them: the pack holds every
// file of both directories with the override winning, serves the same bytes,
// and running the generators again gives the same bytes.

#include "datafile/packsource.h"
#include "io/seekable.h"
#include "tests/tools/helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

using namespace ToolTest;

namespace {

const std::string SHOW = KVT_SHOW_DATA_DIR;
const std::string OVERRIDE = SHOW + "/tavunki2018.2";
const std::string PACK = KVT_SHOW_PACK;

std::string read_all(Kvt::IO::Seekable &io) {
  std::string out;
  char buf[65536];
  while (unsigned n = io.read(buf, sizeof(buf)))
    out.append(buf, n);
  return out;
}

// Name to path, as a directory source filled from both directories would
// resolve it.
std::map<std::string, std::string> expected_files() {
  std::map<std::string, std::string> m;
  for (const std::string &n : list_files(SHOW))
    m[n] = SHOW + "/" + n;
  for (const std::string &n : list_files(OVERRIDE))
    m[n] = OVERRIDE + "/" + n;
  return m;
}

TEST(ShowData, TreeHoldsTheShowsGeneratedItems) {
  std::vector<std::string> names = {"ikarius-48.font", "mail_ray_stuff-distfield.font", "zeroes-distfield.font",
                                    "hot_palette.tex1d", "cold_palette.tex1d", "scroller.tex2d", "invi23.mp3"};
  for (int i = 1; i <= 88; ++i)
    names.push_back("page_" + std::to_string(i) + ".jpg");
  std::map<std::string, std::string> files = expected_files();
  for (const std::string &n : names)
    EXPECT_TRUE(files.count(n)) << n;
  for (const auto &f : files)
    EXPECT_EQ(std::string::npos, f.first.find(".part")) << "leftover " << f.first;
}

TEST(ShowData, PackListsEveryFileAndServesTheSameBytes) {
  Kvt::DataFile::PackSource pack;
  pack.add_pack_file(PACK);
  std::map<std::string, std::string> files = expected_files();
  std::map<std::string, long long> listed;
  for (const auto &f : pack.list_files())
    listed[f.name] = f.size;
  ASSERT_EQ(files.size(), listed.size());
  for (const auto &f : files) {
    SCOPED_TRACE(f.first);
    ASSERT_TRUE(listed.count(f.first));
    std::string want = read_file(f.second);
    EXPECT_EQ(static_cast<long long>(want.size()), listed[f.first]);
    std::unique_ptr<Kvt::IO::Seekable> io(pack.open(f.first));
    ASSERT_TRUE(io);
    EXPECT_TRUE(read_all(*io) == want) << "bytes differ from " << f.second;
  }
}

// The pack writer, given the same two directories, writes the same pack; a
// name in both directories comes from the override.
TEST(ShowData, OverrideWinsInThePack) {
  ScratchDir base, over;
  {
    std::ofstream(base.path + "/shared.txt") << "base";
    std::ofstream(base.path + "/only_base.txt") << "b";
    std::ofstream(over.path + "/shared.txt") << "override";
  }
  ScratchDir out;
  RunResult r = run({KVT_PACKWRITER, "-o", out.path + "/p.kdp", base.path, over.path});
  ASSERT_EQ(0, r.status) << r.output;
  Kvt::DataFile::PackSource pack;
  pack.add_pack_file(out.path + "/p.kdp");
  std::unique_ptr<Kvt::IO::Seekable> io(pack.open("shared.txt"));
  ASSERT_TRUE(io);
  EXPECT_EQ("override", read_all(*io));

  RunResult again = run({KVT_PACKWRITER, "-o", out.path + "/again.kdp", SHOW, OVERRIDE});
  ASSERT_EQ(0, again.status) << again.output;
  EXPECT_TRUE(read_file(out.path + "/again.kdp") == read_file(PACK)) << "the pack is not reproducible";
  std::remove((out.path + "/again.kdp").c_str());
}

// Every generator command of the build, run again into a scratch directory,
// writes exactly the bytes the build has.
TEST(ShowData, GeneratorsAreReproducible) {
  ScratchDir scratch;
  std::istringstream commands(read_file(KVT_SHOW_COMMANDS));
  std::string line;
  int count = 0;
  while (std::getline(commands, line)) {
    if (line.empty())
      continue;
    std::vector<std::string> args;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      std::string a = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      // Outputs go to the scratch directory instead.
      if (a.compare(0, SHOW.size(), SHOW) == 0)
        a = scratch.path + a.substr(SHOW.size());
      args.push_back(a);
      if (tab == std::string::npos)
        break;
      start = tab + 1;
    }
    RunResult r = run(args);
    ASSERT_EQ(0, r.status) << line << "\n" << r.output;
    ++count;
  }
  EXPECT_EQ(5, count);
  std::vector<std::string> made = list_files(scratch.path);
  EXPECT_EQ(99u, made.size());
  for (const std::string &n : made)
    EXPECT_TRUE(read_file(scratch.path + "/" + n) == read_file(SHOW + "/" + n)) << n << " differs";
}

} // namespace
