#include "gl/objects/immediate.h"

#include "gl/platform/except.h"

namespace Kvt {
namespace GL {

class Mesh;

Immediate::Immediate(const VertexFormat &format) : Detail::ImmediateArray(format), PrimitiveBuilder(storage) {}

void Immediate::reset() {
  if (open)
    throw invalid_operation("Immediate::reset");
  storage.clear();
}

void Immediate::on_begin() {
  // One batch serves every primitive, so that drawing many small ones
  // allocates nothing: it is emptied, or made anew when the kind changes.
  // The index type is chosen up front for the array's size and a few
  // vertices more, so that the batch rarely widens on the way (a primitive
  // that adds more vertices still widens it).
  const PrimitiveType type = get_type();
  const unsigned n = storage.size() + 16;
  const DataType index_type = n > 0xFFFF ? UNSIGNED_INT : n > 0xFF ? UNSIGNED_SHORT : UNSIGNED_BYTE;
  if (batch.get_type() != type || batch.get_data_type() != index_type) {
    batch = Batch(type);
    batch.set_data_type(index_type);
  } else
    batch.clear();
  open = true;
}

void Immediate::on_element(unsigned index) { batch.append(index); }

void Immediate::on_end() {
  open = false;
  // GL reads client arrays at each draw, so the arrays are pointed at the
  // data again only when it has moved or something else was applied since.
  // Every draw starts with a fresh pointer setting otherwise.
  if (VertexArray::current() != &storage || storage.get_data() != applied_data || Bindable<Mesh>::current()) {
    storage.apply(true);
    applied_data = storage.get_data();
  }
  batch.draw();
}

} // namespace GL
} // namespace Kvt
