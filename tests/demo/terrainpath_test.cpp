// The terrainpath tool against the camera drive it runs, on the show's
// terrain.

#include "demo/cameradrive.h"
#include "demo/terrainheightmap.h"
#include "gl/render/camera.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs command through the shell under a 120-second timeout with both output streams discarded. It
// returns the exit code, or -1 when the shell did not exit normally, for example when it was
// killed by a signal.
int exit_status(const std::string &command) {
  const int status = std::system(("timeout 120 " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One row printed by the tool: the beat, the camera position and the heading in degrees.
struct Line {
  float beat, x, y, z, heading;
};

TEST(TerrainPathTest, PrintsTheDriveBeatByBeat) {
  KvtTest::TempDir tmp("kvt_terrainpath");
  KvtTest::write_file(tmp.file("start.camera"),
                      "field_of_view 60.0;\nposition 1000.0 700.0 120.0;\n"
                      "look_at 1000.0 710.0 117.0;\ndepth_clip 1.0 4000.0;\n");
  // The tool gets the camera file, 10 and 110. The drive below is built with 10 and started over 0
  // to 110, so the two runs must agree beat by beat.
  const std::string command = "timeout 120 " + std::string(KVT_TERRAINPATH) + " '" +
                              tmp.file("start.camera") + "' 10 110 > '" + tmp.file("out.txt") + "'";
  // A raw system status of 0 means the shell exited normally with code 0.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::istringstream text(KvtTest::read_file(tmp.file("out.txt")));
  std::vector<Line> lines;
  Line l;
  while (text >> l.beat >> l.x >> l.y >> l.z >> l.heading)
    lines.push_back(l);
  // Beats 0 through 110 inclusive give 111 rows. Reading stops at the first row that does not
  // parse as five numbers.
  ASSERT_EQ(lines.size(), 111u);

  const TerrainHeightmap terrain(12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
  Kvt::GL::Camera camera;
  camera.set_position(Kvt::GL::Camera::Vector3(1000.0f, 700.0f, 120.0f));
  camera.look_at(Kvt::GL::Camera::Vector3(1000.0f, 710.0f, 117.0f));
  CameraDrive drive(terrain, camera, 10.0f);
  drive.start(0.0f, 110.0f);
  // Each step advances the drive by one beat and then compares the tool's row with the camera. The
  // height must stay at the start's 120.
  for (unsigned i = 0; i < lines.size(); ++i) {
    drive.tick(float(i), 1.0f);
    const auto &p = camera.get_position();
    const auto &d = camera.get_look_direction();
    EXPECT_EQ(lines[i].beat, float(i));
    EXPECT_NEAR(lines[i].x, p.x, 2e-3f) << "beat " << i;
    EXPECT_NEAR(lines[i].y, p.y, 2e-3f) << "beat " << i;
    EXPECT_NEAR(lines[i].z, 120.0f, 2e-3f) << "beat " << i;
    // The heading is the look direction's angle in the ground plane, atan2 of y over x in degrees,
    // so looking along +y gives 90.
    EXPECT_NEAR(lines[i].heading, std::atan2(d.y, d.x) * 180 / M_PI, 1e-2) << "beat " << i;
  }
  EXPECT_NEAR(lines[0].y, 700.5f, 1e-3f);
  // The path's 1001 points end before beat 100: from there the camera holds.
  for (unsigned i = 100; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].x, lines[99].x) << "beat " << i;
    EXPECT_EQ(lines[i].y, lines[99].y) << "beat " << i;
  }
}

TEST(TerrainPathTest, ExitStatus) {
  KvtTest::TempDir tmp("kvt_terrainpath");
  KvtTest::write_file(tmp.file("ok.camera"), "position 10.0 10.0 50.0;\nlook_direction 1.0 0.0 0.0;\n");
  KvtTest::write_file(tmp.file("bad.camera"), "position 10.0 10.0;\n");
  const std::string tool = KVT_TERRAINPATH;
  // Status 0 is for help and good runs, 1 for bad arguments or options, and 2 for a camera file
  // that is missing or does not parse.
  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"--help", 0},
      {"'" + tmp.file("ok.camera") + "' 7 2", 0},
      {"'" + tmp.file("ok.camera") + "' 7 4 --step 2", 0},
      {"'" + tmp.file("ok.camera") + "' 7", 1},
      {"'" + tmp.file("ok.camera") + "' fast 2", 1},
      {"'" + tmp.file("ok.camera") + "' 7 -1", 1},
      {"'" + tmp.file("ok.camera") + "' 7 2 --step 0", 1},
      {"'" + tmp.file("ok.camera") + "' 7 2 --color", 1},
      {"'" + tmp.file("missing.camera") + "' 7 2", 2},
      {"'" + tmp.file("bad.camera") + "' 7 2", 2},
  };
  // Each case runs the tool once, and a failing check names the arguments of its case.
  for (const Case &c : cases)
    EXPECT_EQ(exit_status(tool + " " + c.arguments), c.status) << c.arguments;
}

} // namespace
