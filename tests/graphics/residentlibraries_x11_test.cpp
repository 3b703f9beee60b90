// A GL driver unloaded when the last display closes takes its dependencies
// with it, and blocks that only their data pointed at look leaked at exit.
// The display keeps the loaded libraries resident before it closes; these
// tests watch LeakSanitizer's verdict on child processes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool leak_checked = true;
#else
const bool leak_checked = false;
#endif

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs the program with leak checking on, its standard error in a file.
Outcome run(const std::vector<std::string> &args) {
  Outcome r;
  char path[] = "/tmp/kvt-resident-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    std::string options = "detect_leaks=1";
    if (const char *old = getenv("ASAN_OPTIONS"))
      options = std::string(old) + ":" + options;
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(fd);
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  r.err = text.str();
  unlink(path);
  return r;
}

bool reports_leak(const Outcome &r) { return r.err.find("LeakSanitizer: detected memory leaks") != std::string::npos; }

TEST(ResidentLibraries, UnloadedLibraryBlockIsReportedUnlessKeptResident) {
  if (!leak_checked)
    GTEST_SKIP() << "built without LeakSanitizer";
  // The stand-in shows the condition: unloaded, its block is reported...
  Outcome unloaded = run({KVT_RESIDENT_PROBE, "fake", KVT_LEAKY_DRIVER});
  EXPECT_TRUE(reports_leak(unloaded)) << unloaded.err;
  // ...kept resident, it is not, and the process ends cleanly.
  Outcome kept = run({KVT_RESIDENT_PROBE, "fake-kept", KVT_LEAKY_DRIVER});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_FALSE(reports_leak(kept)) << kept.err;
}

TEST(ResidentLibraries, DisplayWithGLContextEndsWithoutReport) {
  if (!leak_checked)
    GTEST_SKIP() << "built without LeakSanitizer";
  Outcome ours = run({KVT_RESIDENT_PROBE, "display"});
  EXPECT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(ours.err.find("Sanitizer"), std::string::npos) << ours.err;

  // The bare sequence in C shows whether this machine's driver leaves such
  // blocks behind; where it does, ours must still end clean (checked above).
  Outcome bare = run({KVT_GLX_REPRO});
  ASSERT_TRUE(bare.status == 0 || reports_leak(bare)) << bare.err;
  if (reports_leak(bare))
    std::cout << "[ note ] this machine's GL driver leaves blocks behind when unloaded; ours is kept resident\n";
  else
    std::cout << "[ note ] this machine's GL driver stays loaded after the display closes\n";
}

} // namespace
