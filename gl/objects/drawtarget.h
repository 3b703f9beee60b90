#ifndef KVT_GL_OBJECTS_DRAWTARGET_H
#define KVT_GL_OBJECTS_DRAWTARGET_H

namespace Kvt {
namespace GL {

class Batch;
class CullFace;
class Mesh;

// What a mesh draws through as part of a frame: it names itself and its
// winding, then hands over its batches one by one. The renderer is one,
// and brings GL in line with its state stack before each batch; the
// interface lives here so that meshes need nothing of the render layer.
class DrawTarget {
public:
  virtual void set_mesh(const Mesh *m) = 0;
  virtual void set_cull_face(const CullFace *c) = 0;
  virtual void draw(const Batch &batch) = 0;

protected:
  // Never owned through this interface.
  ~DrawTarget() = default;
};

} // namespace GL
} // namespace Kvt

#endif
