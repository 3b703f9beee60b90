/*
 * Thin wrappers with no checks or caching. Capability switches and integer queries call GL
 * directly, while shader and program queries go through the Kvt::GL entry points.
 */
#include "gl/platform/glhelpers.h"

#include "gl/platform/entrypoints.h"

namespace Kvt {
namespace GL {

void enable(unsigned capability) {
  glEnable(capability);
}

void disable(unsigned capability) {
  glDisable(capability);
}

void set(unsigned capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

int get_i(unsigned name) {
  // The value starts at 0 because GL writes nothing on a rejected query, so the caller gets 0
  // rather than garbage.
  int value = 0;
  glGetIntegerv(name, &value);
  return value;
}

int get_shader_i(unsigned shader, unsigned name) {
  int value = 0;
  Kvt::GL::glGetShaderiv(shader, name, &value);
  return value;
}

int get_program_i(unsigned program, unsigned name) {
  int value = 0;
  Kvt::GL::glGetProgramiv(program, name, &value);
  return value;
}

} // namespace GL
} // namespace Kvt
