#ifndef KVT_GL_OBJECTS_MESHBUILDER_H
#define KVT_GL_OBJECTS_MESHBUILDER_H

#include "gl/objects/batch.h"
#include "gl/objects/primitivebuilder.h"

#include <memory>

namespace Kvt {
namespace GL {

class Mesh;

// A primitive builder that writes into a mesh: vertices go to the mesh's
// vertex array, and each primitive from begin to end becomes a batch that
// the mesh adds to its list, where primitives of one type are joined. The
// mesh makes its buffers at the first batch, so build on the GL thread.
class MeshBuilder : public PrimitiveBuilder {
public:
  explicit MeshBuilder(Mesh &mesh);
  ~MeshBuilder() override;

  // Numbers the elements from the next vertex given, so that a shape can be
  // appended to whatever the mesh already holds.
  void auto_offset();

protected:
  void on_begin() override;
  void on_end() override;
  void on_element(unsigned index) override;

private:
  Mesh &mesh;
  std::unique_ptr<Batch> batch;
};

} // namespace GL
} // namespace Kvt

#endif
