#include "demo/camerawrapper.h"

#include "gl/render/renderer.h"

CameraWrapper::CameraWrapper(Kvt::GL::Renderable &r, const Kvt::GL::Camera &c) : renderable(r), camera(c) {}

void CameraWrapper::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  // Back to this depth however the wrapped renderable leaves: a draw that
  // throws may have pushed states of its own.
  unsigned depth = renderer.get_state_depth();
  renderer.push_state();
  try {
    renderer.set_camera(camera);
    renderable.render(renderer, tag);
  } catch (...) {
    while (renderer.get_state_depth() > depth)
      renderer.pop_state();
    throw;
  }
  while (renderer.get_state_depth() > depth)
    renderer.pop_state();
}

MatrixWrapper::MatrixWrapper(Kvt::GL::Renderable &r) : renderable(r) {}
