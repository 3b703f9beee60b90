#ifndef KVT_GL_OBJECTS_IMMEDIATE_H
#define KVT_GL_OBJECTS_IMMEDIATE_H

#include "gl/objects/batch.h"
#include "gl/objects/primitivebuilder.h"
#include "gl/objects/vertexarray.h"

namespace Kvt {
namespace GL {

namespace Detail {
// Holds the array so that it is built before the builder that writes it.
struct ImmediateArray {
  explicit ImmediateArray(const VertexFormat &format) : storage(format) {}
  VertexArray storage;
};
} // namespace Detail

// Draws each primitive the moment it ends, through the fixed-function
// client arrays: a primitive builder over a vertex array in client memory.
// The array keeps every vertex given since the last reset, and each
// primitive draws from the whole array.
class Immediate : private Detail::ImmediateArray, public PrimitiveBuilder {
public:
  explicit Immediate(const VertexFormat &format);

  // Drops all vertices; Kvt::GL::invalid_operation "Immediate::reset" inside
  // a primitive, which keeps them.
  void reset();

  const VertexArray &get_array() const { return storage; }

protected:
  void on_begin() override;
  void on_end() override;
  void on_element(unsigned index) override;

private:
  // The open primitive's elements.
  Batch batch{POINTS};
  // Where the client arrays were last pointed.
  const float *applied_data = nullptr;
  bool open = false;
};

} // namespace GL
} // namespace Kvt

#endif
