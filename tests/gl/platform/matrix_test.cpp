/*
 * Checks the 4×4 Matrix type and MatrixStack: element layout, the builders against hand-computed
 * elements, points pushed through transforms, products and inverse against the LinAl reference,
 * and the invalid_argument each degenerate projection throws. The stack tests install a recording
 * ContextQueries in a child process, so GL mode and load calls become strings whose order shows
 * when a stack switches mode and uploads its top. Each recorder case gets its own process because
 * detection and loaded pointers are fixed once per process.
 */
#include "gl/platform/contextqueries.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/matrix.h"
#include "gl/platform/matrixstack.h"

#include "isolated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Kvt::GL::Matrix;
using Vec3 = Kvt::LinAl::Vector<float, 3>;
using Vec4 = Kvt::LinAl::Vector<float, 4>;

namespace {

const float pi = 3.14159265358979f;

// Treats p as a point with w = 1 and divides by the resulting w, so perspective cases compare
// normalised device coordinates.
Vec3 apply(const Matrix &m, const Vec3 &p) {
  Vec4 r = m * Vec4(p, 1.0f);
  return Vec3(r.x / r.w, r.y / r.w, r.z / r.w);
}

void expect_near(const Vec3 &a, const Vec3 &b, const std::string &name) {
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NEAR(a[i], b[i], 1e-5f) << name << " component " << i;
}

// Every element not named in set is expected to be zero; if an index is named twice, the last
// value wins.
void expect_elements(const Matrix &m, const std::vector<std::pair<unsigned, float>> &set, const std::string &name) {
  for (unsigned i = 0; i < 16; ++i) {
    float expected = 0;
    for (auto &[index, value] : set)
      if (index == i)
        expected = value;
    EXPECT_NEAR(m[i], expected, 1e-6f) << name << " element " << i;
  }
}

} // namespace

TEST(Matrix, IdentityAndElementAccess) {
  Matrix m;
  expect_elements(m, {{0, 1}, {5, 1}, {10, 1}, {15, 1}}, "identity");
  // Indices past 15 throw out_of_range carrying the operator's name, which the far index below
  // checks.
  EXPECT_THROW(m[16], std::out_of_range);
  try {
    m[100];
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "Matrix::operator[]");
  }
  float values[16];
  for (unsigned i = 0; i < 16; ++i)
    values[i] = float(i + 1);
  Matrix v(values);
  // Values are 1..16 in storage order, so index 13 holds 14; that it is also (1,3) shows
  // column-major storage, index = 4 × column + row.
  EXPECT_EQ(v[4 * 3 + 1], 14.0f); // row 1, column 3
  EXPECT_EQ(v(1, 3), 14.0f);
}

TEST(Matrix, Builders) {
  expect_elements(Matrix::translation(Vec3(1, 2, 3)), {{0, 1}, {5, 1}, {10, 1}, {15, 1}, {12, 1}, {13, 2}, {14, 3}},
                  "translation");
  expect_elements(Matrix::scaling(Vec3(2, 3, 4)), {{0, 2}, {5, 3}, {10, 4}, {15, 1}}, "scaling");
  // With fov pi/2 and aspect 1 the focal factor is 1; near 1 and far 3 give (far+near)/(near−far)
  // = −2 at element 10 and 2·far·near/(near−far) = −3 at 14, the same matrix the symmetric
  // frustums below must build.
  expect_elements(Matrix::perspective(pi / 2, 1, 1, 3), {{0, 1}, {5, 1}, {10, -2}, {11, -1}, {14, -3}}, "perspective");
  expect_elements(Matrix::ortho(-1, 1, -1, 1, -1, 1), {{0, 1}, {5, 1}, {10, -1}, {15, 1}}, "ortho unit");
  expect_elements(Matrix::frustum(-1, 1, -1, 1, 1, 3), {{0, 1}, {5, 1}, {10, -2}, {11, -1}, {14, -3}}, "frustum");
  expect_elements(Matrix::frustum_centered(2, 2, 1, 3), {{0, 1}, {5, 1}, {10, -2}, {11, -1}, {14, -3}},
                  "frustum_centered");
  EXPECT_EQ(Matrix().translate(Vec3(4, 5, 6)), Matrix::translation(Vec3(4, 5, 6)));
  EXPECT_EQ(Matrix().scale(Vec3(4, 5, 6)), Matrix::scaling(Vec3(4, 5, 6)));
  EXPECT_EQ(Matrix().rotate(0.3f, Vec3(1, 2, 3)), Matrix::rotation(0.3f, Vec3(1, 2, 3)));
}

TEST(Matrix, PointsThroughTransforms) {
  // Axes of length 2 and 3 show the axis is normalised. In a product the right factor acts first:
  // (1,0,0) turns to (0,1,0) and then moves to (10,1,0), or moves to (11,0,0) and then turns to
  // (0,11,0).
  struct Case {
    const char *name;
    Matrix m;
    Vec3 in, out;
  } cases[] = {
      {"rotation about a long z axis", Matrix::rotation(pi / 2, Vec3(0, 0, 2)), Vec3(1, 0, 0), Vec3(0, 1, 0)},
      {"rotation about x", Matrix::rotation(pi / 2, Vec3(1, 0, 0)), Vec3(0, 1, 0), Vec3(0, 0, 1)},
      {"rotation about y", Matrix::rotation(pi / 2, Vec3(0, 3, 0)), Vec3(0, 0, 1), Vec3(1, 0, 0)},
      {"rotate first, then move", Matrix::translation(Vec3(10, 0, 0)) * Matrix::rotation(pi / 2, Vec3(0, 0, 1)),
       Vec3(1, 0, 0), Vec3(10, 1, 0)},
      {"move first, then rotate", Matrix::rotation(pi / 2, Vec3(0, 0, 1)) * Matrix::translation(Vec3(10, 0, 0)),
       Vec3(1, 0, 0), Vec3(0, 11, 0)},
      {"translate() appends on the right", Matrix::translation(Vec3(1, 0, 0)).scale(Vec3(2, 2, 2)), Vec3(1, 1, 1),
       Vec3(3, 2, 2)},
      {"top left origin", Matrix::ortho_topleft(800, 600), Vec3(0, 0, 0), Vec3(-1, 1, 0)},
      {"top left corner", Matrix::ortho_topleft(800, 600), Vec3(800, 600, 0), Vec3(1, -1, 0)},
      {"bottom left origin", Matrix::ortho_bottomleft(800, 600), Vec3(0, 0, 0), Vec3(-1, -1, 0)},
      {"bottom left corner", Matrix::ortho_bottomleft(800, 600), Vec3(800, 600, 0), Vec3(1, 1, 0)},
      {"centred", Matrix::ortho_centered(800, 600), Vec3(400, -300, 0), Vec3(1, -1, 0)},
      {"perspective near plane", Matrix::perspective(pi / 2, 2, 1, 3), Vec3(2, 1, -1), Vec3(1, 1, -1)},
      {"perspective far plane", Matrix::perspective(pi / 2, 2, 1, 3), Vec3(-6, 3, -3), Vec3(-1, 1, 1)},
      {"zero axis rotates nothing", Matrix::rotation(1.0f, Vec3(0, 0, 0)), Vec3(1, 2, 3), Vec3(1, 2, 3)},
  };
  // For perspective(pi/2, 2, 1, 3), (2,1,−1) maps to (1,1,−1) with w 1, and (−6,3,−3) maps to
  // (−3,3,3) over w 3, giving (−1,1,1): near and far land on z −1 and 1.
  for (const Case &c : cases)
    expect_near(apply(c.m, c.in), c.out, c.name);
  // ortho_topleft flips y: scale −2/600 with offset 1 sends y 0 to 1 and y 600 to −1.
  EXPECT_NEAR(Matrix::ortho_topleft(800, 600)[5], -2.0f / 600, 1e-9f);
  EXPECT_EQ(Matrix::ortho_topleft(800, 600)[13], 1.0f);
}

TEST(Matrix, ProductMatchesTheElementDefinition) {
  float a[16], b[16];
  for (unsigned i = 0; i < 16; ++i) {
    a[i] = float(i) * 0.37f - 2.0f;
    b[i] = float(15 - i) * 1.13f + 0.5f;
  }
  // The product and the compound *= must both match the LinAl product of the same 16 floats
  // element for element.
  Matrix p = Matrix(a) * Matrix(b);
  Kvt::LinAl::Matrix<float, 4, 4> reference = Kvt::LinAl::Matrix<float, 4, 4>(a) * Kvt::LinAl::Matrix<float, 4, 4>(b);
  EXPECT_EQ(p, reference);
  Matrix c(a);
  c *= Matrix(b);
  EXPECT_EQ(c, reference);
  // The forward transform maps (1,1,1) to (2,4,8) + (1,2,3) = (3,6,11), so the inverse must bring
  // that point back.
  Matrix inv = Kvt::LinAl::inverse(Matrix::translation(Vec3(1, 2, 3)) * Matrix::scaling(Vec3(2, 4, 8)));
  expect_near(apply(inv, Vec3(3, 6, 11)), Vec3(1, 1, 1), "inverse");
}

TEST(Matrix, RefusedProjections) {
  struct Case {
    const char *name;
    std::function<Matrix()> build;
    const char *what;
  } cases[] = {
      {"ortho near = far", [] { return Matrix::ortho(-1, 1, -1, 1, 2, 2); }, "Matrix::ortho"},
      {"ortho left = right", [] { return Matrix::ortho(1, 1, -1, 1, 0, 2); }, "Matrix::ortho"},
      {"ortho bottom = top", [] { return Matrix::ortho(0, 1, 1, 1, 0, 2); }, "Matrix::ortho"},
      {"ortho_topleft width 0", [] { return Matrix::ortho_topleft(0, 600); }, "Matrix::ortho"},
      {"ortho_centered height 0", [] { return Matrix::ortho_centered(800, 0); }, "Matrix::ortho"},
      {"ortho_bottomleft width 0", [] { return Matrix::ortho_bottomleft(0, 1); }, "Matrix::ortho"},
      {"frustum near 0", [] { return Matrix::frustum(-1, 1, -1, 1, 0, 3); }, "Matrix::frustum"},
      {"frustum near < 0", [] { return Matrix::frustum(-1, 1, -1, 1, -1, 3); }, "Matrix::frustum"},
      {"frustum near = far", [] { return Matrix::frustum(-1, 1, -1, 1, 3, 3); }, "Matrix::frustum"},
      {"frustum left = right", [] { return Matrix::frustum(1, 1, -1, 1, 1, 3); }, "Matrix::frustum"},
      {"frustum_centered width 0", [] { return Matrix::frustum_centered(0, 1, 1, 3); }, "Matrix::frustum"},
      {"perspective aspect 0", [] { return Matrix::perspective(1, 0, 1, 3); }, "Matrix::frustum"},
      {"perspective fov 0", [] { return Matrix::perspective(0, 1, 1, 3); }, "Matrix::frustum"},
      {"perspective near > far", [] { return Matrix::perspective(1, 1, 4, 3); }, "Matrix::frustum"},
  };
  // Derived builders report the check they fail: ortho_* give "Matrix::ortho", perspective and
  // frustum_centered give "Matrix::frustum". A builder that returns normally counts as a failure.
  for (const Case &c : cases) {
    try {
      c.build();
      ADD_FAILURE() << c.name << " did not throw";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.what) << c.name;
    }
  }
}

namespace {

// GL's matrix functions as the stacks call them, recorded instead of run.
std::vector<std::string> calls;

void record_mode(unsigned mode) {
  calls.push_back("mode " + std::to_string(mode));
}

// Records element 12, where translation builders put the x offset, so each upload shows which
// matrix was sent.
void record_load(const float *m) {
  calls.push_back("load " + std::to_string(m[12]));
}

const char *version_text = "3.3 Recorder";
int profile_mask = 2;

const unsigned char *recorder_string(unsigned name) {
  if (name == 0x1F02)
    return reinterpret_cast<const unsigned char *>(version_text);
  return reinterpret_cast<const unsigned char *>(name == 0x1F01 ? "Recorder" : "");
}

// Reports profile_mask only for query 0x9126; every other integer query reads 0.
void recorder_integer(unsigned name, int *value) {
  *value = name == 0x9126 ? profile_mask : 0;
}

// Records every lookup but resolves only glMatrixMode and glLoadMatrixf to the recorders; other
// names get nullptr.
Kvt::GL::ProcAddress recorder_lookup(const char *name) {
  std::string n = name;
  calls.push_back("lookup " + n);
  if (n == "glMatrixMode")
    return reinterpret_cast<Kvt::GL::ProcAddress>(record_mode);
  if (n == "glLoadMatrixf")
    return reinterpret_cast<Kvt::GL::ProcAddress>(record_load);
  return nullptr;
}

// Installs the recorder in the child before body runs, so the layer's first query sees it. An
// exception from body is recorded as "threw …", and only the two matrix lookups are kept in the
// returned text.
std::string with_recorder(int mask, const std::function<void()> &body) {
  return KvtTest::run_isolated([&] {
    profile_mask = mask;
    Kvt::GL::ContextQueries q;
    q.get_string = recorder_string;
    q.get_integer = recorder_integer;
    q.get_proc_address = recorder_lookup;
    Kvt::GL::ContextQueries::set_current(q);
    std::string out;
    try {
      body();
    } catch (const std::exception &e) {
      calls.push_back(std::string("threw ") + e.what());
    }
    for (const std::string &c : calls) {
      if (c.compare(0, 7, "lookup ") == 0 && c != "lookup glMatrixMode" && c != "lookup glLoadMatrixf")
        continue;
      out += (out.empty() ? "" : ", ") + c;
    }
    return out;
  });
}

} // namespace

TEST(MatrixStack, PlainStack) {
  Kvt::GL::MatrixStack stack;
  // A default stack has mode 0 and one identity entry, and that bottom entry can never be popped.
  EXPECT_EQ(stack.get_mode(), 0u);
  try {
    stack.pop();
    ADD_FAILURE() << "pop of the last entry";
  } catch (const Kvt::GL::stack_underflow &e) {
    EXPECT_STREQ(e.what(), "MatrixStack::pop()");
  }
  EXPECT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack.top(), Matrix());
  // A stack without a mode never asks GL, also where there is no context.
  stack.push();
  stack *= Matrix::translation(Vec3(1, 0, 0));
  stack.multiply(Matrix::scaling(Vec3(2, 2, 2)));
  // Translation then scaling on the top gives T·S, mapping (1,1,1) to (2,2,2) + (1,0,0) = (3,2,2).
  expect_near(apply(stack.top(), Vec3(1, 1, 1)), Vec3(3, 2, 2), "product on the top");
  stack.push();
  stack = Matrix::translation(Vec3(5, 5, 5));
  EXPECT_EQ(stack.size(), 3u);
  stack.pop();
  expect_near(apply(stack.top(), Vec3(1, 1, 1)), Vec3(3, 2, 2), "after pop");
  stack.pop();
  EXPECT_EQ(stack.top(), Matrix());
  EXPECT_THROW(stack.pop(), Kvt::GL::stack_underflow);
}

// Each expected string starts with the two lookups only once, so later calls in the same child
// reuse the loaded pointers.
TEST(MatrixStack, UpdatesReachGL) {
  using Kvt::GL::MatrixStack;
  struct Case {
    const char *name;
    int mask;
    std::function<void()> body;
    std::string expected;
  } cases[] = {
      {"model-view needs no mode switch", 2,
       [] { MatrixStack::modelview().load(Matrix::translation(Vec3(1, 0, 0))); },
       "lookup glLoadMatrixf, lookup glMatrixMode, load 1.000000"},
      {"projection then model-view switch twice", 2,
       [] {
         // Traced: projection is not selected, so mode 5889 then load 2. Model-view needs mode
         // 5888 then load 3. The next *= only loads, with x offset 3 + 1 = 4.
         MatrixStack::projection() = Matrix::translation(Vec3(2, 0, 0));
         MatrixStack::modelview() *= Matrix::translation(Vec3(3, 0, 0));
         MatrixStack::modelview() *= Matrix::translation(Vec3(1, 0, 0));
       },
       "lookup glLoadMatrixf, lookup glMatrixMode, mode 5889, load 2.000000, mode 5888, load 3.000000, "
       "load 4.000000"},
      {"push then pop loads the previous top", 2,
       [] {
         MatrixStack &s = MatrixStack::modelview();
         s.push();
         s.load(Matrix::translation(Vec3(7, 0, 0)));
         // pop reloads the entry below, the identity, whose element 12 is 0.
         s.pop();
       },
       "lookup glLoadMatrixf, lookup glMatrixMode, load 7.000000, load 0.000000"},
      {"stacks of one mode share the selection", 2,
       [] {
         // 0x1701 is 5889, the mode projection() selects in the expected text, so after other has
         // switched to it projection() loads without a second mode call.
         MatrixStack other(0x1701);
         other.load(Matrix());
         MatrixStack::projection().load(Matrix());
       },
       "lookup glLoadMatrixf, lookup glMatrixMode, mode 5889, load 0.000000, load 0.000000"},
      {"core profile", 1,
       [] {
         // Mask 1 makes the recorder report a profile without KVT_legacy_features. Each load
         // throws and neither matrix lookup is recorded, yet top() holds the new matrix and a
         // mode-less stack still loads.
         MatrixStack &s = MatrixStack::projection();
         for (int i = 0; i < 2; ++i) {
           try {
             s.load(Matrix::translation(Vec3(1, 0, 0)));
           } catch (const Kvt::GL::unsupported_extension &e) {
             calls.push_back(std::string("unsupported ") + e.what());
           }
         }
         // The top changed all the same; a plain stack still works.
         calls.push_back("top " + std::to_string(s.top()[12]));
         MatrixStack plain;
         plain.load(Matrix());
       },
       "unsupported GL_KVT_legacy_features, unsupported GL_KVT_legacy_features, top 1.000000"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(with_recorder(c.mask, c.body), c.expected) << c.name;
}
