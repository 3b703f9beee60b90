#include "gl/platform/matrixstack.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"

namespace Kvt {
namespace GL {

namespace {

constexpr unsigned MODELVIEW = 0x1700;
constexpr unsigned PROJECTION = 0x1701;

// The mode the engine last selected, shared by all stacks. GL starts in
// model-view, so the model-view stack's first update selects nothing.
unsigned current_mode = MODELVIEW;

} // namespace

MatrixStack::MatrixStack() : MatrixStack(0u) {}

MatrixStack::MatrixStack(unsigned mode_) : mode(mode_) {
  // Model-view nests deeply, projection hardly at all.
  matrices.reserve(mode == 0 || mode == MODELVIEW ? 32 : 4);
  matrices.emplace_back();
}

void MatrixStack::push() {
  matrices.push_back(matrices.back());
}

void MatrixStack::pop() {
  if (matrices.size() == 1)
    throw stack_underflow("MatrixStack::pop()");
  matrices.pop_back();
  update();
}

void MatrixStack::load(const Matrix &m) {
  matrices.back() = m;
  update();
}

MatrixStack &MatrixStack::operator=(const Matrix &m) {
  load(m);
  return *this;
}

void MatrixStack::multiply(const Matrix &m) {
  matrices.back() = matrices.back() * m;
  update();
}

MatrixStack &MatrixStack::operator*=(const Matrix &m) {
  multiply(m);
  return *this;
}

void MatrixStack::update() {
  if (mode == 0)
    return;
  static Require legacy(KVT_legacy_features);
  if (current_mode != mode) {
    Kvt::GL::glMatrixMode(mode);
    current_mode = mode;
  }
  Kvt::GL::glLoadMatrixf(top().data());
}

MatrixStack &MatrixStack::modelview() {
  static MatrixStack stack(MODELVIEW);
  return stack;
}

MatrixStack &MatrixStack::projection() {
  static MatrixStack stack(PROJECTION);
  return stack;
}

} // namespace GL
} // namespace Kvt
