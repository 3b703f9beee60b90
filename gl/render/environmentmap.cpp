/*
 * Keeps a cube texture of the content's surroundings and hands it to the content's shaders.
 * setup_frame does its work once per frame, guarded by rendered, which finish_frame clears. It
 * counts update_delay down and, at zero, renders the environment six times from the content's
 * position into the cube's faces. render then binds the cube to a reserved unit and supplies the
 * eye-to-world rotation before drawing the content.
 */
#include "gl/render/environmentmap.h"

#include "gl/platform/matrix.h"
#include "gl/render/renderer.h"

namespace Kvt {
namespace GL {

EnvironmentMap::EnvironmentMap(unsigned s, Renderable &content, Renderable &env)
    : Effect(content), size(s), environment(env) {
  cube.storage(RGB, size, 1);
  cube.set_wrap(CLAMP_TO_EDGE);
  cube.set_min_filter(LINEAR);
  // One depth buffer serves all six framebuffers, since the faces are drawn one after another and
  // each is cleared first.
  depth_buffer.storage(DEPTH_COMPONENT, size, size);
  for (unsigned i = 0; i < 6; ++i) {
    faces[i].attach(COLOR_ATTACHMENT0, cube, TextureCube::enumerate_faces(i), 0);
    faces[i].attach(DEPTH_ATTACHMENT, depth_buffer);
    faces[i].require_complete();
  }
  // A quarter turn each way covers one face exactly.
  camera.set_field_of_view(1.5707964f);
  camera.set_aspect_ratio(1.0f);
  camera.set_depth_clip(0.1f, 100.0f);
  data.uniform("environment", 0);
  data.uniform("env_eye_matrix", LinAl::Matrix<float, 3, 3>::identity());
}

EnvironmentMap::~EnvironmentMap() = default;

void EnvironmentMap::set_depth_clip(float near, float far) { camera.set_depth_clip(near, far); }

void EnvironmentMap::set_update_interval(unsigned n) {
  update_interval = n;
  // Keeps a pending delay within the new interval: n = 3 with a delay of 5 leaves 2; with n = 0, n
  // - 1 wraps to the largest unsigned value and the delay stays.
  if (update_delay > n - 1)
    update_delay = n - 1;
}

void EnvironmentMap::setup_frame(Renderer &renderer) {
  if (rendered)
    return;
  rendered = true;
  renderable.setup_frame(renderer);
  // With interval 3 the cube renders and the delay becomes 2, the next two frames count it down to
  // 0, and the fourth renders again; with interval 0 the delay only clears through queue_render.
  if (update_delay) {
    if (update_interval)
      --update_delay;
    return;
  }
  update_delay = update_interval - 1;
  environment.setup_frame(renderer);
  const Matrix *matrix = renderable.get_matrix();
  if (!matrix)
    return;
  renderer.push_state();
  // Leaving both out keeps the content from hiding its own surroundings and keeps the cube pass
  // from drawing this effect again.
  renderer.exclude(renderable);
  renderer.exclude(*this);
  const float *m = matrix->data();
  // Elements 12 to 14 of the matrix data are its translation, the content's position.
  camera.set_position(Camera::Vector3(m[12], m[13], m[14]));
  const Framebuffer *old = Framebuffer::current();
  // The renderer and the framebuffer come back also when drawing fails.
  struct Restore {
    Renderer &r;
    const Framebuffer *fb;
    const Renderable &self;
    const Renderable &content;
    ~Restore() {
      fb->bind();
      r.include(self);
      r.include(content);
      r.pop_state();
    }
  } restore{renderer, old, *this, renderable};
  for (unsigned i = 0; i < 6; ++i) {
    faces[i].bind();
    faces[i].clear(COLOR_BUFFER_BIT | DEPTH_BUFFER_BIT);
    TextureCubeFace face = TextureCube::enumerate_faces(i);
    camera.set_look_direction(TextureCube::get_face_direction(face));
    camera.set_up_direction(TextureCube::get_t_direction(face));
    renderer.set_camera(camera);
    renderer.render(environment, Tag());
  }
}

void EnvironmentMap::finish_frame() {
  if (!rendered)
    return;
  rendered = false;
  renderable.finish_frame();
  environment.finish_frame();
}

void EnvironmentMap::render(Renderer &renderer, Tag tag) const {
  if (!is_enabled_for_pass(tag)) {
    renderer.render(renderable, tag);
    return;
  }
  renderer.push_state();
  unsigned unit = renderer.reserve_effect_texunit();
  data.uniform("environment", static_cast<int>(unit));
  cube.bind_to(unit, true);
  // Without a camera the renderer works in world space, so eye space is
  // world space and the identity stands.
  LinAl::Matrix<float, 3, 3> eye_to_world = LinAl::Matrix<float, 3, 3>::identity();
  if (const Camera *cam = renderer.get_camera()) {
    const float *m = cam->get_object_matrix().data();
    for (unsigned c = 0; c < 3; ++c)
      for (unsigned r = 0; r < 3; ++r)
        eye_to_world(r, c) = m[c * 4 + r];
  }
  data.uniform("env_eye_matrix", eye_to_world);
  renderer.add_shader_data(data);
  renderer.render(renderable, tag);
  Texture::unbind_from(unit);
  renderer.pop_state();
}

} // namespace GL
} // namespace Kvt
