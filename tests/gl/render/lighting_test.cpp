// Lightings and lights without GL: the uniforms they write for shaders, the
// placement of a light, and the item loaders.

#include "gl/render/light.h"
#include "gl/render/lighting.h"

#include "datafile/except.h"
#include "gl/platform/matrix.h"

#include "render_helpers.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Kvt::GL;
using KvtTest::message_of;
using KvtTest::float_of;
using KvtTest::vec3_of;
using KvtTest::vec4_of;
using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

void expect_near(const V4 &got, const V4 &want, float tol, const std::string &what) {
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " component " << i;
}

// The view's translation must not move the direction uniforms; only its rotation matters. With no
// lights attached, no light_sources uniforms appear.
TEST(Lighting, FreshLightingWritesTheDefaults) {
  Lighting l;
  ProgramData d;
  // A rotation of 90 degrees about X takes +Z to -Y.
  Matrix v = Matrix::rotation(1.5707963267948966f, Matrix::Vector3(1, 0, 0));
  v.translate(Matrix::Vector3(5, 6, 7));
  l.update_shader_data(d, v);
  EXPECT_EQ(d.get_uniform_names(), (std::vector<std::string>{"ambient_color", "eye_sky_dir", "eye_zenith_dir",
                                                              "fog_color", "fog_density", "horizon_limit",
                                                              "sky_color"}))
      << "no light uniforms";
  EXPECT_EQ(vec4_of(d, "ambient_color"), (V4{0.2f, 0.2f, 0.2f, 1.0f}));
  EXPECT_EQ(vec4_of(d, "sky_color"), (V4{1, 1, 1, 1}));
  EXPECT_EQ(vec4_of(d, "fog_color"), (V4{0, 0, 0, 0}));
  EXPECT_EQ(float_of(d, "fog_density"), 0.0f);
  EXPECT_EQ(float_of(d, "horizon_limit"), 0.0f);
  V3 z = vec3_of(d, "eye_zenith_dir");
  EXPECT_NEAR(z[0], 0.0f, 1e-6f);
  EXPECT_NEAR(z[1], -1.0f, 1e-6f);
  EXPECT_NEAR(z[2], 0.0f, 1e-6f);
  // The sky direction defaults to the zenith, so both uniforms match.
  EXPECT_EQ(vec3_of(d, "eye_sky_dir"), z);
}

TEST(Lighting, FogAndHorizon) {
  Lighting l;
  l.set_fog_half_distance(10.0f);
  EXPECT_NEAR(l.get_fog_density(), 0.0693147f, 1e-6f);
  // The half distance d gives density -ln(0.5^(1/d)) = ln 2 / d. For 10, that is 0.0693147.
  EXPECT_EQ(l.get_fog_density(), static_cast<float>(-std::log(std::pow(0.5, 1.0 / 10.0))));
  const float bad_distances[] = {-1.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity()};
  for (float d : bad_distances) {
    // Non-positive, NaN and infinite distances are rejected with the set_fog_density message,
    // which shows the half-distance setter passes through it. The density stays at its last value.
    EXPECT_EQ(message_of<std::invalid_argument>([&] { l.set_fog_half_distance(d); }), "Lighting::set_fog_density")
        << d;
    EXPECT_NEAR(l.get_fog_density(), 0.0693147f, 1e-6f) << "unchanged after " << d;
  }
  const float bad_densities[] = {-0.5f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity()};
  for (float d : bad_densities)
    EXPECT_EQ(message_of<std::invalid_argument>([&] { l.set_fog_density(d); }), "Lighting::set_fog_density") << d;
  // Zero is a valid density even though a zero half distance is not.
  l.set_fog_density(0.0f);
  EXPECT_EQ(l.get_fog_density(), 0.0f) << "0 turns fog off";

  Lighting h;
  // The loader reads the horizon angle in degrees and stores radians: 90 becomes 1.5707964.
  KvtTest::load_text<Lighting::Loader>(h, "horizon_angle 90;");
  EXPECT_EQ(h.get_horizon_angle(), 1.5707964f);
  ProgramData d;
  h.update_shader_data(d, Matrix());
  EXPECT_EQ(float_of(d, "horizon_limit"), 1.5707964f);
}

TEST(Light, SpotLimits) {
  Light light;
  // The cutoff is given in degrees and stored in radians. Only 0 to 90 and exactly 180 are
  // accepted, so 91 and 179 fail.
  light.set_spot_cutoff(90.0f);
  EXPECT_EQ(light.get_spot_cutoff(), 1.5707964f);
  light.set_spot_cutoff(180.0f);
  EXPECT_EQ(light.get_spot_cutoff(), 3.1415927f);
  light.set_spot_cutoff(0.0f);
  for (float bad : {91.0f, -1.0f, 179.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(message_of<std::invalid_argument>([&] { light.set_spot_cutoff(bad); }), "Light::set_spot_cutoff") << bad;
    EXPECT_EQ(light.get_spot_cutoff(), 0.0f) << "unchanged after " << bad;
  }
  light.set_spot_exponent(2.0f);
  EXPECT_EQ(message_of<std::invalid_argument>([&] { light.set_spot_exponent(-1.0f); }), "Light::set_spot_exponent");
  EXPECT_EQ(light.get_spot_exponent(), 2.0f);
  // Removing the cutoff stores pi, the same value as set_spot_cutoff(180).
  light.disable_spot_cutoff();
  EXPECT_EQ(light.get_spot_cutoff(), 3.1415927f);
}

TEST(Light, PositionFollowsTheViewOnlyWhenPositional) {
  Light directional, positional;
  directional.set_position(0, 0, 1, 0);
  positional.set_position(1, 2, 3, 1);
  positional.set_diffuse(Color(0.5f, 0.25f, 1, 1));
  const Matrix rotation = Matrix::rotation(0.5f, Matrix::Vector3(0, 1, 0));
  Matrix moved = rotation;
  moved.translate(Matrix::Vector3(10, -4, 2));
  ProgramData a, b;
  directional.update_shader_data(a, rotation, 0);
  directional.update_shader_data(b, moved, 0);
  // With w 0 the translation part of the view is ignored. The direction (0, 0, 1) rotated 0.5
  // about Y becomes (sin 0.5, 0, cos 0.5).
  EXPECT_EQ(vec4_of(a, "light_sources[0].position"), vec4_of(b, "light_sources[0].position"));
  const V4 dir = vec4_of(a, "light_sources[0].position");
  expect_near(dir, V4{std::sin(0.5f), 0, std::cos(0.5f), 0}, 1e-6f, "rotated direction");

  // Light number 3 writes under light_sources[3], independent of the other lights.
  positional.update_shader_data(a, rotation, 3);
  positional.update_shader_data(b, moved, 3);
  const V4 pa = vec4_of(a, "light_sources[3].position"), pb = vec4_of(b, "light_sources[3].position");
  EXPECT_NE(pa, pb);
  // The full product: the translation acts on the light's point.
  Matrix::Vector3 t(10 + 1, -4 + 2, 2 + 3);
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  expect_near(pb, V4{c * t[0] + s * t[2], t[1], -s * t[0] + c * t[2], 1}, 1e-5f, "moved point");
  EXPECT_EQ(vec4_of(a, "light_sources[3].diffuse"), (V4{0.5f, 0.25f, 1, 1}));
  // Specular was never set, so the default white is written.
  EXPECT_EQ(vec4_of(a, "light_sources[3].specular"), (V4{1, 1, 1, 1}));
}

TEST(Light, PlacementMatrix) {
  Light light;
  Matrix m = Matrix::rotation(0.75f, Matrix::Vector3(1, 0, 0));
  m.translate(Matrix::Vector3(1, 2, 3));
  // The position is taken from column 3 and the spot direction from column 2, negated.
  light.set_matrix(m);
  // Fourth column is the position, the negated third the spot direction.
  EXPECT_EQ(light.get_position()[3], 1.0f);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_NEAR(light.get_position()[i], m(i, 3), 1e-6f);
    EXPECT_NEAR(light.get_spot_direction()[i], -m(i, 2), 1e-6f);
  }
  // The rebuilt placement looks along the spot direction from the position.
  const Matrix &p = *light.get_matrix();
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_NEAR(p(i, 2), m(i, 2), 1e-6f) << i;
    EXPECT_NEAR(p(i, 3), m(i, 3), 1e-6f) << i;
  }
  EXPECT_EQ(p(3, 3), 1.0f);

  // A directional light travels along minus its position.
  Light sun;
  sun.set_position(0, 0, 1, 0);
  const Matrix &q = *sun.get_matrix();
  EXPECT_NEAR(q(2, 2), 1.0f, 1e-6f) << "its -Z axis is the light's direction (0, 0, -1)";
  // A directional light keeps w 0 in the rebuilt matrix as well.
  EXPECT_EQ(q(3, 3), 0.0f) << "w of the position";
}

TEST(Lighting, AttachAtANumberLeavesTheOthersEmpty) {
  Lighting l;
  Light light;
  // Attaching at index 3 grows the table to four entries and leaves 0 to 2 empty.
  l.attach(3, light);
  EXPECT_EQ(l.get_n_entries(), 4u);
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(l.get_attached_light(i), nullptr);
  EXPECT_EQ(l.get_attached_light(3), &light);
  // Asking past the end returns null rather than throwing, and detach(7) below is likewise
  // harmless.
  EXPECT_EQ(l.get_attached_light(40), nullptr);
  ProgramData d;
  l.update_shader_data(d, Matrix());
  // Empty entries write no uniforms at all, not even zeros.
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_FALSE(d.has_uniform("light_sources[" + std::to_string(i) + "].diffuse")) << i;
  EXPECT_TRUE(d.has_uniform("light_sources[3].position"));
  l.detach(7);
  l.detach(3);
  EXPECT_EQ(l.get_n_entries(), 4u) << "never shrinks";
  EXPECT_EQ(l.get_attached_light(3), nullptr);
}

TEST(Lighting, LightsOfTheLightingBeforeGoDark) {
  Light a0, a1, a2, b0;
  Lighting a, b;
  a.attach(0, a0);
  a.attach(1, a1);
  a.attach(5, a2);
  b.attach(0, b0);
  b0.set_diffuse(Color(0.5f, 0.5f, 0.5f, 1));
  ProgramData d;
  a.update_shader_data(d, Matrix());
  EXPECT_EQ(vec4_of(d, "light_sources[5].diffuse"), (V4{1, 1, 1, 1}));
  // b must zero the diffuse and specular of numbers that a filled and b leaves empty. Number 0 is
  // simply overwritten by b0.
  b.update_shader_data(d, Matrix());
  EXPECT_EQ(vec4_of(d, "light_sources[0].diffuse"), (V4{0.5f, 0.5f, 0.5f, 1}));
  for (const char *n : {"light_sources[1]", "light_sources[5]"}) {
    EXPECT_EQ(vec4_of(d, std::string(n) + ".diffuse"), (V4{0, 0, 0, 0})) << n;
    EXPECT_EQ(vec4_of(d, std::string(n) + ".specular"), (V4{0, 0, 0, 0})) << n;
  }
  EXPECT_FALSE(d.has_uniform("light_sources[2].diffuse")) << "numbers never written stay absent";
  a.update_shader_data(d, Matrix());
  EXPECT_EQ(vec4_of(d, "light_sources[1].diffuse"), (V4{1, 1, 1, 1})) << "back on";
}

TEST(Lighting, ItemFromAResourceCollection) {
  KvtTest::FixtureResources res;
  const Lighting &l = res.get<Lighting>("sun.lightn");
  EXPECT_EQ(l.get_ambient(), Color(0.1f, 0.2f, 0.3f, 1));
  EXPECT_EQ(l.get_sky_color(), Color(0.5f, 0.6f, 0.7f, 1));
  EXPECT_EQ(l.get_fog_color(), Color(0.25f, 0.25f, 0.25f, 1));
  EXPECT_NEAR(l.get_fog_density(), 0.0693f, 5e-5f);
  EXPECT_EQ(l.get_horizon_angle(), 1.5707964f);
  EXPECT_EQ(l.get_n_entries(), 3u);
  ASSERT_NE(l.get_attached_light(0), nullptr);
  EXPECT_EQ(l.get_attached_light(1), nullptr);
  ASSERT_NE(l.get_attached_light(2), nullptr);
  EXPECT_EQ(l.get_attached_light(0)->get_diffuse(), Color(1, 0.5f, 0.25f, 1));
  const Light &spot = *l.get_attached_light(2);
  EXPECT_EQ(spot.get_specular(), Color(0.5f, 0.5f, 0.5f, 1));
  EXPECT_NEAR(spot.get_spot_cutoff(), 0.7853982f, 1e-7f);
  EXPECT_EQ(spot.get_attenuation()[1], 0.5f);

  ProgramData d;
  // A pure translation leaves directions unchanged. The directional light stays (0, 0, 1, 0), and
  // the positional one is shifted by -5 in z to (1, 2, -2).
  Matrix view = Matrix::translation(Matrix::Vector3(0, 0, -5));
  l.update_shader_data(d, view);
  EXPECT_EQ(vec4_of(d, "light_sources[0].position"), (V4{0, 0, 1, 0})) << "directional: translation ignored";
  EXPECT_EQ(vec4_of(d, "light_sources[2].position"), (V4{1, 2, -2, 1})) << "positional: follows the view";
  V3 z = vec3_of(d, "eye_zenith_dir");
  EXPECT_EQ(z, (V3{0, 1, 0}));
}

TEST(Lighting, BadItems) {
  KvtTest::FixtureResources res;
  struct Case {
    const char *name;
    unsigned line;
    const char *text;
  } cases[] = {
      {"farlight.lightn", 2, "5000"},
      {"nofog.lightn", 1, "Lighting::set_fog_density"},
      {"badcutoff.lightn", 3, "Light::set_spot_cutoff"},
  };
  for (const Case &c : cases) {
    try {
      res.get<Lighting>(c.name);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const Kvt::DataFile::data_error &e) {
      // A file error carries the item name, the line of the bad statement, and the message of the
      // setter that refused the value.
      EXPECT_NE(e.get_source().find(c.name), std::string::npos) << e.what();
      EXPECT_EQ(e.get_line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  Lighting l;
  // 1024 is rejected and 1023 is accepted, so 1023 is the highest light number the loader takes.
  EXPECT_THROW(KvtTest::load_text<Lighting::Loader>(l, "light 1024 { };"), Kvt::DataFile::data_error);
  KvtTest::load_text<Lighting::Loader>(l, "light 1023 { }; light 1023 { diffuse 0 1 0; };");
  EXPECT_EQ(l.get_n_entries(), 1024u);
  EXPECT_EQ(l.get_attached_light(1023)->get_diffuse(), Color(0, 1, 0, 1)) << "a number used again replaces";
}

} // namespace
