// Clip planes and clippings in both modes: what they send (recorded), and the
// pixels a plane cuts away, the same in legacy and shader mode.

#include "gl/platform/except.h"
#include "gl/platform/matrix.h"
#include "gl/programs/clipping.h"
#include "gl/programs/clipplane.h"
#include "gl/programs/clipunit.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"

#include "core/except.h"

#include "../common/glenvironment.h"
#include "../common/glrecorder.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::GLRecorder;
using KvtTest::Recording;
using Vector3 = ClipPlane::Vector3;
using Vector4 = ClipPlane::Vector4;

// The recorded calls of one function, as "name(a, b)" texts.
std::vector<std::string> calls_of(const std::string &name) {
  // Collects the recorded calls of one function as text, so they can be compared with strings
  // built by call().
  std::vector<std::string> out;
  for (const KvtTest::GLCall &call : GLRecorder::get().calls_of(name))
    out.push_back(call.text());
  return out;
}

// Formats one enum argument in decimal, so expected call lists can be written from GL constants.
std::string call(const std::string &name, unsigned value) { return name + "(" + std::to_string(value) + ")"; }

// The dynamic_cast to a reference throws std::bad_cast if the uniform is not a vector of four
// floats.
Vector4 value_of(const ProgramData &data, const std::string &name) {
  const auto &v = dynamic_cast<const UniformVector<float, 4> &>(data.get_uniform(name));
  return Vector4(v.get()[0], v.get()[1], v.get()[2], v.get()[3]);
}

struct Clippings : ::testing::Test {
  static void SetUpTestSuite() {
    KVT_GL_HOOK(KVT_legacy_features, glClipPlane);
  }
  // Unbinds the current clipping and every unit's plane, so each test starts with no clip state.
  // Then requires that no GL error is left pending.
  void TearDown() override {
    Clipping::unbind();
    for (unsigned i = 0; i < ClipUnit::get_n_units(); ++i)
      ClipPlane::unbind_from(i);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

// Left and right of the 64x64 window after a white quad over all of it, cut
// by whatever clipping is bound.
std::pair<int, int> draw_halves(bool shader) {
  // In shader mode four vertices are drawn without attribute arrays; the vertex shader builds
  // positions from gl_VertexID. Legacy mode draws the same white strip in immediate mode. The red
  // channel is read back: 255 where drawn, 0 where cleared.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (shader)
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  else {
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(-1, 1);
    glVertex2f(1, 1);
    glEnd();
  }
  unsigned char left[4] = {}, right[4] = {};
  // Pixel 10 lies at clip x = 10.5/64*2-1 ≈ -0.67 and pixel 54 at ≈ +0.70. These are on opposite
  // sides of the plane x = 0.
  glReadPixels(10, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
  glReadPixels(54, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
  return {left[0], right[0]};
}

// gl_VertexID%2 gives x = -1, 1, -1, 1 and gl_VertexID/2 gives y = -1, -1, 1, 1: the same strip as
// the legacy quad. The distance is dot(v, equation), so (1,0,0,0) yields x, which is negative on
// the left.
const char clip_shader[] = "#pragma KVT stage(vertex)\n"
                           "struct ClipPlane { vec4 equation; };\n"
                           "uniform ClipPlane clip_planes[1];\n"
                           "out float gl_ClipDistance[1];\n"
                           "void main()\n"
                           "{\n"
                           "  vec4 v = vec4(float(gl_VertexID%2)*2.0-1.0, float(gl_VertexID/2)*2.0-1.0, 0.0, 1.0);\n"
                           "  gl_Position = v;\n"
                           "  gl_ClipDistance[0] = dot(v, clip_planes[0].equation);\n"
                           "}\n"
                           "#pragma KVT stage(fragment)\n"
                           "layout(location=0) out vec4 frag_color;\n"
                           "void main() { frag_color = vec4(1.0); }\n";

TEST_F(Clippings, OnePlaneCutsTheSameHalfInBothModes) {
  ClipPlane right_half(Vector4(1, 0, 0, 0));
  Clipping clipping;
  clipping.attach(0, right_half);

  // Attaching alone clips nothing; only bind affects drawing.
  EXPECT_EQ(draw_halves(false), std::make_pair(255, 255)) << "nothing bound yet";
  clipping.bind(true);
  EXPECT_EQ(draw_halves(false), std::make_pair(0, 255)) << "legacy";
  Clipping::unbind();

  Program program(clip_shader);
  program.bind();
  ProgramData data;
  // With the identity matrix the equation reaches the shader unchanged.
  clipping.update_shader_data(data, Matrix());
  data.apply();
  // Mesa's software rasteriser applies every distance the shader writes,
  // enabled or not, so only the enabled state tells a clipping bound in shader
  // mode from none.
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0), GL_FALSE);
  // bind(false) is shader mode. It enables the GL_CLIP_DISTANCE slots that bind(true) left off.
  clipping.bind(false);
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0), GL_TRUE);
  EXPECT_EQ(draw_halves(true), std::make_pair(0, 255)) << "shader";
  Clipping::unbind();
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0), GL_FALSE);
  Program::unbind();
}

// Binding the current clipping again, or unbinding when none is bound, must record no GL calls in
// either mode.
TEST_F(Clippings, RebindingCostsNothing) {
  GLRecorder &rec = GLRecorder::get();
  ClipPlane a(Vector4(1, 0, 0, 0)), b(Vector4(0, 1, 0, 0));
  Clipping clipping;
  clipping.attach(0, a);
  // Slot 2 is filled while slot 1 stays empty; gaps between slots are allowed.
  clipping.attach(2, b);
  for (bool legacy : {true, false}) {
    clipping.bind(legacy);
    {
      Recording recording;
      clipping.bind(legacy);
    }
    EXPECT_TRUE(rec.calls().empty()) << "legacy " << legacy << ": " << rec.text();
  }
  Clipping::unbind();
  {
    Recording recording;
    Clipping::unbind();
  }
  EXPECT_TRUE(rec.calls().empty()) << rec.text();
}

// The unit count equals GL_MAX_CLIP_PLANES. Slot n is out of range for attach and bind_to, each
// throwing out_of_range with its own what() text. detach past the end is silently ignored, and
// slot n-1 works.
TEST_F(Clippings, SlotsPastTheUnits) {
  unsigned n = ClipUnit::get_n_units();
  GLint max = 0;
  glGetIntegerv(GL_MAX_CLIP_PLANES, &max);
  EXPECT_EQ(n, unsigned(max));
  ClipPlane plane;
  Clipping clipping;
  try {
    clipping.attach(n, plane);
    ADD_FAILURE() << "attached past the units";
  } catch (const std::out_of_range &e) {
    EXPECT_EQ(std::string(e.what()), "Clipping::attach");
  }
  EXPECT_EQ(clipping.get_plane(n), nullptr);
  try {
    plane.bind_to(n);
    ADD_FAILURE() << "bound past the units";
  } catch (const std::out_of_range &e) {
    EXPECT_EQ(std::string(e.what()), "ClipUnit::get_unit");
  }
  EXPECT_NO_THROW(clipping.detach(n + 5));
  clipping.attach(n - 1, plane);
  EXPECT_EQ(clipping.get_plane(n - 1), &plane);
}

TEST_F(Clippings, ShaderModeSwitchesEverySlot) {
  GLRecorder &rec = GLRecorder::get();
  ClipPlane p[4];
  Clipping four, two;
  for (unsigned i = 0; i < 4; ++i)
    four.attach(i, p[i]);
  two.attach(0, p[0]);
  two.attach(1, p[1]);
  four.bind(false);
  {
    Recording recording;
    // Replacing four with two in shader mode re-enables slots 0 and 1 even though they were
    // already on, and disables 2 and 3. Every slot of either clipping gets exactly one call.
    two.bind(false);
  }
  EXPECT_EQ(calls_of("glEnable"), (std::vector<std::string>{call("glEnable", GL_CLIP_DISTANCE0),
                                                              call("glEnable", GL_CLIP_DISTANCE0 + 1)}))
      << rec.text();
  EXPECT_EQ(calls_of("glDisable"), (std::vector<std::string>{call("glDisable", GL_CLIP_DISTANCE0 + 2),
                                                               call("glDisable", GL_CLIP_DISTANCE0 + 3)}))
      << rec.text();
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0 + 3), GL_FALSE);

  // From legacy to shader mode: the old planes go off and leave their units
  // first.
  two.bind(true);
  EXPECT_EQ(ClipUnit::get_unit(1).get_plane(), &p[1]);
  {
    Recording recording;
    // The first recorded call is a glDisable of an old legacy plane. Then come four glEnable calls
    // for distances 0 to 3, and both units end up empty.
    four.bind(false);
  }
  std::vector<std::string> names = rec.names();
  EXPECT_EQ(calls_of("glDisable"), (std::vector<std::string>{call("glDisable", GL_CLIP_PLANE0),
                                                               call("glDisable", GL_CLIP_PLANE0 + 1)}))
      << rec.text();
  EXPECT_EQ(rec.count("glEnable"), 4u) << rec.text();
  EXPECT_EQ(names.front(), "glDisable");
  EXPECT_EQ(ClipUnit::get_unit(0).get_plane(), nullptr);
  EXPECT_EQ(ClipUnit::get_unit(1).get_plane(), nullptr);
  // Attach and detach act at once on the current clipping.
  {
    Recording recording;
    // On the current clipping, detach disables distance 3 at once and attach re-enables it. These
    // are the only two calls.
    four.detach(3);
    four.attach(3, p[2]);
  }
  EXPECT_EQ(rec.text(), "glDisable(" + std::to_string(GL_CLIP_DISTANCE0 + 3) + ")\nglEnable(" +
                            std::to_string(GL_CLIP_DISTANCE0 + 3) + ")\n");
}

TEST_F(Clippings, EquationsReachGLAtOnceOnlyWhenLoaded) {
  GLRecorder &rec = GLRecorder::get();
  ClipPlane plane(Vector4(1, 2, 3, 4));
  {
    Recording recording;
    // An unbound plane's new equation is only stored; nothing reaches GL until bind_to loads it.
    plane.set_equation(Vector4(0, 1, 0, 0));
  }
  EXPECT_TRUE(rec.calls().empty()) << rec.text();
  plane.bind_to(3);
  {
    Recording recording;
    plane.bind_to(3);
  }
  EXPECT_TRUE(rec.calls().empty()) << "a loaded plane was sent again: " << rec.text();
  {
    Recording recording;
    // Once bound, a change is sent at once with exactly one glClipPlane to that unit, and
    // glGetClipPlane reads the new values back.
    plane.set_equation(Vector4(0, 0, 1, 2));
  }
  ASSERT_EQ(rec.count("glClipPlane"), 1u) << rec.text();
  EXPECT_EQ(rec.calls()[0].args[0].i, GL_CLIP_PLANE0 + 3);
  double eq[4] = {};
  glGetClipPlane(GL_CLIP_PLANE0 + 3, eq);
  EXPECT_EQ(eq[2], 1.0);
  EXPECT_EQ(eq[3], 2.0);

  ClipPlane given(Vector3(0, 0, 1), Vector3(0, 0, 2));
  // (0,0,2,-2) is the second vector followed by minus its dot with the first: -(0*0+0*0+1*2) = -2.
  // set_plane gives the same plane with a unit normal, (0,0,1,-1).
  EXPECT_EQ(given.get_equation(), Vector4(0, 0, 2, -2));
  ClipPlane normalised;
  normalised.set_plane(Vector3(0, 0, 1), Vector3(0, 0, 2));
  EXPECT_EQ(normalised.get_equation(), Vector4(0, 0, 1, -1));
}

// A destroyed plane leaves its units and clippings: nothing reads it later,
// and a new plane at the same place is loaded, not taken for the old one.
TEST_F(Clippings, DestroyedPlanesAndClippingsLeaveNothingBehind) {
  GLRecorder &rec = GLRecorder::get();
  Clipping clipping;
  auto plane = std::make_unique<ClipPlane>(Vector4(1, 0, 0, 0));
  clipping.attach(1, *plane);
  clipping.bind(true);
  EXPECT_EQ(glIsEnabled(GL_CLIP_PLANE0 + 1), GL_TRUE);
  // Destroying a bound plane disables its GL plane and empties both its unit and its slot in the
  // clipping.
  plane.reset();
  EXPECT_EQ(glIsEnabled(GL_CLIP_PLANE0 + 1), GL_FALSE);
  EXPECT_EQ(ClipUnit::get_unit(1).get_plane(), nullptr);
  EXPECT_EQ(clipping.get_plane(1), nullptr);
  plane = std::make_unique<ClipPlane>(Vector4(-1, 0, 0, 0));
  {
    Recording recording;
    // The new plane is loaded with one glClipPlane, even if it sits at the old address. The
    // equation (-1,0,0,0) keeps the left half, so the draw gives (255, 0).
    clipping.attach(1, *plane);
  }
  EXPECT_EQ(rec.count("glClipPlane"), 1u) << rec.text();
  EXPECT_EQ(draw_halves(false), std::make_pair(255, 0));

  // In shader mode too.
  auto shader_clipping = std::make_unique<Clipping>();
  shader_clipping->attach(0, *plane);
  shader_clipping->bind(false);
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0), GL_TRUE);
  plane.reset();
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0), GL_FALSE);
  // The current clipping, destroyed, is unbound first.
  ClipPlane other;
  shader_clipping->attach(2, other);
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0 + 2), GL_TRUE);
  // Destroying the current clipping unbinds it: current() becomes null and distance 2 goes off.
  shader_clipping.reset();
  EXPECT_EQ(Clipping::current(), nullptr);
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0 + 2), GL_FALSE);
}

TEST_F(Clippings, ShaderDataInEyeSpace) {
  ClipPlane a(Vector4(1, 0, 0, 0)), b(Vector4(0, 1, 0, -2));
  Clipping clipping;
  clipping.attach(0, a);
  clipping.attach(2, b);
  ProgramData data;
  clipping.update_shader_data(data, Matrix());
  // Only the attached slots 0 and 2 get uniforms; empty slot 1 produces no name.
  EXPECT_EQ(data.get_uniform_names(),
            (std::vector<std::string>{"clip_planes[0].equation", "clip_planes[2].equation"}));
  EXPECT_EQ(value_of(data, "clip_planes[2].equation"), Vector4(0, 1, 0, -2));

  // Moved by (5, 0, 0) into eye space, the plane x >= 0 becomes x >= 5.
  ProgramData moved;
  // The equation is expressed in eye space. The eye point x = 5 gives 1*5 + (-5) = 0, so it lies
  // on the plane, and every point with x >= 5 is kept.
  clipping.update_shader_data(moved, Matrix::translation(Vector3(5, 0, 0)));
  EXPECT_EQ(value_of(moved, "clip_planes[0].equation"), Vector4(1, 0, 0, -5));

  ProgramData untouched;
  Matrix singular = Matrix::scaling(Vector3(1, 0, 1));
  // The scaling flattens y, so it cannot be inverted and the call throws. The target data stays
  // empty, so nothing is written before the throw.
  EXPECT_THROW(clipping.update_shader_data(untouched, singular), Kvt::LinAl::not_invertible);
  EXPECT_TRUE(untouched.get_uniform_names().empty());
}

} // namespace
