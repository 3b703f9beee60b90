#ifndef KVT_TESTS_TOOLS_HELPERS_H
#define KVT_TESTS_TOOLS_HELPERS_H

#include "datafile/parser.h"
#include "datafile/statement.h"
#include "io/memory.h"
#include "tests/common/runprogram.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace ToolTest {

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Names of the regular files directly inside a directory, sorted.
inline std::vector<std::string> list_files(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d)
    return names;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
public:
  ScratchDir() {
    char tmpl[] = "/tmp/kvt_tools_XXXXXX";
    if (!mkdtemp(tmpl))
      throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~ScratchDir() {
    for (const std::string &n : list_files(path))
      std::remove((path + "/" + n).c_str());
    rmdir(path.c_str());
  }
  std::string path;
};

using KvtTest::RunResult;

// Runs a program with arguments (no shell), collecting its standard output
// and error together.
inline RunResult run(const std::vector<std::string> &args) { return KvtTest::run_program(args); }

// Every statement of a data file in the text form.
inline std::vector<Kvt::DataFile::Statement> parse(const std::string &path) {
  std::string data = read_file(path);
  Kvt::IO::Memory mem(data.data(), static_cast<unsigned>(data.size()));
  Kvt::DataFile::Parser parser(mem, path);
  std::vector<Kvt::DataFile::Statement> out;
  while (parser) {
    Kvt::DataFile::Statement st = parser.parse();
    if (!st.valid)
      break;
    out.push_back(st);
  }
  return out;
}

// A numeric argument, integer or float, as the loaders accept either.
inline double number(const Kvt::DataFile::Statement &st, std::size_t i) {
  const Kvt::DataFile::Value &v = st.args.at(i);
  if (v.signature == 'i')
    return double(v.value.value<long long>());
  if (v.signature == 'f')
    return v.value.value<double>();
  throw std::runtime_error(st.keyword + ": argument " + std::to_string(i) + " is no number");
}

inline bool numeric_signature(const std::string &sig) {
  for (char c : sig)
    if (c != 'i' && c != 'f')
      return false;
  return true;
}

} // namespace ToolTest

#endif
