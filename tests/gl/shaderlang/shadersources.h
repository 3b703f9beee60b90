/*
 * Supplies shader sources for tests that compile each GLSL target and check the result with
 * glslangValidator and GL. register_test_modules adds two small modules to the built-in resources,
 * and the "imports" program in the dialect table relies on them to resolve its imports.
 * dialect_programs returns a static table that is built on the first call and shared by every
 * later call. builtin_module_programs builds a new list on each call, with one single-line import
 * source for each entry in the engine's built-in module table.
 */
#ifndef KVT_TESTS_GL_SHADERLANG_SHADERSOURCES_H
#define KVT_TESTS_GL_SHADERLANG_SHADERSOURCES_H

// Dialect programs that use what real shaders use, compiled by the tests for
// every GLSL target and judged by glslangValidator and by GL itself.

#include "gl/shaderlang/builtinshadermodules.h"
#include "gl/resources/resources.h"

#include <string>
#include <vector>

namespace KvtTest {

struct DialectProgram {
  const char *name;
  const char *source;
  // Has a geometry stage, which needs GLSL 1.50.
  bool geometry;
};

// The modules the programs import, in the built-in source. Both import
// themselves and each other.
inline void register_test_modules() {
  // Each module imports itself and the other, so the import cycle is part of what gets compiled.
  // common declares the brightness uniform and scale, and colour's tint calls scale.
  static const char common[] = "import kvt_test_common;\n"
                               "import kvt_test_colour;\n"
                               "uniform float brightness;\n"
                               "float scale(float v) { return v*brightness; }\n";
  static const char colour[] = "import kvt_test_common;\n"
                               "import kvt_test_colour;\n"
                               "#pragma KVT stage(fragment)\n"
                               "uniform vec4 colour;\n"
                               "vec4 tint(vec4 c) { return c*colour*scale(1.0); }\n";
  // Objects are stored with the ".glsl" suffix, while import statements leave it out.
  // builtin_module_programs strips the same five characters.
  Kvt::GL::Resources::get_builtins().add_object("kvt_test_common.glsl", common);
  Kvt::GL::Resources::get_builtins().add_object("kvt_test_colour.glsl", colour);
}

// The table is a function-local static, built once and returned by reference. Callers read it but
// never change it.
inline const std::vector<DialectProgram> &dialect_programs() {
  // The entries cover several features: imports, a shared function (later) used before its
  // definition, outs declared inside main, passthrough in the vertex and geometry stages,
  // overloads, named block instances, two fragment outputs, and explicit locations numbered out of
  // declaration order. Only the two programs with a geometry stage set the flag to true.
  static const std::vector<DialectProgram> programs = {
    {"imports",
     "import kvt_test_colour;\n"
     "import kvt_test_common;\n"
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "void main() { gl_Position = vertex*scale(1.0); }\n"
     "#pragma KVT stage(fragment)\n"
     "layout(location=0) out vec4 frag_color;\n"
     "void main() { frag_color = tint(vec4(0.5)); }\n",
     false},
    {"shared functions before stage variables",
     "float h(float x) { return x*2.0; }\n"
     "#pragma KVT stage(vertex)\n"
     "uniform vec4 offset;\n"
     "layout(location=0) in vec4 vertex;\n"
     "void main() { gl_Position = vertex+offset*h(later(1.0)); }\n"
     "float later(float x) { return x+h(x); }\n"
     "#pragma KVT stage(fragment)\n"
     "uniform vec4 tint;\n"
     "out vec4 frag_color;\n"
     "void main() { frag_color = tint*h(0.5); }\n",
     false},
    {"local outs",
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "layout(location=8) in vec2 texcoord;\n"
     "vec2 flip(vec2 t) { return vec2(t.x, 1.0-t.y); }\n"
     "void main() { out vec2 uv = flip(texcoord); out float depth = vertex.z; gl_Position = vertex; }\n"
     "#pragma KVT stage(fragment)\n"
     "uniform sampler2D tex;\n"
     "uniform samplerCube sky;\n"
     "out vec4 frag_color;\n"
     "void main() { frag_color = texture(tex, uv)+texture(sky, vec3(uv, depth)); }\n",
     false},
    {"vertex passthrough",
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "layout(location=3) in vec4 color;\n"
     "void main() { gl_Position = vertex; passthrough; }\n"
     "#pragma KVT stage(fragment)\n"
     "out vec4 frag_color;\n"
     "void main() { frag_color = color; }\n",
     false},
    {"geometry passthrough",
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "layout(location=3) in vec4 color;\n"
     "void main() { gl_Position = vertex; passthrough; }\n"
     "#pragma KVT stage(geometry)\n"
     "layout(triangles) in;\n"
     "layout(triangle_strip, max_vertices=3) out;\n"
     "void main() { for(int i=0; i<3; ++i) { passthrough[i]; EmitVertex(); } EndPrimitive(); }\n"
     "#pragma KVT stage(fragment)\n"
     "out vec4 frag_color;\n"
     "void main() { frag_color = color; }\n",
     true},
    {"overloads",
     "float f(float x) { return x*2.0; }\n"
     "vec2 f(vec2 v) { return v*3.0; }\n"
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "void main() { gl_Position = vec4(f(vertex.xy), f(vertex.z), 1.0); }\n"
     "#pragma KVT stage(fragment)\n"
     "out vec4 frag_color;\n"
     "float g(float a, float b) { return a+b; }\n"
     "float g(float a) { return a; }\n"
     "void main() { frag_color = vec4(g(1.0, 2.0)+g(0.5)); }\n",
     false},
    {"block instances",
     "#pragma KVT stage(vertex)\n"
     "uniform Transform { mat4 projection; mat4 model; } transform;\n"
     "layout(location=0) in vec4 vertex;\n"
     "out Varyings { vec2 uv; } vout;\n"
     "void main() { vout.uv = vertex.xy; gl_Position = transform.projection*transform.model*vertex; }\n"
     "#pragma KVT stage(fragment)\n"
     "in Varyings { vec2 uv; } fin;\n"
     "out vec4 frag_color;\n"
     "void main() { frag_color = vec4(fin.uv, 0.0, 1.0); }\n",
     false},
    {"two fragment outputs",
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "void main() { gl_Position = vertex; }\n"
     "#pragma KVT stage(fragment)\n"
     "layout(location=0) out vec4 color;\n"
     "layout(location=1) out vec4 glow;\n"
     "void main() { color = vec4(1.0); glow = vec4(0.5); }\n",
     false},
    // Every interface located, attributes and outputs numbered apart from
    // their order; the varyings meet by name where GLSL can't place them.
    {"located interfaces",
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "layout(location=5) in vec3 normal;\n"
     "layout(location=2) out vec3 n;\n"
     "void main() { n = normal; gl_Position = vertex; }\n"
     "#pragma KVT stage(fragment)\n"
     "layout(location=2) in vec3 n;\n"
     "layout(location=0) out vec4 color;\n"
     "layout(location=1) out vec4 glow;\n"
     "void main() { color = vec4(n, 1.0); glow = vec4(n*0.5, 1.0); }\n",
     false},
    {"located geometry interfaces",
     "#pragma KVT stage(vertex)\n"
     "layout(location=0) in vec4 vertex;\n"
     "layout(location=4) in vec3 normal;\n"
     "layout(location=1) out vec3 n;\n"
     "void main() { n = normal; gl_Position = vertex; }\n"
     "#pragma KVT stage(geometry)\n"
     "layout(triangles) in;\n"
     "layout(triangle_strip, max_vertices=3) out;\n"
     "layout(location=1) in vec3 n[];\n"
     "layout(location=3) out vec3 shade;\n"
     "void main() { for(int i=0; i<3; ++i) { shade = n[i]*0.5; gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n"
     "  EndPrimitive(); }\n"
     "#pragma KVT stage(fragment)\n"
     "layout(location=3) in vec3 shade;\n"
     "layout(location=1) out vec4 color;\n"
     "void main() { color = vec4(shade, 1.0); }\n",
     true},
  };
  return programs;
}

// The engine's own built-in modules, each as a source that imports it; a
// target too old for a feature a module uses must be refused with a
// message that names the version.
struct ModuleProgram {
  // The module's file name from the table, suffix included.
  std::string name;
  // A one-line source that imports that module. For a table name "foo.glsl" it is "import foo;\n".
  std::string source;
};

// Entries follow the order of the built-in module table, one per element up to
// n_builtin_shader_modules.
inline std::vector<ModuleProgram> builtin_module_programs() {
  // The return value is discarded. The builtin resources are obtained before the module table is
  // read.
  Kvt::GL::Resources::get_builtins();
  std::vector<ModuleProgram> programs;
  for (unsigned i = 0; i < Kvt::GL::n_builtin_shader_modules; ++i) {
    std::string name = Kvt::GL::builtin_shader_modules[i].name;
    // substr keeps all but the last five characters, which drops ".glsl". For a name shorter than
    // five characters the unsigned count wraps to a huge value, and substr then keeps the whole
    // name.
    programs.push_back({name, "import " + name.substr(0, name.size() - 5) + ";\n"});
  }
  return programs;
}

} // namespace KvtTest

#endif
