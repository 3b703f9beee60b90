// A depth-sorted scene of overlapping, half-transparent quads drawn with
// alpha blending: the centre pixel matches the blend computed on the CPU in
// depth order, whatever order the quads were added in, and the reverse
// blend when the scene sorts front to back.

#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/platform/blend.h"
#include "gl/render/boundingsphere.h"
#include "gl/render/camera.h"
#include "gl/render/renderable.h"
#include "gl/render/renderer.h"
#include "gl/render/zsortedscene.h"

#include "../common/glenvironment.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using RGB = std::array<float, 3>;
using Vector3 = Matrix::Vector3;

const int size = 32;

// A 2x2 quad facing the camera in one colour, drawn on the fixed-function
// path.
class Quad : public PlacedRenderable {
public:
  Quad(const RGB &c, float alpha) : colour(c), mesh((COLOR4_FLOAT, VERTEX3)), sphere(Vector3(0, 0, 0), 1.5f) {
    MeshBuilder b(mesh);
    b.color(c[0], c[1], c[2], alpha);
    b.begin(TRIANGLE_STRIP);
    b.vertex(-1, -1);
    b.vertex(1, -1);
    b.vertex(-1, 1);
    b.vertex(1, 1);
    b.end();
  }

  const BoundingSphere *get_bounding_sphere() const override { return &sphere; }

  void render(Renderer &r, Kvt::GL::Tag) const override {
    r.push_state();
    r.transform(matrix);
    mesh.draw(r);
    r.pop_state();
  }

  RGB colour;

private:
  Mesh mesh;
  BoundingSphere sphere;
};

RGB centre_pixel() {
  unsigned char p[4] = {};
  glReadPixels(size / 2, size / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

// Source-alpha blending of the colours in the order given, over black.
RGB blended(const std::vector<const Quad *> &order, float alpha) {
  RGB c = {0, 0, 0};
  for (const Quad *q : order)
    for (unsigned i = 0; i < 3; ++i)
      c[i] = q->colour[i] * alpha + c[i] * (1 - alpha);
  return c;
}

void expect_close(const RGB &got, const RGB &want, const std::string &what) {
  // Each blend step rounds to 8 bits.
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NEAR(want[i], got[i], 3.0f / 255.0f) << what << " channel " << i;
}

} // namespace

TEST(ZSortedSceneDraw, OverlappingBlendedQuads) {
  const float alpha = 0.5f;
  Quad red({1, 0, 0}, alpha), green({0, 1, 0}, alpha), blue({0, 0, 1}, alpha);
  // Each quad is scaled with its distance, so all fill the same part of the
  // view around the centre.
  const float depths[3] = {-3, -6, -12};

  Camera camera;
  camera.set_field_of_view(1.5707963f);
  camera.set_aspect_ratio(1);
  camera.set_depth_clip(0.5f, 50);

  std::vector<Quad *> quads = {&red, &green, &blue};
  std::sort(quads.begin(), quads.end());
  unsigned permutation = 0;
  do {
    // The quads take the depths in this permutation's order; the scene gets
    // them in a fixed (address) order, so sorting must do the work.
    for (unsigned i = 0; i < 3; ++i)
      quads[i]->set_matrix(Matrix::translation(Vector3(0, 0, depths[i])).scale(Vector3(-depths[i], -depths[i], 1)));
    const std::vector<const Quad *> back_to_front = {quads[2], quads[1], quads[0]};
    const std::vector<const Quad *> front_to_back = {quads[0], quads[1], quads[2]};

    for (ZSortedScene::SortOrder order : {ZSortedScene::BACK_TO_FRONT, ZSortedScene::FRONT_TO_BACK}) {
      ZSortedScene scene;
      scene.set_order(order);
      scene.add(red);
      scene.add(green);
      scene.add(blue);

      glViewport(0, 0, size, size);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      Blend::alpha().bind();
      {
        Renderer renderer(&camera);
        renderer.render(scene);
      }
      Blend::unbind();
      const std::string what = "permutation " + std::to_string(permutation) +
                               (order == ZSortedScene::BACK_TO_FRONT ? ", back to front" : ", front to back");
      expect_close(centre_pixel(), blended(order == ZSortedScene::BACK_TO_FRONT ? back_to_front : front_to_back, alpha),
                   what);
    }
    ++permutation;
  } while (std::next_permutation(quads.begin(), quads.end()));
  EXPECT_EQ(6u, permutation);
}
