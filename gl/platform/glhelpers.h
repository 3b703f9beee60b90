#ifndef KVT_GL_PLATFORM_GLHELPERS_H
#define KVT_GL_PLATFORM_GLHELPERS_H

namespace Kvt {
namespace GL {

// One-line GL capability switches and single-integer queries, without checks
// or caching.
void enable(unsigned capability);
void disable(unsigned capability);
void set(unsigned capability, bool on);
int get_i(unsigned name);
// Through the shader entry points; the caller has required
// GL_ARB_shader_objects.
int get_shader_i(unsigned shader, unsigned name);
int get_program_i(unsigned program, unsigned name);

} // namespace GL
} // namespace Kvt

#endif
