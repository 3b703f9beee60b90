// A process that ends by exit() while its sound device is open (as Xlib ends
// one whose X connection is lost, its objects never destroyed) still closes
// the device: OpenAL's wave writer gives its file the final lengths only
// when the device closes.

#include "al/context.h"
#include "al/device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t le32(const std::string &data, std::size_t at) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i)
    v |= std::uint32_t(std::uint8_t(data[at + i])) << (8 * i);
  return v;
}

} // namespace

TEST(Device_AL, ADeviceStillOpenAtExitIsClosed) {
  char dir[] = "/tmp/kvt-device-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string wav = std::string(dir) + "/out.wav";
  const std::string conf = std::string(dir) + "/alsoft.conf";
  std::ofstream(conf) << "[wave]\nfile = " << wav << "\n";

  struct Case {
    const char *name;
    bool destroy;
  } cases[] = {{"destroyed", true}, {"left open at exit", false}};
  for (const Case &c : cases) {
    unlink(wav.c_str());
    pid_t pid = fork();
    if (pid == 0) {
      // Read when the child opens its first device.
      setenv("ALSOFT_DRIVERS", "wave", 1);
      setenv("ALSOFT_CONF", conf.c_str(), 1);
      // Held by statics, so that what is left open is no leak.
      static Kvt::AL::Device *device = new Kvt::AL::Device;
      static Kvt::AL::Context *context = new Kvt::AL::Context(*device);
      // The writer writes silence meanwhile.
      usleep(200000);
      if (c.destroy) {
        delete context;
        delete device;
      }
      std::exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) != pid; ++i)
      usleep(10000);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    std::string data = read_file(wav);
    ASSERT_GT(data.size(), 44u) << c.name;
    ASSERT_EQ(data.compare(0, 4, "RIFF"), 0) << c.name;
    // The RIFF length counts everything after its own field.
    EXPECT_EQ(le32(data, 4), data.size() - 8) << c.name;
  }
  unlink(wav.c_str());
  unlink(conf.c_str());
  rmdir(dir);
}
