#ifndef KVT_GL_RENDER_ENVIRONMENTMAP_H
#define KVT_GL_RENDER_ENVIRONMENTMAP_H

#include "gl/objects/framebuffer.h"
#include "gl/objects/renderbuffer.h"
#include "gl/objects/texturecube.h"
#include "gl/programs/programdata.h"
#include "gl/render/camera.h"
#include "gl/render/effect.h"

namespace Kvt {
namespace GL {

// Gives its content a reflection of its surroundings: every so many frames
// the environment is rendered into the six faces of a cube texture from the
// content's position (the content and this effect left out), and in the
// enabled passes the content is drawn with that cube as "environment" and
// "env_eye_matrix", which turns eye-space directions into world ones.
class EnvironmentMap : public Effect {
public:
  // Faces of size x size texels. Neither renderable is owned.
  EnvironmentMap(unsigned size, Renderable &content, Renderable &environment);
  ~EnvironmentMap() override;

  // Of the cube's camera; 0.1 to 100 at first.
  void set_depth_clip(float near, float far);
  // The cube is rendered every n frames, the first frame included; with 0
  // only on the first frame and after queue_render.
  void set_update_interval(unsigned n);
  // The next frame renders the cube.
  void queue_render() { update_delay = 0; }

  const TextureCube &get_texture() const { return cube; }
  const Camera &get_camera() const { return camera; }

  void setup_frame(Renderer &renderer) override;
  void finish_frame() override;
  // Without a camera in the renderer, eye space is taken for world space.
  void render(Renderer &renderer, Tag tag) const override;

private:
  unsigned size;
  Renderable &environment;
  TextureCube cube;
  Renderbuffer depth_buffer;
  Framebuffer faces[6];
  Camera camera;
  mutable ProgramData data;
  bool rendered = false;
  unsigned update_interval = 1;
  unsigned update_delay = 0;
};

} // namespace GL
} // namespace Kvt

#endif
