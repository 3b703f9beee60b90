// Scenes and slots: frustum culling against hand-computed plane distances,
// the drawing order of the three kinds of scene, the depth sort with its
// references and its memory of the last order, and slots. Nothing is drawn
// (the members only log), but the renderer the scenes draw through needs a
// context.

#include "render_helpers.h"

#include "datafile/except.h"
#include "gl/animation/animatedobject.h"
#include "gl/render/boundingsphere.h"
#include "gl/render/camera.h"
#include "gl/render/object.h"
#include "gl/render/orderedscene.h"
#include "gl/render/renderable.h"
#include "gl/render/renderer.h"
#include "gl/render/simplescene.h"
#include "gl/render/slot.h"
#include "gl/render/zsortedscene.h"

#include "../common/glenvironment.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using Vector3 = Matrix::Vector3;

const float PI_2 = 1.5707963267948966f;

// A renderable that writes its name into a shared log when drawn.
struct Item : Renderable {
  std::string name;
  std::vector<std::string> *log;
  Matrix matrix;
  BoundingSphere sphere;
  bool has_matrix = true;
  bool has_sphere = true;
  unsigned setups = 0;
  unsigned finishes = 0;

  Item(const std::string &n, std::vector<std::string> &l, const Vector3 &at = Vector3(0, 0, -5), float radius = 1)
      : name(n), log(&l), matrix(Matrix::translation(at)), sphere(Vector3(0, 0, 0), radius) {}

  const Matrix *get_matrix() const override { return has_matrix ? &matrix : nullptr; }
  const BoundingSphere *get_bounding_sphere() const override { return has_sphere ? &sphere : nullptr; }
  void setup_frame(Renderer &) override { ++setups; }
  void finish_frame() override { ++finishes; }
  void render(Renderer &, Tag) const override { log->push_back(name); }
};

std::string joined(std::vector<std::string> &log) {
  std::string all;
  for (const std::string &s : log)
    all += (all.empty() ? "" : " ") + s;
  log.clear();
  return all;
}

// Perspective, 90 degrees up and down, square, near 1 and far 10, at the
// origin looking down -z.
void square_camera(Camera &c) {
  c.set_field_of_view(PI_2);
  c.set_aspect_ratio(1);
  c.set_depth_clip(1, 10);
}

// Culling and drawing by a scene that only exposes the frustum test.
struct Probe : SimpleScene {
  using Scene::frustum_cull;
  using Scene::owned_renderables;
  using Scene::setup_frustum;
};

} // namespace

TEST(SceneTest, FrustumCulling) {
  // Each plane's distance is worked out by hand: a unit sphere is culled
  // when its centre lies more than 1 beyond a plane.
  struct Case {
    const char *what;
    float fov;  // 0: orthographic of height 2
    float aspect;
    Vector3 at;
    float radius;
    float scale;
    bool culled;
  } cases[] = {
      {"inside", PI_2, 1, Vector3(0, 0, -5), 1, 1, false},
      {"1.5 beyond far", PI_2, 1, Vector3(0, 0, -11.5f), 1, 1, true},
      {"0.5 beyond far", PI_2, 1, Vector3(0, 0, -10.5f), 1, 1, false},
      {"1.5 before near", PI_2, 1, Vector3(0, 0, 0.5f), 1, 1, true},
      {"0.5 before near", PI_2, 1, Vector3(0, 0, -0.5f), 1, 1, false},
      {"behind the eye", PI_2, 1, Vector3(0, 0, 5), 1, 1, true},
      // Top plane (0, 1, 1, 0) / sqrt 2: distances 2 / sqrt 2 and 1 / sqrt 2.
      {"above", PI_2, 1, Vector3(0, 7, -5), 1, 1, true},
      {"touching the top", PI_2, 1, Vector3(0, 6, -5), 1, 1, false},
      {"below", PI_2, 1, Vector3(0, -7, -5), 1, 1, true},
      // Aspect 2: right plane (1, 0, 2, 0) / sqrt 5.
      {"right, wide", PI_2, 2, Vector3(11, 0, -5), 1, 1, false},
      {"past the right", PI_2, 2, Vector3(13, 0, -5), 1, 1, true},
      {"past the left", PI_2, 2, Vector3(-13, 0, -5), 1, 1, true},
      {"left, square", PI_2, 1, Vector3(-7, 0, -5), 1, 1, true},
      // The first column of the matrix scales the radius.
      {"scaled by 2, 2 beyond far", PI_2, 1, Vector3(0, 0, -12), 1, 2, false},
      {"scaled by 2, 2.5 beyond far", PI_2, 1, Vector3(0, 0, -12.5f), 1, 2, true},
      {"large radius", PI_2, 1, Vector3(0, 0, -14), 5, 1, false},
      // Orthographic sides at the full height and width from the axis.
      {"ortho inside", 0, 1, Vector3(0, 2.5f, -5), 1, 1, false},
      {"ortho above", 0, 1, Vector3(0, 3.5f, -5), 1, 1, true},
      {"ortho right, wide", 0, 2, Vector3(4.5f, 0, -5), 1, 1, false},
      {"ortho past the right", 0, 2, Vector3(5.5f, 0, -5), 1, 1, true},
      {"ortho beyond far", 0, 1, Vector3(0, 0, -11.5f), 1, 1, true},
  };
  for (const Case &c : cases) {
    Camera camera;
    if (c.fov)
      camera.set_field_of_view(c.fov);
    else
      camera.set_orthographic(0, 2);
    camera.set_aspect_ratio(c.aspect);
    camera.set_depth_clip(1, 10);
    Renderer renderer(&camera);
    Probe scene;
    ASSERT_TRUE(scene.setup_frustum(renderer));
    std::vector<std::string> log;
    Item item("x", log, c.at, c.radius);
    item.matrix.scale(Vector3(c.scale, c.scale, c.scale));
    EXPECT_EQ(c.culled, scene.frustum_cull(item)) << c.what;

    // The same through a moved camera and an object placed accordingly.
    camera.set_position(Vector3(3, -2, 20));
    renderer.set_camera(camera);
    ASSERT_TRUE(scene.setup_frustum(renderer));
    item.matrix = Matrix::translation(Vector3(3, -2, 20) + c.at);
    item.matrix.scale(Vector3(c.scale, c.scale, c.scale));
    EXPECT_EQ(c.culled, scene.frustum_cull(item)) << c.what << ", moved camera";

    // Without a matrix or bounds nothing is ever culled.
    item.has_matrix = false;
    EXPECT_FALSE(scene.frustum_cull(item)) << c.what;
    item.has_matrix = true;
    item.has_sphere = false;
    EXPECT_FALSE(scene.frustum_cull(item)) << c.what;
  }

  // A turned camera: looking down +x, a sphere ahead is kept and one at the
  // old view direction is culled.
  Camera camera;
  square_camera(camera);
  camera.set_look_direction(Vector3(1, 0, 0));
  Renderer renderer(&camera);
  Probe scene;
  scene.setup_frustum(renderer);
  std::vector<std::string> log;
  Item ahead("ahead", log, Vector3(5, 0, 0)), aside("aside", log, Vector3(0, 0, -5));
  EXPECT_FALSE(scene.frustum_cull(ahead));
  EXPECT_TRUE(scene.frustum_cull(aside));

  // Bounds not known yet (an empty sphere) don't hide the renderable.
  Item unknown("unknown", log, Vector3(0, 0, 50));
  unknown.sphere = BoundingSphere();
  EXPECT_FALSE(scene.frustum_cull(unknown));

  // Without a camera there is no frustum.
  Renderer bare;
  EXPECT_FALSE(scene.setup_frustum(bare));
}

TEST(SceneTest, CullingFollowsTheModelViewMatrix) {
  Camera camera;
  square_camera(camera);
  Renderer renderer(&camera);
  std::vector<std::string> log;
  Item near_item("near", log, Vector3(0, 0, -6.5f)), far_item("far", log, Vector3(0, 0, -4));
  OrderedScene scene;
  scene.add(near_item);
  scene.add(far_item);
  renderer.render(scene);
  EXPECT_EQ("near far", joined(log));
  // Drawn inside a transform that moves the scene 5 further away.
  renderer.push_state();
  renderer.transform(Matrix::translation(Vector3(0, 0, -5)));
  renderer.render(scene);
  renderer.pop_state();
  EXPECT_EQ("far", joined(log));
}

TEST(SceneTest, SimpleSceneDrawsEachMemberOnce) {
  Camera camera;
  square_camera(camera);
  Renderer renderer(&camera);
  std::vector<std::string> log;
  Item a("a", log), b("b", log), c("c", log), out("out", log, Vector3(0, 0, 50)), d("d", log);
  SimpleScene scene;
  renderer.render(scene);
  EXPECT_EQ("", joined(log));

  scene.add(a);
  scene.add(b);
  scene.add(a);
  scene.add(out);
  scene.setup_frame(renderer);
  EXPECT_EQ(1u, a.setups);
  EXPECT_EQ(1u, out.setups);
  renderer.render(scene);
  std::vector<std::string> first = log;
  std::sort(first.begin(), first.end());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), first);
  joined(log);

  // Added while the cache exists: drawn after the others.
  scene.add(c);
  scene.add(d);
  renderer.render(scene);
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ("c", log[2]);
  EXPECT_EQ("d", log[3]);
  joined(log);
  scene.finish_frame();
  EXPECT_EQ(1u, c.finishes);
  EXPECT_EQ(1u, out.finishes);

  scene.remove(a);
  scene.remove(out);
  renderer.render(scene);
  std::vector<std::string> after = log;
  std::sort(after.begin(), after.end());
  EXPECT_EQ((std::vector<std::string>{"b", "c", "d"}), after);
  joined(log);

  // Without a camera every member is drawn, culled or not.
  scene.add(out);
  Renderer bare;
  bare.render(scene);
  EXPECT_EQ(4u, log.size());
  joined(log);

  // The renderer's exclusions apply to members.
  renderer.exclude(b);
  renderer.render(scene);
  EXPECT_EQ(2u, log.size());
  EXPECT_EQ(log.end(), std::find(log.begin(), log.end(), "b"));
}

TEST(SceneTest, OrderedSceneInsertions) {
  std::vector<std::string> log;
  Item a("a", log), b("b", log), r("r", log), x("x", log);
  struct Case {
    const char *what;
    void (*op)(OrderedScene &, Item &a, Item &b, Item &r, Item &x);
    const char *order;
  } cases[] = {
      {"insert 0", [](OrderedScene &s, Item &, Item &, Item &r, Item &) { s.insert(0, r); }, "r a b"},
      {"insert 1", [](OrderedScene &s, Item &, Item &, Item &r, Item &) { s.insert(1, r); }, "a r b"},
      {"insert 2", [](OrderedScene &s, Item &, Item &, Item &r, Item &) { s.insert(2, r); }, "a b r"},
      {"insert 5", [](OrderedScene &s, Item &, Item &, Item &r, Item &) { s.insert(5, r); }, "a b r"},
      {"insert_before b", [](OrderedScene &s, Item &, Item &b, Item &r, Item &) { s.insert_before(b, r); }, "a r b"},
      {"insert_before a", [](OrderedScene &s, Item &a, Item &, Item &r, Item &) { s.insert_before(a, r); }, "r a b"},
      {"insert_before absent", [](OrderedScene &s, Item &, Item &, Item &r, Item &x) { s.insert_before(x, r); },
       "a b r"},
      {"prepend", [](OrderedScene &s, Item &, Item &, Item &r, Item &) { s.prepend(r); }, "r a b"},
      {"add", [](OrderedScene &s, Item &, Item &, Item &r, Item &) { s.add(r); }, "a b r"},
      {"twice, then remove", [](OrderedScene &s, Item &a, Item &, Item &r, Item &) {
         s.add(a);
         s.prepend(r);
         s.remove(a);
       }, "r b"},
      {"insert before the first of two", [](OrderedScene &s, Item &, Item &b, Item &r, Item &) {
         s.add(b);
         s.insert_before(b, r);
       }, "a r b b"},
      {"remove absent", [](OrderedScene &s, Item &, Item &, Item &, Item &x) { s.remove(x); }, "a b"},
  };
  Renderer bare;
  for (const Case &c : cases) {
    OrderedScene scene;
    scene.add(a);
    scene.add(b);
    c.op(scene, a, b, r, x);
    bare.render(scene);
    EXPECT_EQ(c.order, joined(log)) << c.what;
  }

  // Frame hooks in list order, once per occurrence; culling with a camera.
  OrderedScene scene;
  Item out("out", log, Vector3(0, 0, 50));
  scene.add(a);
  scene.add(out);
  scene.add(a);
  a.setups = 0;
  scene.setup_frame(bare);
  scene.finish_frame();
  EXPECT_EQ(2u, a.setups);
  EXPECT_EQ(1u, out.finishes);
  Camera camera;
  square_camera(camera);
  Renderer renderer(&camera);
  renderer.render(scene);
  EXPECT_EQ("a a", joined(log));
}

TEST(SceneTest, DepthSortedOrder) {
  Camera camera;
  camera.set_field_of_view(PI_2);
  camera.set_depth_clip(1, 100);
  Renderer renderer(&camera);
  std::vector<std::string> log;
  Item n("near", log, Vector3(0, 0, -2)), m("mid", log, Vector3(0, 0, -5)), f("far", log, Vector3(1, 1, -8));
  Item out("out", log, Vector3(0, 0, 150));
  Item none("unplaced", log);
  none.has_matrix = false;
  Item bare("unbounded", log, Vector3(0, 0, -6.5f));
  bare.has_sphere = false;

  ZSortedScene scene;
  EXPECT_EQ(ZSortedScene::BACK_TO_FRONT, scene.get_order());
  EXPECT_EQ(ZSortedScene::FURTHEST, scene.get_reference());
  renderer.render(scene);
  EXPECT_EQ("", joined(log));
  for (Item *i : {&m, &out, &n, &f})
    scene.add(*i);
  renderer.render(scene);
  EXPECT_EQ("far mid near", joined(log));
  ASSERT_EQ(4u, scene.get_sorted().size());
  EXPECT_FALSE(scene.get_sorted()[3].in_frustum);
  EXPECT_EQ(&out, scene.get_sorted()[3].renderable);
  // Stored negated for back to front: the far one's far side is at 9.
  EXPECT_NEAR(-9.0f, scene.get_sorted()[0].depth, 1e-5);

  scene.set_order(ZSortedScene::FRONT_TO_BACK);
  renderer.render(scene);
  EXPECT_EQ("near mid far", joined(log));

  // The culled one comes back once it moves into view; one without matrix
  // has depth 0, one without bounds is measured at its origin.
  out.matrix = Matrix::translation(Vector3(0, 0, -3.5f));
  scene.add(none);
  scene.add(bare);
  renderer.render(scene);
  EXPECT_EQ("unplaced near out mid unbounded far", joined(log));
  scene.set_order(ZSortedScene::BACK_TO_FRONT);
  renderer.render(scene);
  EXPECT_EQ("far unbounded mid out near unplaced", joined(log));

  // Without a camera the last order is drawn, culled or not.
  out.matrix = Matrix::translation(Vector3(0, 0, 150));
  Renderer no_camera;
  no_camera.render(scene);
  EXPECT_EQ("far unbounded mid out near unplaced", joined(log));

  // Frame hooks reach every member.
  scene.setup_frame(renderer);
  scene.finish_frame();
  EXPECT_EQ(1u, out.setups);
  EXPECT_EQ(1u, none.finishes);

  // After a removal the order is rebuilt and sorted again.
  scene.remove(m);
  renderer.render(scene);
  EXPECT_EQ("far unbounded near unplaced", joined(log));
}

TEST(SceneTest, DepthReferences) {
  // A large sphere whose far side lies beyond a small sphere behind its
  // centre.
  Camera camera;
  camera.set_field_of_view(PI_2);
  camera.set_depth_clip(0.5f, 100);
  Renderer renderer(&camera);
  std::vector<std::string> log;
  Item large("large", log, Vector3(0, 0, -6), 5), small("small", log, Vector3(0, 0, -9), 0.5f);
  struct Case {
    ZSortedScene::SortOrder order;
    ZSortedScene::DepthReference reference;
    const char *drawn;
  } cases[] = {
      {ZSortedScene::BACK_TO_FRONT, ZSortedScene::FURTHEST, "large small"},
      {ZSortedScene::BACK_TO_FRONT, ZSortedScene::CENTER, "small large"},
      {ZSortedScene::BACK_TO_FRONT, ZSortedScene::CLOSEST, "small large"},
      {ZSortedScene::FRONT_TO_BACK, ZSortedScene::FURTHEST, "small large"},
      {ZSortedScene::FRONT_TO_BACK, ZSortedScene::CLOSEST, "large small"},
  };
  for (const Case &c : cases) {
    for (bool swapped : {false, true}) {
      ZSortedScene scene;
      scene.set_order(c.order);
      scene.set_reference(c.reference);
      scene.add(swapped ? small : large);
      scene.add(swapped ? large : small);
      renderer.render(scene);
      EXPECT_EQ(c.drawn, joined(log)) << c.order << " " << c.reference << (swapped ? " swapped" : "");
    }
  }
}

TEST(SceneTest, EqualDepthsKeepTheirOrder) {
  Camera camera;
  camera.set_depth_clip(1, 100);
  Renderer renderer(&camera);
  std::vector<std::string> log;
  Item x("x", log, Vector3(-1, 0, -5)), y("y", log, Vector3(1, 0, -5)), z("z", log, Vector3(0, 1, -5));
  ZSortedScene scene;
  scene.add(x);
  scene.add(y);
  scene.add(z);
  renderer.render(scene);
  const std::string first = joined(log);
  for (int i = 0; i < 3; ++i) {
    renderer.render(scene);
    EXPECT_EQ(first, joined(log)) << i;
  }
  // The last of them moves behind the others, then back level with them:
  // it stays where the previous frame put it.
  Item *last = scene.get_sorted()[2].renderable == &x ? &x : scene.get_sorted()[2].renderable == &y ? &y : &z;
  Vector3 at(last->matrix[12], last->matrix[13], last->matrix[14]);
  last->matrix = Matrix::translation(at + Vector3(0, 0, -3));
  renderer.render(scene);
  std::string moved = joined(log);
  EXPECT_EQ(last->name, moved.substr(0, 1));
  last->matrix = Matrix::translation(at);
  for (int i = 0; i < 3; ++i) {
    renderer.render(scene);
    EXPECT_EQ(moved, joined(log)) << i;
  }
}

TEST(SceneTest, Slot) {
  Camera camera;
  square_camera(camera);
  Renderer renderer(&camera);
  std::vector<std::string> log;
  Slot slot;
  EXPECT_EQ(nullptr, slot.get_matrix());
  EXPECT_EQ(nullptr, slot.get_bounding_sphere());
  slot.setup_frame(renderer);
  slot.finish_frame();
  renderer.render(slot);
  EXPECT_EQ("", joined(log));

  Item a("a", log, Vector3(0, 0, -3)), b("b", log, Vector3(0, 0, 40));
  slot.set(&a);
  EXPECT_EQ(&a.matrix, slot.get_matrix());
  EXPECT_EQ(&a.sphere, slot.get_bounding_sphere());
  slot.setup_frame(renderer);
  slot.finish_frame();
  EXPECT_EQ(1u, a.setups);
  EXPECT_EQ(1u, a.finishes);
  renderer.render(slot);
  EXPECT_EQ("a", joined(log));

  // In a scene the slot is culled by its target's bounds, and the target's
  // exclusion reaches through it.
  OrderedScene scene;
  scene.add(slot);
  renderer.render(scene);
  EXPECT_EQ("a", joined(log));
  slot.set(&b);
  renderer.render(scene);
  EXPECT_EQ("", joined(log));
  slot.set(&a);
  renderer.exclude(a);
  renderer.render(scene);
  EXPECT_EQ("", joined(log));
  renderer.include(a);
  slot.set(nullptr);
  renderer.render(scene);
  EXPECT_EQ("", joined(log));
  EXPECT_EQ(nullptr, slot.get_matrix());
}

TEST(SceneTest, ShiftedAndTurnedCameras) {
  // A sphere just right of a centred view (its centre 0.47 beyond the side
  // of the view turned by 45 degrees, less than its radius), one just left
  // of the axis, and one on the x axis beyond a centred square's side but
  // inside its corner once the image turns by 45 degrees.
  std::vector<std::string> log;
  Item right("right", log, Vector3(8, 0, -5)), left("left", log, Vector3(-3, 0, -5)),
      corner("corner", log, Vector3(6.5f, 0, -5));
  struct Case {
    const char *what;
    float axis_x, rotation;
    bool right, left, corner;
  } cases[] = {
      {"centred", 0, 0, true, false, true},
      {"axis on the left edge", 1, 0, false, true, false},
      {"turned by 45 degrees", 0, 0.78539816f, false, false, false},
  };
  for (const Case &c : cases) {
    Camera camera;
    square_camera(camera);
    camera.set_frustum_axis(c.axis_x, 0);
    camera.set_frustum_rotation(c.rotation);
    Renderer renderer(&camera);
    Probe scene;
    ASSERT_TRUE(scene.setup_frustum(renderer));
    EXPECT_EQ(c.right, scene.frustum_cull(right)) << c.what;
    EXPECT_EQ(c.left, scene.frustum_cull(left)) << c.what;
    EXPECT_EQ(c.corner, scene.frustum_cull(corner)) << c.what;
  }

  // Against the projection itself: tiny spheres are culled exactly when
  // their clip coordinates lie outside, for points not too close to an edge.
  // A centred orthographic camera keeps planes twice as far out as its
  // view: it only never culls what is inside.
  std::minstd_rand rng(48271);
  std::uniform_real_distribution<float> coord(-12, 12);
  for (float shift : {0.0f, 0.5f, -1.5f})
    for (float turn : {0.0f, 0.3f, 2.0f})
      for (float fov : {PI_2, 0.0f}) {
        Camera camera;
        square_camera(camera);
        if (!fov)
          camera.set_orthographic(0, 6);
        camera.set_aspect_ratio(1.5f);
        camera.set_frustum_axis(shift, -shift / 2);
        camera.set_frustum_rotation(turn);
        Renderer renderer(&camera);
        Probe scene;
        scene.setup_frustum(renderer);
        const float *p = camera.get_projection_matrix().data();
        unsigned checked = 0;
        for (int i = 0; i < 400; ++i) {
          Vector3 v(coord(rng), coord(rng), -std::fabs(coord(rng)));
          float clip[4];
          for (unsigned r = 0; r < 4; ++r)
            clip[r] = p[r] * v.x + p[4 + r] * v.y + p[8 + r] * v.z + p[12 + r];
          bool outside = false, near_edge = false;
          for (unsigned k = 0; k < 3; ++k) {
            const float margin = std::fabs(clip[3]) - std::fabs(clip[k]);
            outside = outside || margin < 0;
            near_edge = near_edge || std::fabs(margin) < 0.05f * std::fabs(clip[3]);
          }
          if (near_edge || clip[3] <= 0)
            continue;
          Item dot("dot", log, v, 1e-3f);
          const bool loose = !fov && !shift && !turn;
          if (loose && outside)
            continue;
          EXPECT_EQ(outside, scene.frustum_cull(dot))
              << "shift " << shift << " turn " << turn << " fov " << fov << " at " << v.x << " " << v.y << " " << v.z;
          ++checked;
        }
        EXPECT_GT(checked, !fov && !shift && !turn ? 10u : 50u);
      }
}

TEST(SceneTest, LoaderMakesOwnedAnimatedObjects) {
  KvtTest::FixtureResources res;
  Probe scene;
  KvtTest::load_text<Scene::Loader>(scene, "");
  const std::string text = "object \"two_levels.object\" { position 0 0 -5; scale 2; };\n"
                           "object \"two_levels.object\" { rotation 90 0 0 1; };\n";
  {
    Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
    Kvt::DataFile::Parser parser(mem, "scene");
    Scene::Loader loader(scene, res);
    loader.load(parser);
  }
  ASSERT_EQ(2u, scene.owned_renderables.size());
  const Object &model = res.get<Object>("two_levels.object");
  std::vector<const AnimatedObject *> objs;
  for (Renderable *r : scene.owned_renderables) {
    const AnimatedObject *a = dynamic_cast<const AnimatedObject *>(r);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(&model, &a->get_object());
    EXPECT_TRUE(a->has_shader_data());
    objs.push_back(a);
  }
  const float *m0 = objs[0]->get_matrix()->data();
  EXPECT_EQ(2.0f, m0[0]);
  EXPECT_EQ(-5.0f, m0[14]);
  const float *m1 = objs[1]->get_matrix()->data();
  EXPECT_NEAR(1.0f, m1[1], 1e-6);

  // Both are members: drawn, the first fills the centre in red, the second
  // lies on the near plane's wrong side.
  Camera camera;
  camera.set_orthographic(2, 2);
  glViewport(0, 0, 32, 32);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    Renderer renderer(&camera);
    renderer.render(scene);
  }
  unsigned char px[4] = {};
  glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(255, px[0]);
  EXPECT_EQ(0, px[1]);
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(0, px[0]);

  // Errors: no collection, an unknown object, a bad statement in the block;
  // none leaves an object behind.
  struct Case {
    const char *text;
    bool with_collection;
    const char *error;
  } cases[] = {
      {"object \"two_levels.object\" { };", false, "Kvt::GL::Scene"},
      {"object \"nothing.object\" { };", true, "nothing.object"},
      {"object \"two_levels.object\" { position 1 2; };", true, "scene:1"},
      {"object \"two_levels.object\" { scaling 2; };", true, "scaling"},
  };
  for (const Case &c : cases) {
    Probe s;
    Kvt::IO::Memory mem(c.text, static_cast<unsigned>(std::string(c.text).size()));
    Kvt::DataFile::Parser parser(mem, "scene");
    std::string err;
    try {
      if (c.with_collection) {
        Scene::Loader loader(s, res);
        loader.load(parser);
      } else {
        Scene::Loader loader(s);
        loader.load(parser);
      }
    } catch (const std::exception &e) {
      err = e.what();
    }
    EXPECT_NE(std::string::npos, err.find(c.error)) << c.text << ": " << err;
    EXPECT_TRUE(s.owned_renderables.empty()) << c.text;
  }
}
