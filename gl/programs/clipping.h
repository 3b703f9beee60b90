#ifndef KVT_GL_PROGRAMS_CLIPPING_H
#define KVT_GL_PROGRAMS_CLIPPING_H

#include "core/noncopyable.h"

#include <vector>

namespace Kvt {
namespace GL {

class ClipPlane;
class Matrix;
class ProgramData;

// A set of clip planes at numbered slots, bound as one render state: in
// legacy mode through glClipPlane and GL_CLIP_PLANEi, in shader mode by
// enabling GL_CLIP_DISTANCEi for shaders that compute the distances from the
// uniforms update_shader_data writes. The planes are not owned; a destroyed
// plane leaves every clipping that holds it.
class Clipping : private NonCopyable {
public:
  Clipping();
  // The current clipping is unbound first.
  ~Clipping();

  // std::out_of_range "Clipping::attach" at or past GL_MAX_CLIP_PLANES.
  // Applied to GL at once while this clipping is current.
  void attach(unsigned slot, const ClipPlane &plane);
  // A slot past the end does nothing.
  void detach(unsigned slot);
  const ClipPlane *get_plane(unsigned slot) const;

  // Writes the planes as eye-space uniforms; matrix maps the planes' space to
  // eye space. A singular matrix throws Kvt::LinAl::not_invertible before anything is
  // written.
  void update_shader_data(ProgramData &data, const Matrix &matrix) const;

  // Binding the current clipping again in the same mode costs no GL call.
  void bind(bool legacy) const;
  static void unbind();
  static const Clipping *current();

private:
  friend class ClipPlane;

  std::vector<const ClipPlane *> planes;

  // Empties every slot of every clipping that holds the plane.
  static void forget_everywhere(const ClipPlane &plane);
  static void slot_off(unsigned slot, bool legacy);
};

} // namespace GL
} // namespace Kvt

#endif
