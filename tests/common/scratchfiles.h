#ifndef KVT_TESTS_COMMON_SCRATCHFILES_H
#define KVT_TESTS_COMMON_SCRATCHFILES_H

// Scratch directories, whole-file reads and writes, and external tools run
// under a deadline: what tests of several libraries need to make their data
// at test time.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace KvtTest {

// A fresh directory below /tmp, removed with everything in it at the end of
// its scope.
class TempDir {
public:
  explicit TempDir(const std::string &prefix = "kvt-test") {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(&name[0]))
      throw std::runtime_error("mkdtemp");
    path = name;
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string file(const std::string &name) const { return path + "/" + name; }

  std::string path;
};

inline void write_file(const std::string &name, const std::string &bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + name);
}

inline std::string read_file(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool file_exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }

// Runs a shell command with a deadline, so that no test can hang on a tool;
// its output is dropped. Throws if it fails or runs out of time.
inline void run(const std::string &command) {
  std::string line = "timeout 120 " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0)
    throw std::runtime_error("command failed: " + command);
}

} // namespace KvtTest

#endif
