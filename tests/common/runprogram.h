#ifndef KVT_TESTS_COMMON_RUNPROGRAM_H
#define KVT_TESTS_COMMON_RUNPROGRAM_H

// Runs a program with arguments (no shell) to its end, collecting its
// standard output and error together.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace KvtTest {

struct RunResult {
  // The exit status, -1 when a signal ended the program.
  int status = -1;
  std::string output;
};

// In the directory dir (the caller's when empty), with the environment
// changed first: "NAME=VALUE" sets a variable, "NAME" alone removes it.
inline RunResult run_program(const std::vector<std::string> &args, const std::string &dir,
                             const std::vector<std::string> &env) {
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (const std::string &e : env) {
      std::string::size_type eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0)
      _exit(127);
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  RunResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0)
    r.output.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline RunResult run_program(const std::vector<std::string> &args) { return run_program(args, "", {}); }

} // namespace KvtTest

#endif
