#ifndef KVT_GL_RENDER_VIEW_H
#define KVT_GL_RENDER_VIEW_H

#include <sigc++/trackable.h>

#include <list>
#include <memory>

namespace Kvt {
namespace GL {

class Camera;
class Framebuffer;
class Renderable;
class Renderer;

// A target framebuffer, a camera and the content to draw: rendering the view
// clears the target and draws the content once for the camera. The camera,
// the content and the synchronised cameras are not owned and must outlive
// the view. Not meant to be deleted through a pointer to a base.
class View : public sigc::trackable {
public:
  // Renders into the system framebuffer.
  View();
  explicit View(Framebuffer &target);
  ~View();
  View(const View &) = delete;
  View &operator=(const View &) = delete;

  virtual unsigned get_width() const;
  virtual unsigned get_height() const;
  // Clears the target's colour and depth, then, when there is content,
  // draws it with a renderer for the camera into whatever framebuffer is
  // current. With a camera the renderer is kept from frame to frame, so
  // that the GL objects it makes for its own data (a uniform buffer) are
  // made once, not in every frame.
  virtual void render();

  // Null for none. A camera's aspect ratio becomes the view's.
  void set_camera(Camera *camera);
  // Null for none.
  void set_content(Renderable *content);
  // The camera's aspect ratio follows the view from now on; there is no
  // way back.
  void synchronize_camera(Camera &camera);

  // The renderer kept for frames with a camera, made when there is none:
  // drawing with it ahead of the frames (while loading) makes its GL
  // objects then.
  Renderer &get_renderer();

  Framebuffer &get_target() const { return target; }
  Camera *get_camera() const { return camera; }
  Renderable *get_content() const { return content; }
  const std::list<Camera *> &get_synced_cameras() const { return synced_cameras; }

protected:
  Framebuffer &target;
  std::unique_ptr<Renderer> renderer;
  Camera *camera = nullptr;
  Renderable *content = nullptr;
  std::list<Camera *> synced_cameras;

  // width / height, unless either is 0: a minimised window or an empty
  // framebuffer has no shape, and an aspect ratio of 0 or infinity would
  // break the projection. The camera then keeps the one it has.
  static void fit_aspect_ratio(Camera &camera, unsigned width, unsigned height);
};

} // namespace GL
} // namespace Kvt

#endif
