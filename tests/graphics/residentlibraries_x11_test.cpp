// A GL driver unloaded when the last display closes takes its dependencies
// with it, and blocks that only their data pointed at look leaked at exit.
// The display keeps the loaded libraries resident before it closes; these
// tests watch LeakSanitizer's verdict on child processes.

#include <gtest/gtest.h>

#include "tests/common/runprogram.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool leak_checked = true;
#else
const bool leak_checked = false;
#endif

using KvtTest::RunResult;

// Runs the program with leak checking on (a child reads the options at its
// start), standard output and error together.
RunResult run(const std::vector<std::string> &args) {
  static const bool leak_option = [] {
    std::string options = "detect_leaks=1";
    if (const char *old = getenv("ASAN_OPTIONS"))
      options = std::string(old) + ":" + options;
    return setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
  }();
  static_cast<void>(leak_option);
  return KvtTest::run_program(args);
}

bool reports_leak(const RunResult &r) { return r.output.find("LeakSanitizer: detected memory leaks") != std::string::npos; }

TEST(ResidentLibraries, UnloadedLibraryBlockIsReportedUnlessKeptResident) {
  if (!leak_checked)
    GTEST_SKIP() << "built without LeakSanitizer";
  // The stand-in shows the condition: unloaded, its block is reported...
  RunResult unloaded = run({KVT_RESIDENT_PROBE, "fake", KVT_LEAKY_DRIVER});
  EXPECT_TRUE(reports_leak(unloaded)) << unloaded.output;
  // ...kept resident, it is not, and the process ends cleanly.
  RunResult kept = run({KVT_RESIDENT_PROBE, "fake-kept", KVT_LEAKY_DRIVER});
  EXPECT_EQ(kept.status, 0) << kept.output;
  EXPECT_FALSE(reports_leak(kept)) << kept.output;
}

TEST(ResidentLibraries, DisplayWithGLContextEndsWithoutReport) {
  if (!leak_checked)
    GTEST_SKIP() << "built without LeakSanitizer";
  RunResult ours = run({KVT_RESIDENT_PROBE, "display"});
  EXPECT_EQ(ours.status, 0) << ours.output;
  EXPECT_EQ(ours.output.find("Sanitizer"), std::string::npos) << ours.output;

  // The bare sequence in C shows whether this machine's driver leaves such
  // blocks behind; where it does, ours must still end clean (checked above).
  RunResult bare = run({KVT_GLX_REPRO});
  ASSERT_TRUE(bare.status == 0 || reports_leak(bare)) << bare.output;
  if (reports_leak(bare))
    std::cout << "[ note ] this machine's GL driver leaves blocks behind when unloaded; ours is kept resident\n";
  else
    std::cout << "[ note ] this machine's GL driver stays loaded after the display closes\n";
}

} // namespace
