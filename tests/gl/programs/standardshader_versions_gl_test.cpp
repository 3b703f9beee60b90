// One skylit scene drawn by the standard shaders of GLSL 3.30 and of legacy
// GLSL 1.20: both pictures agree with each other and with a CPU evaluation
// of the formulas. The sky's colour, zenith and horizon limit have no
// built-in counterpart in legacy GLSL, so there they are uniforms of the
// program that only the renderer's own data can fill.
//
// Each version runs in a child process of its own, as version answers are
// fixed per process; the children send their pixels back.

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "../common/glenvironment.h"
#include "../platform/isolated.h"
#include "standardshader_draw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace KvtStandardRender;

struct Scene {
  const char *name;
  Case setup;
};

std::vector<Scene> scenes() {
  std::vector<Scene> out;
  Case overhead;
  overhead.letters = "tmlpy";
  overhead.shininess = 6;
  overhead.lights = {{{0.3f, 0.2f, 1, 0}, Color(0.2f, 0.2f, 0.1f), Color(0.2f, 0.1f, 0.1f)}};
  out.push_back({"zenith ahead", overhead});
  // A low sky under a second, turned camera: the highlight of the sky
  // covers part of the quad only.
  Case turned = overhead;
  turned.zenith = {0, 0.6f, 0.8f};
  turned.horizon = 0.2f;
  turned.roll = 0.7f;
  out.push_back({"turned camera", turned});
  Case clipped = turned;
  clipped.letters = "tmlpyc";
  clipped.plane[1] = 0.5f;
  out.push_back({"clipped", clipped});
  return out;
}

// The pixels of every scene, one after the other, drawn in a context
// limited to the given GLSL version (none: what the driver offers).
std::string draw_all(const char *glsl_version) {
  return KvtTest::run_isolated([glsl_version] {
    if (glsl_version)
      setenv("KVTGL_FORCE_GLSL_VERSION", glsl_version, 1);
    setenv("LP_NUM_THREADS", "0", 0);
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    if (!KvtTest::catch_gl_errors())
      return std::string("no debug output");
    if (ProgramBuilder::StandardFeatures().legacy != (glsl_version != nullptr))
      return std::string("wrong dialect");
    std::string pixels;
    for (const Scene &scene : scenes()) {
      const Drawn d = draw(scene.setup);
      pixels.append(d.pixels.begin(), d.pixels.end());
    }
    const std::string errors = KvtTest::take_gl_errors();
    return errors.empty() ? pixels : errors;
  });
}

TEST(StandardShaderVersions, SkylitScenesAgree) {
  ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "GL tests need a display (run under xvfb-run)";
  const std::size_t one = size * size * 4;
  const std::vector<Scene> all = scenes();
  const std::string modern = draw_all(nullptr), legacy = draw_all("1.20");
  ASSERT_EQ(modern.size(), one * all.size()) << modern.substr(0, 2000);
  ASSERT_EQ(legacy.size(), one * all.size()) << legacy.substr(0, 2000);
  for (std::size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(all[k].name);
    Drawn m, l;
    m.pixels.assign(modern.begin() + k * one, modern.begin() + (k + 1) * one);
    l.pixels.assign(legacy.begin() + k * one, legacy.begin() + (k + 1) * one);
    EXPECT_EQ(compare(all[k].setup, m).failures, "") << "GLSL 3.30";
    EXPECT_EQ(compare(all[k].setup, l).failures, "") << "GLSL 1.20";
    int worst = 0, at = 0;
    for (std::size_t i = 0; i < one; ++i) {
      const int off = std::abs(int(m.pixels[i]) - int(l.pixels[i]));
      if (off > worst) {
        worst = off;
        at = static_cast<int>(i / 4);
      }
    }
    EXPECT_LE(worst, 2) << "levels apart at " << at % size << "," << at / size;
  }
}

} // namespace
