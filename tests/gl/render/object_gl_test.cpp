// Objects and their instances: the level rules, bounds from vertices and
// from a managed mesh once it loads, drawing through the technique's pass
// (read back), and ".object" items.

#include "gl/render/object.h"
#include "gl/render/objectinstance.h"

#include "core/except.h"
#include "datafile/except.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/platform/except.h"
#include "gl/platform/matrix.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/camera.h"
#include "gl/render/material.h"
#include "gl/render/renderer.h"
#include "gl/render/renderpass.h"
#include "gl/render/technique.h"
#include "gl/resources/resourcemanager.h"
#include "io/seekable.h"

#include "../common/glenvironment.h"
#include "render_helpers.h"
#include "tests/common/messageof.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::message_of;
using Vector3 = BoundingSphere::Vector3;

// This is the viewport and read-back size in pixels. With the camera 2 units across, each unit
// covers 16 columns.
const int SIZE = 32;

// The fixtures, with "quad.mesh" read into a mesh item.
struct ObjectResources : KvtTest::FixtureResources {
  // The constructor parses quad.mesh by hand through Mesh::Loader and adds the result under that
  // name. Objects and fixtures that name "quad.mesh" can then find it as a Mesh item.
  ObjectResources() {
    std::unique_ptr<Kvt::IO::Seekable> io(open_raw("quad.mesh"));
    Kvt::DataFile::Parser parser(*io, "quad.mesh");
    Mesh *mesh = new Mesh;
    Mesh::Loader(*mesh).load(parser);
    add("quad.mesh", mesh);
  }
};

// A technique of one pass drawing in a flat colour.
std::unique_ptr<Technique> flat_technique(const Program &program, float r, float g, float b, Tag tag = Tag()) {
  std::unique_ptr<Technique> t(new Technique);
  // The tint uniform gets the requested colour with alpha 1. The default tag makes this the
  // technique's main pass.
  ProgramData data(&program);
  data.uniform("tint", r, g, b, 1.0f);
  t->add_pass(tag).set_shader_program(&program, &data);
  return t;
}

// The square is centred on the origin with a side of 2 * half. The strip order (lower left, lower
// right, upper left, upper right) forms two triangles that cover it.
void build_square(Mesh &mesh, float half) {
  MeshBuilder b(mesh);
  b.begin(TRIANGLE_STRIP);
  b.vertex(-half, -half);
  b.vertex(half, -half);
  b.vertex(-half, half);
  b.vertex(half, half);
  b.end();
}

void clear() {
  glViewport(0, 0, SIZE, SIZE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

// One row of the viewport as "r g b" per pixel, coarsely: '.' black,
// 'r', 'g', 'b' for the pure colours, '?' else.
std::string row(int y) {
  // glReadPixels counts y from the bottom of the viewport and returns 4 bytes per pixel.
  std::vector<unsigned char> p(SIZE * 4);
  glReadPixels(0, y, SIZE, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  std::string s;
  for (int x = 0; x < SIZE; ++x) {
    const unsigned char *c = &p[x * 4];
    // Only channels of exactly 0 or 255 match a letter, and alpha is ignored. Any blended or
    // partial pixel shows as '?'.
    if (c[0] == 0 && c[1] == 0 && c[2] == 0)
      s += '.';
    else if (c[0] == 255 && c[1] == 0 && c[2] == 0)
      s += 'r';
    else if (c[0] == 0 && c[1] == 255 && c[2] == 0)
      s += 'g';
    else if (c[0] == 0 && c[1] == 0 && c[2] == 255)
      s += 'b';
    else
      s += '?';
  }
  return s;
}

// Columns [from, to) in the colour, the rest black.
std::string span(int from, int to, char colour) {
  // span(0, 0, c) is an all-black row, which the tests use to assert that nothing was drawn.
  std::string s(SIZE, '.');
  for (int x = from; x < to; ++x)
    s[x] = colour;
  return s;
}

// This fixture is shared by the drawing tests. Member order matters: res comes before program, and
// program comes before red and blue, because each initialiser uses the member before it.
struct Drawing : ::testing::Test {
  ObjectResources res;
  const Program &program = res.get<Program>("tint.glsl");
  Camera camera;
  Mesh square;
  std::unique_ptr<Technique> red = flat_technique(program, 1, 0, 0);
  std::unique_ptr<Technique> blue = flat_technique(program, 0, 0, 1);

  Drawing() {
    // Two units across, looking down -Z from 2 units away.
    camera.set_orthographic(2, 2);
    camera.set_position(Vector3(0, 0, 2));
    // The square spans -0.25 to 0.25, which is columns 12 to 19 and rows 12 to 19 at the origin.
    build_square(square, 0.25f);
  }
};

// A level past the last one reads as null. A new level can only be opened directly after the last
// one, and only once that level has both a mesh and a technique.
TEST(ObjectLevels, Rules) {
  Mesh a, b, c;
  Technique t, u;
  Object o;
  EXPECT_EQ(o.get_n_lods(), 1u);
  EXPECT_EQ(o.get_mesh(0), nullptr);
  EXPECT_EQ(o.get_mesh(1), nullptr);
  EXPECT_EQ(o.get_technique(1), nullptr);
  // Level 0 has no mesh yet, so opening level 1 is invalid_operation. Level 2 is two past the end,
  // so it is out_of_range.
  EXPECT_EQ(message_of<invalid_operation>([&] { o.set_mesh(1, &b); }), "Object::set_mesh");
  EXPECT_EQ(message_of<std::out_of_range>([&] { o.set_mesh(2, &b); }), "Object::set_mesh");
  o.set_mesh(0, &a);
  EXPECT_EQ(message_of<invalid_operation>([&] { o.set_technique(1, &u); }), "Object::set_technique")
      << "level 0 lacks a technique";
  EXPECT_EQ(o.get_n_lods(), 1u) << "unchanged by the failures";
  o.set_technique(0, &t);
  o.set_mesh(1, &b);
  ASSERT_EQ(o.get_n_lods(), 2u);
  EXPECT_EQ(o.get_mesh(1), &b);
  // Level 1 was opened by setting only its mesh. Its technique is the t it copied from level 0.
  EXPECT_EQ(o.get_technique(1), &t) << "a new level starts as a copy of the one before";
  // Level 1 is now complete, so this opens level 2. Level 2 copies mesh b and then takes technique
  // u.
  o.set_technique(2, &u);
  EXPECT_EQ(o.get_mesh(2), &b);
  EXPECT_EQ(o.get_technique(2), &u);
  // With levels 0 to 2, get_lod(4) is two past the end and throws out_of_range with the context as
  // its message. get_lod(3) creates level 3 and returns the same level when called again, which
  // brings the count to 4.
  EXPECT_EQ(message_of<std::out_of_range>([&] { o.get_lod(4, "ctx"); }), "ctx");
  EXPECT_EQ(&o.get_lod(3, "ctx"), &o.get_lod(3, "ctx"));
  EXPECT_EQ(o.get_n_lods(), 4u);
  // Replacing one level leaves the others.
  o.set_mesh(0, &c);
  EXPECT_EQ(o.get_mesh(0), &c);
  EXPECT_EQ(o.get_mesh(1), &b);
  EXPECT_EQ(o.get_mesh(2), &b);

  Object bare;
  // get_pass needs a technique at level 0, and an object without one throws logic_error. With a
  // technique, a tag that has no pass gives null.
  EXPECT_EQ(message_of<std::logic_error>([&] { bare.get_pass(Tag()); }), "no technique");
  Object with(&a, &t);
  EXPECT_EQ(with.get_pass(Tag()), nullptr);
  RenderPass &p = t.add_pass(Tag("depth"));
  // The pass was added after the object was built and is still found. The object looks passes up
  // in the technique it points to.
  EXPECT_EQ(with.get_pass(Tag("depth")), &p);
}

// Each case builds a single level. The sphere must come from the position component wherever it
// sits in the vertex format.
TEST(ObjectLevels, BoundsFromEveryLevelsVertices) {
  struct Case {
    const char *name;
    VertexFormat format;
    std::function<void(Mesh &)> build;
    BoundingSphere expected;
  };
  const std::vector<Case> cases = {
      {"VERTEX2, z taken as 0", (COLOR4_UBYTE, VERTEX2), [](Mesh &m) { build_square(m, 1.0f); },
       BoundingSphere(Vector3(0, 0, 0), std::sqrt(2.0f))},
      {"VERTEX3 after other components", (NORMAL3, VERTEX3),
       [](Mesh &m) {
         MeshBuilder b(m);
         b.normal(0, 0, 1);
         b.begin(POINTS);
         b.vertex(1, 0, 0);
         b.end();
       },
       BoundingSphere(Vector3(0.75f, 0, 0), 0.25f)},
      {"no vertices", VertexFormat(VERTEX3), [](Mesh &) {}, BoundingSphere()},
      {"no position", VertexFormat(NORMAL3),
       [](Mesh &m) {
         MeshBuilder b(m);
         b.normal(0, 0, 1);
         b.begin(POINTS);
         b.vertex(5, 5, 5);
         b.end();
       },
       BoundingSphere()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh(c.format);
    c.build(mesh);
    Technique t;
    Object o(&mesh, &t);
    const BoundingSphere *s = o.get_bounding_sphere();
    // The checks go field by field with a tolerance, since sqrt(2) is not exact.
    EXPECT_EQ(s->empty, c.expected.empty);
    EXPECT_NEAR(s->center[0], c.expected.center[0], 1e-6f);
    EXPECT_NEAR(s->center[1], c.expected.center[1], 1e-6f);
    EXPECT_NEAR(s->center[2], c.expected.center[2], 1e-6f);
    EXPECT_NEAR(s->radius, c.expected.radius, 1e-6f);
  }

  // Every level counts, in level order.
  Mesh near((VERTEX3)), far((VERTEX3));
  {
    MeshBuilder b(near);
    b.begin(POINTS);
    b.vertex(1, 0, 0);
    b.end();
  }
  {
    MeshBuilder b(far);
    b.begin(POINTS);
    b.vertex(-3, 0, 0);
    b.end();
  }
  Technique t;
  // Level 0 holds a point at x = 1 and level 1 a point at x = -3. The sphere covers both, with
  // radius 2, half of their distance of 4.
  Object o(&near, &t);
  o.set_mesh(1, &far);
  EXPECT_EQ(o.get_bounding_sphere()->center, BoundingSphere::from_points({Vector3(1, 0, 0), Vector3(-3, 0, 0)}).center);
  EXPECT_EQ(o.get_bounding_sphere()->radius, 2.0f);
  // A plain Object's matrix is the identity.
  EXPECT_EQ(*o.get_matrix(), Matrix()) << "an object by itself is not placed";
}

// The manager loads only on request and synchronously. The mesh stays unloaded until
// load_resource, so the objects' bounds must follow the load.
TEST(ObjectLevels, ManagedMeshBoundsOnceLoaded) {
  ResourceManager manager;
  manager.set_loading_policy(ResourceManager::LOAD_MANUALLY);
  manager.set_async_loads(false);
  ObjectResources res;
  Mesh *managed = new Mesh(&manager);
  res.add("managed_quad", managed);
  manager.set_resource_location(*managed, res, "quad.mesh");
  const BoundingSphere square = BoundingSphere::from_points(
      {Vector3(-0.25f, -0.25f, 0), Vector3(0.25f, -0.25f, 0), Vector3(-0.25f, 0.25f, 0), Vector3(0.25f, 0.25f, 0)});

  {
    // Nothing is loaded, so the sphere is empty and the object watches the mesh for its load.
    Object plain(managed, &res.get<Technique>("red.tech"));
    EXPECT_TRUE(plain.is_watching_mesh());
    EXPECT_TRUE(plain.get_bounding_sphere()->empty) << "nothing loaded yet";

    // hinted.object's hint gives a sphere with centre (1, 2, 3) and radius 4 before any load.
    Object &hinted = res.get<Object>("hinted.object");
    EXPECT_TRUE(hinted.is_watching_mesh());
    EXPECT_FALSE(hinted.get_bounding_sphere()->empty);
    EXPECT_EQ(hinted.get_bounding_sphere()->center, Vector3(1, 2, 3));
    EXPECT_EQ(hinted.get_bounding_sphere()->radius, 4.0f);

    manager.load_resource(*managed);
    ASSERT_TRUE(managed->is_loaded());
    EXPECT_FALSE(plain.get_bounding_sphere()->empty);
    EXPECT_EQ(plain.get_bounding_sphere()->center, square.center);
    EXPECT_EQ(plain.get_bounding_sphere()->radius, square.radius);
    // A sphere that is not empty is not computed again on loading.
    EXPECT_EQ(hinted.get_bounding_sphere()->center, Vector3(1, 2, 3));

    // Leaving the mesh ends the watch; a new object is computed at once.
    plain.set_mesh(0, nullptr);
    EXPECT_FALSE(plain.is_watching_mesh());
    Object late(managed, &res.get<Technique>("red.tech"));
    EXPECT_EQ(late.get_bounding_sphere()->radius, square.radius);
  }
  EXPECT_TRUE(res.get<Object>("hinted.object").is_watching_mesh());
}

// The manager is destroyed while both the mesh and the object still exist. The object must learn
// of this and stop watching, and destroying it afterwards must still work.
TEST(ObjectLevels, ManagerGoneFirst) {
  ObjectResources res;
  std::unique_ptr<Object> object;
  std::unique_ptr<Mesh> mesh;
  {
    ResourceManager manager;
    mesh.reset(new Mesh(&manager));
    object.reset(new Object(mesh.get(), &res.get<Technique>("red.tech")));
    EXPECT_TRUE(object->is_watching_mesh());
  }
  EXPECT_FALSE(object->is_watching_mesh()) << "told of the removal";
  object.reset();
}

// Translating by 0.5 in x moves the square to x from 0.25 to 0.75, which is columns 20 to 27.
TEST_F(Drawing, InstancePlacedUnderAnOrthographicCamera) {
  Object object(&square, red.get());
  ObjectInstance instance(object);
  instance.set_matrix(Matrix::translation(Matrix::Vector3(0.5f, 0, 0)));
  // The instance key is the object's address, so every instance of one object shares a key.
  EXPECT_EQ(instance.get_instance_key(), reinterpret_cast<std::uintptr_t>(&object));
  EXPECT_EQ(instance.get_bounding_sphere(), object.get_bounding_sphere());
  clear();
  {
    Renderer r(&camera);
    r.render(instance);
    // The depth is back to 1 after render, so the draw pops whatever state it pushed.
    EXPECT_EQ(r.get_state_depth(), 1u);
  }
  // x from 0.25 to 0.75 of [-1, 1]: columns 20 to 27; y from -0.25 to 0.25:
  // rows 12 to 19.
  EXPECT_EQ(row(16), span(20, 28, 'r'));
  EXPECT_EQ(row(12), span(20, 28, 'r'));
  EXPECT_EQ(row(19), span(20, 28, 'r'));
  // Rows 11 and 20 lie just outside the square's rows 12 to 19.
  EXPECT_EQ(row(11), span(0, 0, 'r'));
  EXPECT_EQ(row(20), span(0, 0, 'r'));

  // The object by itself draws at its own origin.
  clear();
  {
    Renderer r(&camera);
    // Object::render applies no instance matrix, so the square stays at columns 12 to 19.
    object.render(r, Tag());
  }
  EXPECT_EQ(row(16), span(12, 20, 'r'));

  // Without a camera: the renderer of the instance's own, identity
  // projection.
  clear();
  // Rendering with only a tag uses the instance's own renderer without a camera. The identity
  // projection also maps -1 to 1 onto the viewport, so the columns match the camera's 20 to 27.
  instance.render(Tag());
  EXPECT_EQ(row(16), span(20, 28, 'r'));
  EXPECT_EQ(Program::current(), nullptr) << "the renderer ended";
}

// An instance asking for a fixed level.
struct LevelInstance : ObjectInstance {
  // This is the level returned for every renderer.
  unsigned level;
  LevelInstance(const Object &o, unsigned l) : ObjectInstance(o), level(l) {}
  unsigned get_level_of_detail(const Renderer &) const override { return level; }
};

TEST_F(Drawing, LevelsPastTheLastDrawTheLast) {
  Object object(&square, red.get());
  object.set_technique(1, blue.get());
  // Level 5 does not exist, so the last level, level 1 in blue, is drawn.
  const std::vector<std::pair<unsigned, char>> cases = {{0, 'r'}, {1, 'b'}, {5, 'b'}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    LevelInstance instance(object, c.first);
    clear();
    Renderer r(&camera);
    r.render(instance);
    EXPECT_EQ(row(16), span(12, 20, c.second));
  }
  // The loaded object with the same two levels.
  Object &loaded = res.get<Object>("two_levels.object");
  ASSERT_EQ(loaded.get_n_lods(), 2u);
  // The file gives level 1 its own technique only. Its mesh is the one copied from level 0.
  EXPECT_EQ(loaded.get_mesh(1), loaded.get_mesh(0));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    LevelInstance instance(loaded, c.first);
    clear();
    Renderer r(&camera);
    r.render(instance);
    EXPECT_EQ(row(16), span(12, 20, c.second));
  }
}

// An object whose hook throws halfway through the draw.
struct ThrowingObject : Object {
  using Object::Object;
  // The hook throws after render has started, to check that the state render pushed is unwound.
  void setup_render(Renderer &, Tag) const override { throw std::runtime_error("hook"); }
};

TEST_F(Drawing, NothingDrawnAndTheStackKeptWhenThereIsNothingToDraw) {
  Object object(&square, red.get());
  ObjectInstance instance(object);
  Object meshless;
  meshless.set_technique(0, red.get());
  ObjectInstance of_meshless(meshless);
  Object bare;
  ObjectInstance of_bare(bare);
  ThrowingObject throwing(&square, red.get());
  ObjectInstance of_throwing(throwing);

  clear();
  Renderer r(&camera);
  // The extra push makes depth 2 the baseline. A render that leaks or over-pops state would leave
  // a different depth.
  r.push_state();
  // The red technique has no "shadow" pass, so nothing is drawn.
  r.render(instance, Tag("shadow"));
  EXPECT_EQ(r.get_state_depth(), 2u) << "a tag without a pass";
  r.render(of_meshless, Tag());
  EXPECT_EQ(r.get_state_depth(), 2u) << "a level without a mesh";
  EXPECT_EQ(message_of<std::logic_error>([&] { r.render(of_bare, Tag()); }), "no technique");
  EXPECT_EQ(r.get_state_depth(), 2u);
  EXPECT_EQ(message_of<std::runtime_error>([&] { r.render(of_throwing, Tag()); }), "hook");
  EXPECT_EQ(r.get_state_depth(), 2u) << "popped when the draw throws";
  EXPECT_EQ(message_of<std::runtime_error>([&] { throwing.render(r, Tag()); }), "hook");
  EXPECT_EQ(r.get_state_depth(), 2u);
  r.pop_state();
  r.end();
  // Every attempt above drew nothing, so row 16 stays black.
  EXPECT_EQ(row(16), span(0, 0, 'r')) << "nothing reached the framebuffer";
}

// Each loader error becomes a data_error whose text gives "file:line:" first, then the inner
// exception's type, then its message, in that order.
TEST(ObjectLoader, Errors) {
  struct Case {
    const char *name;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"level_too_far.object", {"level_too_far.object:3:", "std::out_of_range", "Object::LodLoader::LodLoader"}},
      {"level_before_level0.object",
       {"level_before_level0.object:2:", "Kvt::GL::invalid_operation", "Object::LodLoader::LodLoader"}},
      {"wrong_type.object", {"wrong_type.object:2:", "Kvt::type_mismatch", "Kvt::GL::Technique"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ObjectResources res;
    res.get<Material>("tech_red.mat");
    std::string what = message_of<Kvt::DataFile::data_error>([&] { res.get<Object>(c.name); });
    KvtTest::expect_in_order(what, c.parts);
  }

  // By name without a collection.
  for (const char *text : {"mesh \"quad.mesh\";", "technique \"red.tech\";",
                           "mesh { }; technique { }; level_of_detail 1 { mesh \"quad.mesh\"; };"}) {
    SCOPED_TRACE(text);
    Object o;
    std::string what = message_of<Kvt::DataFile::data_error>([&] { KvtTest::load_text<Object::Loader>(o, text); });
    EXPECT_NE(what.find("Kvt::DataFile::no_collection (Kvt::GL::Object)"), std::string::npos) << what;
  }
}

TEST(ObjectLoader, InlineBlocksAndHints) {
  // Inline blocks are owned by the object; a hint stays while there are no
  // vertices, and is replaced by the computed bounds when there are.
  Object hinted;
  // The empty mesh block gives no vertices, so the hint stays. The technique block has one pass
  // under the main tag.
  KvtTest::load_text<Object::Loader>(hinted, "bounding_sphere_hint 1 2 3 4; mesh { }; technique { pass \"\" { }; };");
  EXPECT_FALSE(hinted.get_bounding_sphere()->empty);
  EXPECT_EQ(hinted.get_bounding_sphere()->radius, 4.0f);
  ASSERT_NE(hinted.get_technique(0), nullptr);
  EXPECT_TRUE(hinted.get_technique(0)->has_pass(Tag()));

  Object computed;
  // The vertex at (1, 0, 0) lets the computed bounds, centre 0.75 and radius 0.25, replace the
  // hint of (1, 2, 3) and 4.
  KvtTest::load_text<Object::Loader>(computed, "bounding_sphere_hint 1 2 3 4;\n"
                                               "mesh { vertices VERTEX3 { vertex3 1 0 0; }; };\n"
                                               "technique { };\n");
  EXPECT_EQ(computed.get_bounding_sphere()->center, Vector3(0.75f, 0, 0));
  EXPECT_EQ(computed.get_bounding_sphere()->radius, 0.25f);

  ObjectResources res;
  // Object items use the keyword "object" and the single suffix ".object".
  EXPECT_EQ(res.get_type<Object>("x.object")->get_keyword(), "object");
  EXPECT_EQ(res.get_type<Object>("x.object")->get_suffixes(), std::list<std::string>{".object"});
  Object &loaded = res.get<Object>("two_levels.object");
  // Level 0 refers to the named red.tech. Level 1's technique is a different one.
  EXPECT_EQ(loaded.get_technique(0), &res.get<Technique>("red.tech"));
  EXPECT_NE(loaded.get_technique(1), loaded.get_technique(0));
}

} // namespace
