#include "gl/objects/immediate.h"

#include "gl/platform/except.h"

namespace Kvt {
namespace GL {

Immediate::Immediate(const VertexFormat &format) : Detail::ImmediateArray(format), PrimitiveBuilder(storage) {}

void Immediate::reset() {
  if (open)
    throw invalid_operation("Immediate::reset");
  storage.clear();
}

void Immediate::on_begin() {
  indices.clear();
  type = get_type();
  open = true;
}

void Immediate::on_element(unsigned index) { indices.push_back(index); }

void Immediate::on_end() {
  open = false;
  Batch batch(type);
  batch.append(indices);
  storage.apply(true);
  batch.draw();
}

} // namespace GL
} // namespace Kvt
