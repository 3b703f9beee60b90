#include "gl/render/scene.h"

#include "gl/platform/except.h"
#include "gl/render/boundingsphere.h"
#include "gl/render/camera.h"
#include "gl/render/object.h"
#include "gl/render/objectinstance.h"
#include "gl/render/renderer.h"

#include <cmath>
#include <memory>

namespace Kvt {
namespace GL {

namespace {

Scene::Loader::InstanceMaker instance_maker = nullptr;

void set_plane(float *plane, float a, float b, float c, float d) {
  plane[0] = a;
  plane[1] = b;
  plane[2] = c;
  plane[3] = d;
}

} // namespace

Scene::Scene() : frustum_edges(), scene_planes() {}

Scene::~Scene() {
  for (Renderable *r : owned_renderables)
    delete r;
}

bool Scene::setup_frustum(const Renderer &renderer) const {
  const Camera *camera = renderer.get_camera();
  if (!camera)
    return false;
  culling_matrix = renderer.get_matrix();
  if (camera->get_frustum_axis_x() || camera->get_frustum_axis_y() || camera->get_frustum_rotation()) {
    // The planes below assume a volume centred on the view axis and upright;
    // used for any other they would cut away what the camera shows.
    planes_from_projection(camera->get_projection_matrix());
  } else {
    edge_planes(*camera);
  }

  // A plane e tests the eye-space point F s as the plane F^T e tests s.
  const float *f = culling_matrix.data();
  for (unsigned i = 0; i < 6; ++i) {
    const float *e = frustum_edges[i];
    for (unsigned j = 0; j < 4; ++j)
      scene_planes[j][i] = e[0] * f[4 * j] + e[1] * f[4 * j + 1] + e[2] * f[4 * j + 2] + e[3] * f[4 * j + 3];
  }
  return true;
}

void Scene::edge_planes(const Camera &camera) const {
  const float fov = camera.get_field_of_view();
  const float aspect = camera.get_aspect_ratio();
  if (fov) {
    const float t = std::tan(fov / 2);
    const float g = std::sqrt(t * t + 1);
    set_plane(frustum_edges[0], 0, 1 / g, t / g, 0);
    set_plane(frustum_edges[1], 0, -1 / g, t / g, 0);
    const float ta = t * aspect;
    const float ga = std::sqrt(ta * ta + 1);
    set_plane(frustum_edges[2], 1 / ga, 0, ta / ga, 0);
    set_plane(frustum_edges[3], -1 / ga, 0, ta / ga, 0);
  } else {
    // The sides stand at the full height and width from the axis, which
    // keeps more than the view shows but never drops what it shows.
    const float h = camera.get_orthographic_height();
    set_plane(frustum_edges[0], 0, 1, 0, -h);
    set_plane(frustum_edges[1], 0, -1, 0, -h);
    set_plane(frustum_edges[2], 1, 0, 0, -h * aspect);
    set_plane(frustum_edges[3], -1, 0, 0, -h * aspect);
  }
  set_plane(frustum_edges[4], 0, 0, -1, -camera.get_far_clip());
  set_plane(frustum_edges[5], 0, 0, 1, camera.get_near_clip());
}

void Scene::planes_from_projection(const Matrix &projection) const {
  // A clip-space coordinate beyond +-w is outside; each plane is a row of
  // the projection plus or minus its last row, scaled to a unit normal so
  // that distances compare with radii.
  const float *p = projection.data();
  auto row = [p](unsigned r, unsigned c) { return p[4 * c + r]; };
  const struct {
    unsigned row;
    float sign;
  } sides[6] = {{1, 1}, {1, -1}, {0, 1}, {0, -1}, {2, 1}, {2, -1}};
  for (unsigned i = 0; i < 6; ++i) {
    float e[4];
    for (unsigned c = 0; c < 4; ++c)
      e[c] = sides[i].sign * row(sides[i].row, c) - row(3, c);
    const float len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    for (unsigned c = 0; c < 4; ++c)
      frustum_edges[i][c] = len > 0 ? e[c] / len : 0;
  }
}

Scene::Loader::Loader(Scene &s) : DataFile::CollectionObjectLoader<Scene>(s) {
  add("object", &Loader::object);
}

Scene::Loader::Loader(Scene &s, DataFile::Collection &c) : DataFile::CollectionObjectLoader<Scene>(s, c) {
  add("object", &Loader::object);
}

void Scene::Loader::set_instance_maker(InstanceMaker maker) { instance_maker = maker; }

void Scene::Loader::object(const std::string &name) {
  // Object alone would name the loaded type, the scene.
  const GL::Object &model = get_collection().get<GL::Object>(name);
  if (!instance_maker)
    throw invalid_operation("Scene::Loader::object");
  Instance instance = instance_maker(model);
  load_sub(*instance.loader);
  obj.owned_renderables.reserve(obj.owned_renderables.size() + 1);
  obj.add(*instance.object);
  obj.owned_renderables.push_back(instance.object.release());
}

bool Scene::frustum_cull(const Renderable &r) const {
  const Matrix *m = r.get_matrix();
  const BoundingSphere *bs = r.get_bounding_sphere();
  if (!m || !bs || bs->is_empty())
    return false;
  // The centre into scene space, then into eye space: two matrix-vector
  // products cost less than a matrix product.
  float s[4];
  scene_centre(m->data(), bs->get_center(), s);
  return sphere_outside(m->data(), bs->get_radius(), s);
}

bool Scene::sphere_outside(const float *mm, float radius, const float *s) const {
  const float r2 = radius * radius * (mm[0] * mm[0] + mm[1] * mm[1] + mm[2] * mm[2]);
  // All six planes without a branch: which side a member lies on follows no
  // pattern that a branch would predict.
  const float(&p)[4][8] = scene_planes;
  int outside = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const float d = p[0][i] * s[0] + p[1][i] * s[1] + p[2][i] * s[2] + p[3][i] * s[3];
    outside |= (d > 0) & (r2 < d * d);
  }
  return outside;
}

} // namespace GL
} // namespace Kvt
