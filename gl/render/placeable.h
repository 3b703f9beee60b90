#ifndef KVT_GL_RENDER_PLACEABLE_H
#define KVT_GL_RENDER_PLACEABLE_H

#include "gl/platform/matrix.h"

namespace Kvt {
namespace GL {

// Anything with a placement matrix: cameras, lights, placed renderables.
class Placeable {
public:
  virtual ~Placeable();
  virtual void set_matrix(const Matrix &m);
  virtual const Matrix *get_matrix() const;

protected:
  Matrix matrix;
};

} // namespace GL
} // namespace Kvt

#endif
