/*
 * Keeps whether a primitive is open, its type and the base offset, checks each call against that
 * state, and passes every element index to the derived hooks.
 */
#include "gl/objects/primitivebuilder.h"

#include "gl/platform/except.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

PrimitiveBuilder::PrimitiveBuilder(VertexArray &a) : array(a), builder(a, *this) {}

void PrimitiveBuilder::begin(PrimitiveType t) {
  if (in_batch)
    throw invalid_operation("PrimitiveBuilder::begin");
  // Set before on_begin, so the hook can already call get_type.
  in_batch = true;
  type = t;
  on_begin();
}

void PrimitiveBuilder::end() {
  if (!in_batch)
    throw invalid_operation("PrimitiveBuilder::end");
  in_batch = false;
  on_end();
}

void PrimitiveBuilder::offset(unsigned o) {
  if (o > array.size())
    throw std::out_of_range("PrimitiveBuilder::offset");
  base = o;
}

void PrimitiveBuilder::element(unsigned i) {
  if (!in_batch)
    throw invalid_operation("PrimitiveBuilder::element");
  // Compared without forming base + i, which could wrap round.
  if (base > array.size() || i >= array.size() - base)
    throw std::out_of_range("PrimitiveBuilder::element");
  // With 10 vertices and base 8, i 1 gives index 9 and i 2 is refused.
  on_element(base + i);
}

PrimitiveType PrimitiveBuilder::get_type() const {
  if (!in_batch)
    throw invalid_operation("PrimitiveBuilder::get_type");
  return type;
}

void PrimitiveBuilder::emit_vertex(const Vector4 &position) {
  builder.emit(position);
  // The new vertex is the last in the array, so its index is the size minus one.
  if (in_batch)
    on_element(array.size() - 1);
}

} // namespace GL
} // namespace Kvt
