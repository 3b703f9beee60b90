#ifndef KVT_TESTS_GL_OBJECTS_VOLUME_HELPERS_H
#define KVT_TESTS_GL_OBJECTS_VOLUME_HELPERS_H
// What the volume, array and cube texture tests share with the framebuffer
// tests: recorded entry points, and a sampler for the three kinds.

#include "gl/objects/texture2darray.h"
#include "gl/objects/texture3d.h"
#include "gl/objects/texturecube.h"

#include "core/lexicalconverter.h"

#include "texture_helpers.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

namespace volume_cases {

using namespace texture_cases;

inline void hook_volume_entry_points() {
  hook_entry_points();
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage3D);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureSubImage3D);
  KVT_GL_HOOK(ARB_texture_storage, glTexStorage3D);
  KVT_GL_HOOK(EXT_texture3D, glTexImage3D);
  KVT_GL_HOOK(EXT_texture3D, glTexSubImage3D);
}

inline unsigned volume_upload_calls() {
  GLRecorder &rec = GLRecorder::get();
  unsigned n = upload_calls();
  for (const char *name : {"glTexImage3D", "glTexSubImage3D", "glTextureSubImage3D", "glTexStorage3D",
                           "glTextureStorage3D"})
    n += rec.count(name);
  return n;
}

// Draws one pixel from a 3D, array or cube texture (on units 0, 1 and 2) and
// reads it.
class VolumeSampler {
public:
  VolumeSampler() {
    Require shaders(ARB_shader_objects);
    const char *vs = "#version 130\n"
                     "void main() {\n"
                     "  gl_Position = vec4(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0, 0, 1);\n"
                     "}\n";
    const char *fs = "#version 130\n"
                     "#extension GL_EXT_texture_array : enable\n"
                     "uniform sampler3D vol;\nuniform sampler2DArray arr;\nuniform samplerCube cube;\n"
                     "uniform int kind;\nuniform vec3 coord;\nuniform float lod;\n"
                     "void main() {\n"
                     "  if (kind == 0) gl_FragColor = textureLod(vol, coord, lod);\n"
                     "  else if (kind == 1) gl_FragColor = textureLod(arr, coord, lod);\n"
                     "  else gl_FragColor = textureLod(cube, coord, lod);\n"
                     "}\n";
    program = link_program(vs, fs, "sampler");
  }
  ~VolumeSampler() { Kvt::GL::glDeleteProgram(program); }

  // s, t, r in texture space; for an array texture r is the layer number.
  Rgba volume(const Texture &tex, float s, float t, float r, float lod = 0) {
    return sample(tex, tex.get_target() == GL_TEXTURE_3D ? 0 : 1, s, t, r, lod);
  }
  Rgba cube(const TextureCube &tex, const TextureCube::Vector3 &dir, float lod = 0) {
    return sample(tex, 2, dir.x, dir.y, dir.z, lod);
  }

private:
  GLuint program = 0;

  Rgba sample(const Texture &tex, int kind, float x, float y, float z, float lod) {
    // Samplers of different types may not share a unit.
    tex.bind_to(kind, false);
    Kvt::GL::glUseProgram(program);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "vol"), 0);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "arr"), 1);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "cube"), 2);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "kind"), kind);
    Kvt::GL::glUniform3f(Kvt::GL::glGetUniformLocation(program, "coord"), x, y, z);
    Kvt::GL::glUniform1f(Kvt::GL::glGetUniformLocation(program, "lod"), lod);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    Kvt::GL::glUseProgram(0);
    unsigned char px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2], px[3]};
  }
};

} // namespace volume_cases

#endif
