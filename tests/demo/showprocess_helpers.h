#ifndef KVT_TESTS_DEMO_SHOWPROCESS_HELPERS_H
#define KVT_TESTS_DEMO_SHOWPROCESS_HELPERS_H

// What the process tests of the whole show share: the programs and data the
// build made, hashes of a file tree, the programs still running, and the
// sanitizers' reports in what a program wrote.

#include "core/hash.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ShowTest {

const std::string build_dir = KVT_BUILD_DIR;
const std::string tree_dir = build_dir + "/show";
const std::string pack_dir = build_dir + "/show-pack";
const std::string program = KVT_SHOW_PROGRAM;
const std::string capture = KVT_SHOWCAPTURE;

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How long a thread has run and waited for a core in all, in seconds: its
// scheduler statistics, read from "R W" in nanoseconds (/proc's schedstat);
// 0 0 without them.
struct CoreTime {
  double ran = 0, waited = 0;
};

inline CoreTime core_time(std::istream &in) {
  double ran = 0, waited = 0;
  CoreTime t;
  if (in >> ran >> waited) {
    t.ran = ran * 1e-9;
    t.waited = waited * 1e-9;
  }
  return t;
}

inline void write_file(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a directory, without "." and "..".
inline std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *d = opendir(path.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Every file under a directory with a hash of its bytes.
inline void hash_tree(const std::string &dir, const std::string &prefix,
                      std::map<std::string, unsigned long long> &out) {
  for (const std::string &n : list_dir(dir)) {
    std::string path = dir + "/" + n;
    if (is_dir(path)) {
      hash_tree(path, prefix + n + "/", out);
    } else {
      std::string bytes = read_file(path);
      out[prefix + n] = Kvt::hash64(bytes.data(), static_cast<unsigned>(bytes.size()));
    }
  }
}

inline std::map<std::string, unsigned long long> hash_tree(const std::string &dir) {
  std::map<std::string, unsigned long long> out;
  hash_tree(dir, std::string(), out);
  return out;
}

// Every process this test program starts inherits its process id in the
// environment, left there before main: tests of the show running side by side
// then count only the programs they started themselves, even those left
// behind by a parent that has gone.
inline const std::string &owner_mark() {
  static const std::string mark = [] {
    const std::string id = std::to_string(getpid());
    setenv("KVT_SHOW_TEST_OWNER", id.c_str(), 1);
    return "KVT_SHOW_TEST_OWNER=" + id;
  }();
  return mark;
}
inline const bool owner_marked = !owner_mark().empty();

// How many processes started by this test program run the executable at that
// path.
inline unsigned running(const std::string &path) {
  unsigned count = 0;
  char real[4096];
  std::string wanted = realpath(path.c_str(), real) ? real : path;
  for (const std::string &n : list_dir("/proc")) {
    if (n.find_first_not_of("0123456789") != std::string::npos)
      continue;
    char exe[4096];
    ssize_t len = readlink(("/proc/" + n + "/exe").c_str(), exe, sizeof exe - 1);
    if (len <= 0 || std::string(exe, static_cast<std::size_t>(len)) != wanted)
      continue;
    // The environment: NUL-separated entries.
    const std::string env = read_file("/proc/" + n + "/environ");
    std::size_t at = 0;
    for (std::size_t end; at < env.size(); at = end + 1) {
      end = env.find('\0', at);
      if (end == std::string::npos)
        end = env.size();
      if (env.compare(at, end - at, owner_mark()) == 0) {
        ++count;
        break;
      }
    }
  }
  return count;
}

#ifdef KVT_EXIT_REPORT_LIB
// The environment that has the program report what it left at its exit
// (tests/demo/exitreport_preload.c) into the file at path.
inline std::vector<std::string> exit_report_env(const std::string &path) {
  return {std::string("LD_PRELOAD=") + KVT_EXIT_REPORT_LIB, "KVT_EXIT_REPORT=" + path};
}

// The same with Mesa's shader cache on in a directory of its own: at first
// empty, so that the cache's threads are at work when the program ends.
inline std::vector<std::string> exit_report_env(const std::string &path, const std::string &cache_dir) {
  std::vector<std::string> env = exit_report_env(path);
  env.push_back("MESA_SHADER_CACHE_DISABLE=false");
  env.push_back("MESA_SHADER_CACHE_DIR=" + cache_dir);
  return env;
}

// The report's last line, "exit T R W", and where it begins; npos when the
// report is not complete.
inline std::string::size_type exit_line(const std::string &report) {
  if (report.empty() || report.back() != '\n')
    return std::string::npos;
  const std::string::size_type at = report.rfind('\n', report.size() - 2);
  const std::string::size_type begin = at == std::string::npos ? 0 : at + 1;
  return report.compare(begin, 5, "exit ") == 0 ? begin : std::string::npos;
}

// What the program's report says it left running at its exit, a line for
// each thread or socket; "" for nothing.
inline std::string left_at_exit(const std::string &path) {
  const std::string report = read_file(path);
  const std::string::size_type end = exit_line(report);
  if (end == std::string::npos)
    return "(no report of the exit in " + path + ": \"" + report + "\")";
  return report.substr(0, end);
}

// When the program's own ending was over (its last exit handler run, the
// leak checker's search yet to come), in seconds of the monotonic clock, and
// how long its exiting thread had run and waited for a core by then; time -1
// without a complete report.
struct ExitTime {
  double time = -1;
  CoreTime core;
};

inline ExitTime exit_time(const std::string &path) {
  const std::string report = read_file(path);
  const std::string::size_type end = exit_line(report);
  ExitTime t;
  if (end == std::string::npos)
    return t;
  std::istringstream in(report.substr(end + 5));
  if (in >> t.time)
    t.core = core_time(in);
  return t;
}
#endif

} // namespace ShowTest

#endif
