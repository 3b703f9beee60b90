/*
 * Tests for File, the stream over an operating-system file. They cover how open modes and creation
 * flags decide between keeping, emptying, creating or refusing a file, the exceptions and messages
 * of failed opens, and reading with end-of-file. They also cover seeking, appending, the signals
 * around seeks and destruction, descriptor inheritance and closing. Each test gets a fresh
 * temporary directory from the fixture, holding "existing.txt" with the twelve bytes "old
 * contents" and a path "missing.txt" that nothing creates.
 */
#include "io/file.h"

#include "core/except.h"
#include "io/except.h"
#include "teststreams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace Kvt::IO;
using KvtTest::file_exists;
using KvtTest::read_file;
using KvtTest::TempDir;
using KvtTest::write_file;

namespace {

class FileTest : public ::testing::Test {
protected:
  // dir must stay declared before existing and missing, because their initializers call dir.file
  // and members are initialized in declaration order.
  TempDir dir;
  std::string existing = dir.file("existing.txt");
  std::string missing = dir.file("missing.txt");
  void SetUp() override { write_file(existing, "old contents"); }
};

// What each creation flag combination does to an existing and to a missing
// file when opened for writing.
TEST_F(FileTest, Dispositions) {
  enum Outcome { KEPT, EMPTIED, CREATED, NOT_FOUND, ALREADY_EXISTS };
  struct Case {
    const char *name;
    unsigned create;
    Outcome on_existing, on_missing;
  } cases[] = {
      {"CREATE", CREATE, KEPT, CREATED},
      {"TRUNCATE", TRUNCATE, EMPTIED, NOT_FOUND},
      {"CREATE|TRUNCATE", CREATE | TRUNCATE, EMPTIED, CREATED},
      {"CREATE|EXCLUSIVE", CREATE | EXCLUSIVE, ALREADY_EXISTS, CREATED},
      {"none", 0, KEPT, NOT_FOUND},
  };
  for (const Case &c : cases) {
    for (bool exists : {true, false}) {
      // The name joins the numeric creation flags with "e" or "m", so each case and existence pair
      // opens its own path and never sees a file left behind by another run.
      std::string name = dir.file(std::string("f") + std::to_string(c.create) + (exists ? "e" : "m"));
      if (exists)
        write_file(name, "old contents");
      Outcome want = exists ? c.on_existing : c.on_missing;
      std::string what = std::string(c.name) + (exists ? " on existing" : " on missing");
      // Only outcomes that open a file may leave the try body without throwing. Each catch
      // requires the matching outcome and a message that is exactly the path. f is destroyed at
      // the end of the try block, so the switch below reads the file after it is closed.
      try {
        File f(name, WRITE, CreateMode(c.create));
        EXPECT_NE(want, NOT_FOUND) << what;
        EXPECT_NE(want, ALREADY_EXISTS) << what;
      } catch (const file_not_found &e) {
        EXPECT_EQ(want, NOT_FOUND) << what;
        EXPECT_EQ(e.what(), name) << what;
      } catch (const file_already_exists &e) {
        EXPECT_EQ(want, ALREADY_EXISTS) << what;
        EXPECT_EQ(e.what(), name) << what;
      }
      // The disk is checked whatever happened at open: a refused open must leave old contents or
      // no file at all.
      switch (want) {
      case KEPT:
      case ALREADY_EXISTS:
        EXPECT_EQ(read_file(name), "old contents") << what;
        break;
      case EMPTIED:
      case CREATED:
        EXPECT_TRUE(file_exists(name)) << what;
        EXPECT_EQ(read_file(name), "") << what;
        break;
      case NOT_FOUND:
        EXPECT_FALSE(file_exists(name)) << what;
        break;
      }
    }
  }
}

TEST_F(FileTest, OpenFailures) {
  try {
    File f(missing, READ);
    ADD_FAILURE();
  } catch (const file_not_found &e) {
    EXPECT_EQ(e.what(), missing);
  }
  EXPECT_FALSE(file_exists(missing));

  // A missing directory on the way comes as a plain Kvt::system_error with the system's text,
  // unlike a missing final file, which is file_not_found. A regular file used as a directory
  // reports Not a directory.
  struct Case {
    const char *name;
    std::string path;
    Mode mode;
    std::string message;
  } cases[] = {
      {"directory on the way is missing", dir.file("nodir/x"), READ,
       "CreateFile(" + dir.file("nodir/x") + "): No such file or directory"},
      {"directory read as a file", dir.path, READ, "CreateFile(" + dir.path + "): Is a directory"},
      {"directory written as a file", dir.path, WRITE, "CreateFile(" + dir.path + "): Is a directory"},
      {"a file on the way", existing + "/x", READ, "CreateFile(" + existing + "/x): Not a directory"},
  };
  for (const Case &c : cases) {
    try {
      File f(c.path, c.mode);
      ADD_FAILURE() << c.name;
    } catch (const Kvt::system_error &e) {
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
}

TEST_F(FileTest, ArgumentChecks) {
  struct Case {
    unsigned mode, create;
    const char *message;
  } cases[] = {
      {0, CREATE | TRUNCATE, "File::File mode"}, {APPEND, CREATE, "File::File mode"},
      {WRITE, 8, "File::File create"},           {WRITE, EXCLUSIVE, "File::File create"},
      {WRITE, EXCLUSIVE | CREATE | TRUNCATE, "File::File create"}, {READ, EXCLUSIVE | TRUNCATE, "File::File create"},
  };
  for (const Case &c : cases) {
    try {
      File f(missing, Mode(c.mode), CreateMode(c.create));
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.message) << c.mode << "/" << c.create;
    }
    EXPECT_FALSE(file_exists(missing));
  }
}

// Trace over the 12 bytes: a zero-size read returns 0 and leaves eof unset; reading 3 gives "old"
// at position 3; reading 64 returns the remaining 9 and still not eof; only the next read, which
// finds nothing, sets eof and signals. get then returns -1 without a second signal. seek(-8,
// FROM_END) lands at 12 - 8 = 4 and clears eof.
TEST_F(FileTest, ReadsAndEndOfFile) {
  File f(existing, READ);
  EXPECT_EQ(f.get_mode(), READ);
  int eofs = 0;
  f.signal_end_of_file.connect([&] { ++eofs; });
  char buf[64];
  EXPECT_EQ(f.read(buf, 0), 0u);
  EXPECT_FALSE(f.eof());
  EXPECT_EQ(f.read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "old");
  EXPECT_EQ(f.tell(), 3);
  EXPECT_EQ(f.read(buf, 64), 9u);
  EXPECT_FALSE(f.eof());
  EXPECT_EQ(f.read(buf, 64), 0u);
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(f.get(), -1);
  EXPECT_EQ(eofs, 1);
  EXPECT_EQ(f.seek(-8, FROM_END), 4);
  EXPECT_FALSE(f.eof());
  std::string line;
  EXPECT_TRUE(f.getline(line));
  EXPECT_EQ(line, "contents");
  // A READ file refuses write with invalid_access "write"; get_handle(WRITE) is refused too, while
  // get_handle(READ_WRITE) is accepted.
  try {
    f.write("x", 1);
    ADD_FAILURE();
  } catch (const invalid_access &e) {
    EXPECT_STREQ(e.what(), "write");
  }
  EXPECT_THROW(f.get_handle(WRITE), invalid_access);
  EXPECT_NO_THROW(f.get_handle(READ_WRITE));
}

// A negative target reaches the system and fails with its text, whereas the unknown type 3 is
// rejected earlier as invalid_argument "sys_seek_type". Neither failure moves the position from 0.
TEST_F(FileTest, SeekErrors) {
  File f(existing, READ);
  try {
    f.seek(-1, FROM_START);
    ADD_FAILURE();
  } catch (const Kvt::system_error &e) {
    EXPECT_STREQ(e.what(), "SetFilePointer: Invalid argument");
  }
  try {
    f.seek(0, SeekType(3));
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "sys_seek_type");
  }
  EXPECT_EQ(f.tell(), 0);
}

// With APPEND every write lands at the end whatever the seek: " one" goes after byte 12, and '!'
// follows at 16, so tell reports 17 right after seeking to 0.
TEST_F(FileTest, AppendWritesAtTheEnd) {
  {
    File f(existing, READ_WRITE | APPEND, CREATE);
    EXPECT_EQ(f.get_mode(), READ_WRITE | APPEND);
    f.seek(0, FROM_START);
    EXPECT_EQ(f.write(" one", 4), 4u);
    f.seek(0, FROM_START);
    EXPECT_EQ(f.put('!'), 1u);
    EXPECT_EQ(f.tell(), 17);
  }
  EXPECT_EQ(read_file(existing), "old contents one!");
}

// A seek emits signal_flush_required once and tell emits nothing. Destruction emits one more flush
// and then deleted, in that order.
TEST_F(FileTest, SignalsAroundSeeksAndClose) {
  std::vector<std::string> log;
  {
    File f(existing, READ_WRITE, CREATE);
    f.signal_flush_required.connect([&] { log.push_back("flush"); });
    f.signal_deleted.connect([&] { log.push_back("deleted"); });
    f.seek(2, FROM_START);
    EXPECT_EQ(log, std::vector<std::string>{"flush"});
    f.tell();
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"flush", "flush", "deleted"}));
}

// A plain open sets FD_CLOEXEC and INHERITABLE leaves it clear. set_inherit and set_block switch
// the INHERITABLE and NON_BLOCKING bits reported by get_mode, and undoing both returns the mode to
// READ.
TEST_F(FileTest, HandleInheritance) {
  File plain(existing, READ);
  File inherited(existing, READ | INHERITABLE);
  EXPECT_TRUE(fcntl(*plain.get_handle(READ), F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(*inherited.get_handle(READ), F_GETFD) & FD_CLOEXEC);
  plain.set_inherit(true);
  EXPECT_EQ(plain.get_mode(), READ | INHERITABLE);
  plain.set_block(false);
  EXPECT_EQ(plain.get_mode(), READ | INHERITABLE | NON_BLOCKING);
  plain.set_block(true);
  plain.set_inherit(false);
  EXPECT_EQ(plain.get_mode(), READ);
}

TEST_F(FileTest, ClosesItsHandle) {
  int fd;
  {
    File f(existing, READ);
    fd = *f.get_handle(READ);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
  }
  // fcntl failing on the saved descriptor shows that destruction closed it.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(FileTest, LargeWritesAreComplete) {
  // 3 << 20 is 3145728 bytes. A single write call must report all of them, and the closed file
  // must hold them all.
  std::string data = KvtTest::sample_text(3 << 20);
  {
    File f(missing, WRITE);
    EXPECT_EQ(f.write(data.data(), unsigned(data.size())), data.size());
  }
  EXPECT_EQ(read_file(missing), data);
}

} // namespace
