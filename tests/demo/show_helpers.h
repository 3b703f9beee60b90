#ifndef KVT_TESTS_DEMO_SHOW_HELPERS_H
#define KVT_TESTS_DEMO_SHOW_HELPERS_H

// The show's own collection over a data tree, a reader of its item
// streams and the display's encoding, for the tests of the show's data.

#include "demo/resources.h"
#include "io/base.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace KvtTest {

// The show's collection as the show builds it when run from top, the
// directory that holds "data": the working directory is top while it lives.
struct ShowCollection {
  std::string old_dir;
  std::unique_ptr<Resources> res;
  explicit ShowCollection(const std::string &top) {
    char buf[4096];
    old_dir = getcwd(buf, sizeof(buf)) ? buf : ".";
    if (chdir(top.c_str()) != 0)
      throw std::runtime_error("chdir " + top);
    try {
      res.reset(new Resources);
    } catch (...) {
      static_cast<void>(chdir(old_dir.c_str()));
      throw;
    }
  }
  ~ShowCollection() {
    res.reset();
    if (chdir(old_dir.c_str()) != 0)
      ADD_FAILURE() << "chdir back to " << old_dir;
  }
};

// A byte of linear light as the display shows it, sRGB encoded: pictures
// saved for the eye are written this way.
inline unsigned char to_srgb(unsigned char linear) {
  double v = linear / 255.0;
  v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<unsigned char>(std::lround(v * 255));
}

// Everything left in a stream.
inline std::string read_all(Kvt::IO::Base &io) {
  std::string text;
  char buf[4096];
  while (unsigned n = io.read(buf, sizeof(buf)))
    text.append(buf, n);
  return text;
}

} // namespace KvtTest

#endif
