#ifndef KVT_GL_OBJECTS_PRIMITIVEBUILDER_H
#define KVT_GL_OBJECTS_PRIMITIVEBUILDER_H

#include "gl/objects/primitivetype.h"
#include "gl/objects/vertexarraybuilder.h"

namespace Kvt {
namespace GL {

// A vertex builder that also collects primitives: between begin and end,
// every vertex given and every element named reaches on_element with its
// index in the array. The hooks belong to derived classes (the mesh builder
// makes batches of them, the immediate drawer draws them).
class PrimitiveBuilder : public VertexBuilder {
public:
  // Starts a primitive; Kvt::GL::invalid_operation "PrimitiveBuilder::begin"
  // inside one.
  void begin(PrimitiveType type);
  // Kvt::GL::invalid_operation "PrimitiveBuilder::end" outside a primitive.
  void end();
  // The base added to the indices given to element; at most the array's
  // vertex count, else std::out_of_range "PrimitiveBuilder::offset". Kept
  // across primitives.
  void offset(unsigned o);
  // Names vertex offset + i as the next element; inside a primitive only
  // (Kvt::GL::invalid_operation "PrimitiveBuilder::element") and only for an
  // existing vertex (std::out_of_range "PrimitiveBuilder::element").
  void element(unsigned i);
  // Kvt::GL::invalid_operation "PrimitiveBuilder::get_type" outside a
  // primitive.
  PrimitiveType get_type() const;

protected:
  explicit PrimitiveBuilder(VertexArray &array);
  // The appender reads this builder's current values.
  PrimitiveBuilder(const PrimitiveBuilder &) = delete;
  PrimitiveBuilder &operator=(const PrimitiveBuilder &) = delete;

  // Appends the vertex; inside a primitive it also becomes an element under
  // its absolute index, without the offset.
  void emit_vertex(const Vector4 &position) override;
  virtual void on_begin() = 0;
  virtual void on_end() = 0;
  virtual void on_element(unsigned index) = 0;

  VertexArray &array;

private:
  // Appends in the array's format, with the primitive builder's current
  // values read where they are; its own transform stays the identity, since
  // positions arrive transformed.
  class Appender : public VertexArrayBuilder {
  public:
    Appender(VertexArray &array, const VertexBuilder &values) : VertexArrayBuilder(array, values) {}
    void emit(const Vector4 &position) { VertexArrayBuilder::emit_vertex(position); }
  };

  Appender builder;
  PrimitiveType type = POINTS;
  bool in_batch = false;
  unsigned base = 0;
};

} // namespace GL
} // namespace Kvt

#endif
