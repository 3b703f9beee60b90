// The launcher's countdown stepped by a clock of the test's own: the seconds
// shown, rounded up, and the fullscreen start when it runs out.

#include "demo/countdownscreen.h"
#include "demo/demo.h"
#include "demo/launcherbase.h"

#include "datafile/directorysource.h"
#include "gl/resources/resources.h"

#include "../gl/common/glenvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Primes the driver, whose first draw keeps memory to the end of the process.
::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

std::int64_t fake_now = 1000000000;
Kvt::Time::TimeStamp fake_clock() { return Kvt::Time::TimeStamp(fake_now); }

class TestLauncher : public LauncherBase {
public:
  TestLauncher(int argc, char **argv, Kvt::DataFile::Collection &c) : LauncherBase(argc, argv), res(c) {}
  Kvt::DataFile::Collection &get_resources() override { return res; }
  Demo *create_demo() override {
    ++created;
    return new Demo(get_window(), get_gl_context(), res);
  }
  void exit(int code) override { exit_code = code; }
  ~TestLauncher() { tear_down(); }

  int created = 0;
  int exit_code = -1;

private:
  Kvt::DataFile::Collection &res;
};

TEST(CountdownTest, SecondsRoundUp) {
  const struct {
    std::int64_t usec;
    unsigned seconds;
  } cases[] = {{5000000, 5}, {4999999, 5}, {4000001, 5}, {4000000, 4}, {1000000, 1}, {1, 1}, {0, 0}, {-1, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(LauncherBase::countdown_seconds(Kvt::Time::TimeDelta(c.usec)), c.seconds) << c.usec;
}

TEST(CountdownTest, StepsWithTheClock) {
  Kvt::DataFile::DirectorySource files;
  files.add_directory(std::string(KVT_TEST_SOURCE_DIR) + "/probe_data");
  Kvt::GL::Resources res;
  res.add_source(files);

  std::vector<std::string> words = {"countdown", "--no-music", "--no-vsync"};
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);
  TestLauncher launcher(static_cast<int>(words.size()), argv.data(), res);
  launcher.set_clock(&fake_clock);
  const std::int64_t t0 = fake_now;
  launcher.start();
  ASSERT_NE(launcher.get_countdown_screen(), nullptr);

  const struct {
    std::int64_t at;
    unsigned seconds;
  } steps[] = {{0, 5}, {500000, 5}, {999999, 5}, {1000000, 4}, {1000001, 4}, {3200000, 2}, {4999999, 1}};
  for (const auto &s : steps) {
    fake_now = t0 + s.at;
    launcher.tick();
    ASSERT_NE(launcher.get_countdown_screen(), nullptr) << s.at;
    EXPECT_EQ(launcher.get_countdown_screen()->get_seconds(), s.seconds) << s.at;
  }
  EXPECT_EQ(launcher.created, 0);

  // Out of time: the window goes fullscreen and the show is built once it
  // has its size, or at the end of the one-second delay at the latest.
  fake_now = t0 + 5000000;
  launcher.tick();
  EXPECT_TRUE(launcher.get_window().get_options().fullscreen);
  fake_now = t0 + 6000000;
  for (int i = 0; i < 3 && !launcher.get_demo(); ++i)
    launcher.tick();
  EXPECT_EQ(launcher.created, 1);
  EXPECT_NE(launcher.get_demo(), nullptr);
  EXPECT_EQ(launcher.get_countdown_screen(), nullptr);
  EXPECT_EQ(launcher.exit_code, -1);
}

} // namespace
