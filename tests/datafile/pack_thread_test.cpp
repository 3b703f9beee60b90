// Two threads opening, reading and closing different members of one pack at
// once, as a loading thread and the main thread do: each must get exactly
// its member's bytes, whether the pack is read from its file or from one
// stream shared by every member.

#include "datafile/packsource.h"
#include "io/bufferedfile.h"
#include "io/memory.h"
#include "io/seekable.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Kvt::DataFile::PackSource;

namespace {

// Members of different sizes and contents, none a prefix of another.
std::vector<std::string> member_bytes() {
  std::vector<std::string> members;
  for (int m = 0; m < 6; ++m) {
    std::string s;
    for (int i = 0; i < 3000 + m * 1111; ++i)
      s += char('A' + (i * 7 + m * 13) % 26 + (i % 5 == 0 ? 32 : 0));
    members.push_back(s);
  }
  return members;
}

// A pack: its index padded to 512 bytes, then the members back to back.
std::string make_pack(const std::vector<std::string> &members) {
  std::string index = "base_offset 512;\n";
  std::string contents;
  for (std::size_t m = 0; m < members.size(); ++m) {
    index += "file \"m" + std::to_string(m) + ".bin\" { slice " + std::to_string(contents.size()) + " " +
             std::to_string(members[m].size()) + "; };\n";
    contents += members[m];
  }
  index += "__end;\n";
  index.resize(512, ' ');
  return index + contents;
}

std::string read_member(const PackSource &src, const std::string &name, unsigned chunk) {
  std::unique_ptr<Kvt::IO::Seekable> io(src.open(name));
  if (!io)
    return "<not found>";
  std::string out;
  std::vector<char> buffer(chunk);
  while (unsigned n = io->read(buffer.data(), chunk))
    out.append(buffer.data(), n);
  return out;
}

// Each thread reads its own members over and over, in odd chunk sizes so
// that the reads of the two interleave within members.
void read_concurrently(const PackSource &src, const std::vector<std::string> &members) {
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  auto reader = [&](int first, unsigned chunk) {
    while (!go)
      std::this_thread::yield();
    for (int round = 0; round < 40; ++round) {
      for (int m = first; m < int(members.size()); m += 2) {
        if (read_member(src, "m" + std::to_string(m) + ".bin", chunk + unsigned(round)) != members[m])
          ++wrong;
      }
    }
  };
  std::thread a(reader, 0, 61);
  std::thread b(reader, 1, 97);
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(wrong, 0);
}

} // namespace

TEST(PackThreads, MembersOfAPackFileReadFromTwoThreads) {
  std::vector<std::string> members = member_bytes();
  KvtTest::TempDir dir("kvt-packthread");
  KvtTest::write_file(dir.file("p.kdp"), make_pack(members));
  PackSource src;
  src.add_pack_file(dir.file("p.kdp"));
  read_concurrently(src, members);
}

TEST(PackThreads, MembersOfASharedFileStreamReadFromTwoThreads) {
  std::vector<std::string> members = member_bytes();
  KvtTest::TempDir dir("kvt-packthread");
  KvtTest::write_file(dir.file("p.kdp"), make_pack(members));
  Kvt::IO::BufferedFile file(dir.file("p.kdp"), Kvt::IO::READ);
  PackSource src;
  src.add_pack_io(file, "p.kdp");
  read_concurrently(src, members);
}

TEST(PackThreads, MembersOfASharedMemoryStreamReadFromTwoThreads) {
  std::vector<std::string> members = member_bytes();
  std::string pack = make_pack(members);
  Kvt::IO::Memory mem(pack.data(), unsigned(pack.size()));
  PackSource src;
  src.add_pack_io(mem, "p.kdp");
  read_concurrently(src, members);
}
