#include "gl/render/renderable.h"

namespace Kvt {
namespace GL {

Renderable::~Renderable() = default;

} // namespace GL
} // namespace Kvt
