#ifndef KVT_TESTS_DATAFILE_SCRATCHTREE_H
#define KVT_TESTS_DATAFILE_SCRATCHTREE_H

#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

// A fixture with a scratch directory tree, removed with the fixture, for
// tests of sources and packs that read real directories.
class ScratchTree : public ::testing::Test {
protected:
  // Makes a directory below the root and returns its path.
  std::string dir(const std::string &name) {
    std::string path = root + "/" + name;
    mkdir(path.c_str(), 0755);
    return path;
  }
  void write(const std::string &path, const std::string &content) { KvtTest::write_file(path, content); }

  KvtTest::TempDir scratch{"kvt_datafile"};
  std::string root = scratch.path;
};

#endif
