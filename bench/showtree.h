// Where the show's benchmarks find the build's generated data tree.
#ifndef KVT_BENCH_SHOWTREE_H
#define KVT_BENCH_SHOWTREE_H

#include <unistd.h>

#include <string>

namespace KvtBench {

// The build's generated tree (made by the show_data target): show/ beside
// the bench/ folder of this program. Empty when it isn't there.
inline std::string show_dir() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0)
    return std::string();
  std::string path(exe, std::size_t(n));
  path = path.substr(0, path.rfind('/'));
  path = path.substr(0, path.rfind('/')) + "/show";
  return access((path + "/data").c_str(), F_OK) == 0 ? path : std::string();
}

} // namespace KvtBench

#endif
