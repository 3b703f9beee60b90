// The program and showcapture started as a newcomer might: without a
// display, with one that does not exist, in a directory without the show's
// data, or asking for help. Each says in plain words what is wrong, on
// standard error, and ends with the code its help gives.

#include "tests/common/runprogram.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string NO_DISPLAY = "can't open an X display: DISPLAY is not set; it must name a running X server";
const std::string NO_SERVER = "can't open the X display \":4711\": DISPLAY must name a running X server";

struct Case {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int status;
  std::vector<std::string> expected;
  std::vector<std::string> unexpected;
};

void run_cases(const std::vector<Case> &cases) {
  KvtTest::TempDir empty("kvt_startup");
  for (const Case &c : cases) {
    KvtTest::RunResult r = KvtTest::run_program(c.args, empty.path, c.env);
    EXPECT_EQ(r.status, c.status) << c.name << ":\n" << r.output.substr(0, 4000);
    for (const std::string &e : c.expected)
      EXPECT_NE(r.output.find(e), std::string::npos) << c.name << ": no \"" << e << "\" in\n" << r.output;
    for (const std::string &u : c.unexpected)
      EXPECT_EQ(r.output.find(u), std::string::npos) << c.name << ": \"" << u << "\" in\n" << r.output;
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << c.name << ":\n" << r.output;
  }
}

TEST(Startup, TheProgramWithoutADisplay) {
  const std::string show = KVT_SHOW_PROGRAM;
  run_cases({
      {"DISPLAY unset", {show, "-w", "320x180"}, {"DISPLAY"}, 124, {"what(): " + NO_DISPLAY}, {}},
      {"DISPLAY empty", {show}, {"DISPLAY="}, 124, {"what(): " + NO_DISPLAY}, {}},
      {"no server there", {show, "-w", "320x180"}, {"DISPLAY=:4711"}, 124, {"what(): " + NO_SERVER}, {}},
      // The command line is read before the display is opened.
      {"--help", {show, "--help"}, {"DISPLAY"}, 1, {"--fullscreen", "--no-music", "--fps"}, {"X display"}},
      {"wrong command line", {show, "-f", "-w"}, {"DISPLAY"}, 1, {"--fullscreen and --windowed are exclusive"},
       {"X display"}},
  });
}

TEST(Startup, ShowcaptureWithoutADisplayOrAPlaceForItsFrames) {
  const std::string capture = KVT_SHOWCAPTURE;
  KvtTest::TempDir scratch("kvt_startup_capture");
  KvtTest::write_file(scratch.file("plain"), "a file, not a directory");
  std::vector<Case> cases = {
      {"DISPLAY unset", {capture, "--no-music"}, {"DISPLAY"}, 124,
       {"showcapture: std::runtime_error:\n" + NO_DISPLAY}, {}},
      {"no server there", {capture, "--no-music"}, {"DISPLAY=:4711"}, 124,
       {"showcapture: std::runtime_error:\n" + NO_SERVER}, {}},
      {"--help", {capture, "--help"}, {"DISPLAY"}, 0,
       {"Exit status: 0 when", "1 for\na usage error, 2 when the output directory can't be made", "124 when"}, {}},
      {"frames under a file", {capture, "-o", scratch.file("plain") + "/frames"}, {}, 2,
       {"showcapture: can't make the directory " + scratch.file("plain") + "/frames"}, {}},
  };
  // With a display, in a directory without the data, the report says so.
  if (std::getenv("DISPLAY"))
    cases.push_back({"no data here", {capture, "--no-music", "--no-frames"}, {}, 124,
                     {"showcapture: Kvt::IO::file_not_found:\nneither the data directory \"data\" nor the pack "
                      "\"tavunkiparty2.kdp\" is in the current directory"},
                     {}});
  run_cases(cases);
}

} // namespace
