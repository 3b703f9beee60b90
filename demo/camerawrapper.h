#ifndef KVT_DEMO_CAMERAWRAPPER_H
#define KVT_DEMO_CAMERAWRAPPER_H

#include "gl/render/renderable.h"

namespace Kvt {
namespace GL {
class Camera;
}
} // namespace Kvt

// Draws a renderable through a camera of its own, whatever camera the
// renderer had; the renderer's state is back as it was afterwards.
class CameraWrapper : public Kvt::GL::Renderable {
public:
  CameraWrapper(Kvt::GL::Renderable &renderable, const Kvt::GL::Camera &camera);

  const Kvt::GL::Matrix *get_matrix() const override { return renderable.get_matrix(); }
  void setup_frame(Kvt::GL::Renderer &renderer) override { renderable.setup_frame(renderer); }
  void finish_frame() override { renderable.finish_frame(); }
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

private:
  Kvt::GL::Renderable &renderable;
  const Kvt::GL::Camera &camera;
};

// Gives a renderable a placement matrix of its own for those that read it
// (culling scenes, environment maps); drawing is the renderable's unchanged.
class MatrixWrapper : public Kvt::GL::Renderable {
public:
  explicit MatrixWrapper(Kvt::GL::Renderable &renderable);

  void set_matrix(const Kvt::GL::Matrix &m) { matrix = m; }
  const Kvt::GL::Matrix *get_matrix() const override { return &matrix; }
  void setup_frame(Kvt::GL::Renderer &renderer) override { renderable.setup_frame(renderer); }
  void finish_frame() override { renderable.finish_frame(); }
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override { renderable.render(renderer, tag); }

private:
  Kvt::GL::Renderable &renderable;
  Kvt::GL::Matrix matrix;
};

#endif
