#include "gl/objects/meshbuilder.h"

#include "gl/objects/mesh.h"

namespace Kvt {
namespace GL {

MeshBuilder::MeshBuilder(Mesh &m) : PrimitiveBuilder(m.vertices), mesh(m) {}

MeshBuilder::~MeshBuilder() = default;

void MeshBuilder::auto_offset() { offset(mesh.get_n_vertices()); }

void MeshBuilder::on_begin() { batch.reset(new Batch(get_type())); }

void MeshBuilder::on_element(unsigned index) { batch->append(index); }

void MeshBuilder::on_end() {
  // The open batch is given up also when the mesh refuses it, so that the
  // next primitive starts clean.
  std::unique_ptr<Batch> b(std::move(batch));
  mesh.add_batch(*b);
}

} // namespace GL
} // namespace Kvt
