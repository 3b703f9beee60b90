// Materials and lightings on the fixed-function path: what they send to GL
// (recorded) and the light units they hold.

#include "gl/render/light.h"
#include "gl/render/lighting.h"
#include "gl/render/lightunit.h"
#include "gl/render/material.h"

#include "gl/platform/except.h"

#include "../common/glenvironment.h"
#include "../common/glrecorder.h"

#include <GL/gl.h>

#include <array>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::GLRecorder;
using KvtTest::Recording;

// The hooks are installed once for the whole suite, so the recorder can capture these
// fixed-function calls inside Recording scopes.
struct FixedFunction : ::testing::Test {
  static void SetUpTestSuite() {
    KVT_GL_HOOK(KVT_legacy_features, glMaterialfv);
    KVT_GL_HOOK(KVT_legacy_features, glMaterialf);
    KVT_GL_HOOK(KVT_legacy_features, glLightfv);
    KVT_GL_HOOK(KVT_legacy_features, glLightf);
    KVT_GL_HOOK(KVT_legacy_features, glLightModelfv);
    KVT_GL_HOOK(KVT_legacy_features, glFogi);
    KVT_GL_HOOK(KVT_legacy_features, glFogf);
    KVT_GL_HOOK(KVT_legacy_features, glFogfv);
  }
  // Unbinding after each test means the next test starts with no lighting or material bound. The
  // error check catches any GL error a test left behind.
  void TearDown() override {
    Lighting::unbind();
    Material::unbind();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

// Reads the front-face material back from GL, so a test can see what actually reached the context
// rather than what the object holds.
std::array<float, 4> gl_material(GLenum pname) {
  std::array<float, 4> v{};
  glGetMaterialfv(GL_FRONT, pname, v.data());
  return v;
}

TEST_F(FixedFunction, MaterialBindsOnce) {
  GLRecorder &rec = GLRecorder::get();
  Material m;
  m.set_diffuse(Color(0.25f, 0.5f, 0.75f, 1));
  m.set_shininess(8);
  {
    Recording recording;
    // The first bind sends four colour parameters and the shininess. The second bind sends nothing
    // because this material is already current.
    m.bind();
    m.bind();
  }
  EXPECT_EQ(rec.names(), (std::vector<std::string>{"glMaterialfv", "glMaterialfv", "glMaterialfv", "glMaterialfv",
                                                   "glMaterialf"}));
  EXPECT_EQ(gl_material(GL_DIFFUSE), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
  {
    Recording recording;
    // The test expects no GL call for reflectivity, even while this material is bound.
    m.set_reflectivity(0.5f);
  }
  EXPECT_TRUE(rec.calls().empty()) << rec.text();
  {
    Recording recording;
    m.set_specular(Color(1, 0, 0, 1));
  }
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"glMaterialfv"})) << "the bound material stays in step";
  EXPECT_EQ(rec.calls()[0].args[1].i, GL_SPECULAR);
  Material other;
  {
    Recording recording;
    // Changes to a material that is not bound are held back and sent only when it is bound.
    other.set_diffuse(Color(0, 0, 0, 1));
  }
  EXPECT_TRUE(rec.calls().empty()) << "not bound: " << rec.text();
}

TEST_F(FixedFunction, DestroyingTheBoundMaterialBindsTheDefault) {
  GLRecorder &rec = GLRecorder::get();
  {
    Material m;
    m.set_diffuse(Color(0.1f, 0.2f, 0.3f, 1));
    m.bind();
    std::unique_ptr<Material> unbound(new Material);
    {
      Recording recording;
      // Destroying a material that is not current sends nothing.
      unbound.reset();
    }
    EXPECT_TRUE(rec.calls().empty()) << rec.text();
  }
  EXPECT_EQ(Material::current(), &Material::default_object());
  // Leaving the scope destroyed the bound material. The default object took its place, and GL
  // diffuse returned to 0.8 grey.
  EXPECT_EQ(gl_material(GL_DIFFUSE), (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}));
}

TEST_F(FixedFunction, LightingSwitchReleasesUnits) {
  ASSERT_GE(LightUnit::get_n_units(), 3u);
  Light l[4];
  Lighting a, b;
  for (unsigned i = 0; i < 3; ++i)
    a.attach(i, l[i]);
  b.attach(0, l[3]);
  a.bind();
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(glIsEnabled(GL_LIGHT0 + i), GL_TRUE) << i;
    EXPECT_EQ(Light::current(i), &l[i]);
  }
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_TRUE);
  // Switching to b disables units 1 and 2 and clears their current lights, because b attaches only
  // unit 0.
  b.bind();
  EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_TRUE);
  EXPECT_EQ(Light::current(0), &l[3]);
  for (unsigned i = 1; i < 3; ++i) {
    EXPECT_EQ(glIsEnabled(GL_LIGHT0 + i), GL_FALSE) << i;
    EXPECT_EQ(Light::current(i), nullptr);
  }
  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    b.bind();
  }
  EXPECT_TRUE(rec.calls().empty()) << "bound already: " << rec.text();
  Lighting::unbind();
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
  EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_FALSE);
}

TEST_F(FixedFunction, LightParametersReachTheUnit) {
  Light light;
  light.set_diffuse(Color(0.5f, 0.25f, 0.125f, 1));
  light.set_spot_cutoff(30.0f);
  Lighting lighting;
  lighting.attach(1, light);
  lighting.bind();
  float v[4] = {};
  glGetLightfv(GL_LIGHT1, GL_DIFFUSE, v);
  EXPECT_EQ(v[0], 0.5f);
  EXPECT_EQ(v[2], 0.125f);
  glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, v);
  EXPECT_NEAR(v[0], 30.0f, 1e-4f);
  // Changing a light that is already bound sends the change immediately, with no rebind.
  light.set_attenuation(1, 2, 3);
  glGetLightfv(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, v);
  EXPECT_EQ(v[0], 3.0f) << "a bound light's change is sent at once";
  // Detaching from a bound lighting disables the unit at once, and attaching enables it at once.
  lighting.detach(1);
  EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_FALSE);
  lighting.attach(1, light);
  EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_TRUE);
  {
    Light gone;
    lighting.attach(2, gone);
    EXPECT_EQ(glIsEnabled(GL_LIGHT2), GL_TRUE);
    // The light is detached before it goes out of scope, so the lighting never holds a destroyed
    // light.
    lighting.detach(2);
  }
  try {
    Lighting big;
    Light x;
    // Index get_n_units() is one past the last unit. The attach succeeds; only bind rejects it.
    big.attach(LightUnit::get_n_units(), x);
    big.bind();
    ADD_FAILURE() << "bound more lights than units";
  } catch (const invalid_operation &e) {
    EXPECT_EQ(std::string(e.what()), "Lighting::bind");
  }
  try {
    light.bind_to(LightUnit::get_n_units());
    ADD_FAILURE() << "bound past the units";
  } catch (const std::out_of_range &e) {
    EXPECT_EQ(std::string(e.what()), "LightUnit::get_unit");
  }
}

TEST_F(FixedFunction, FogFollowsTheBoundLighting) {
  Lighting foggy, clear;
  // A density of 0.5 alone selects GL_EXP mode, as checked below.
  foggy.set_fog_density(0.5f);
  foggy.set_fog_color(Color(0.25f, 0.5f, 0.75f, 1));
  foggy.bind();
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_TRUE);
  float density = 0;
  glGetFloatv(GL_FOG_DENSITY, &density);
  EXPECT_EQ(density, 0.5f);
  GLint mode = 0;
  glGetIntegerv(GL_FOG_MODE, &mode);
  EXPECT_EQ(mode, GL_EXP);
  clear.bind();
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE) << "a lighting without fog has none";
  foggy.bind();
  Lighting::unbind();
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
}

} // namespace
