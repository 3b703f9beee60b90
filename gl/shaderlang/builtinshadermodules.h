#ifndef KVT_GL_SHADERLANG_BUILTINSHADERMODULES_H
#define KVT_GL_SHADERLANG_BUILTINSHADERMODULES_H

namespace Kvt {
namespace DataFile {
class BuiltinSource;
}

namespace GL {

// One shader module in the engine's dialect, compiled into the program.
struct BuiltinShaderModule {
  const char *name;
  // Zero-terminated; lives as long as the program.
  const char *text;
};

// The modules, in registration order: the standard interface, the
// single-pass lighting shader, the full-screen base and the shaders of the
// bloom, ambient-occlusion and colour-curve post-processors.
extern const BuiltinShaderModule builtin_shader_modules[];
extern const unsigned n_builtin_shader_modules;

// Puts every module into the source under its file name, replacing an entry
// of the same name.
void register_builtin_shader_modules(DataFile::BuiltinSource &source);

// The built-in source shared by the whole process, alive until exit: what
// the compiler imports from without a collection, and the first source of
// the engine's resource collection. Every call writes the modules in again,
// so that an entry replaced meanwhile gets the engine's text back.
DataFile::BuiltinSource &get_builtin_shader_source();

} // namespace GL
} // namespace Kvt

#endif
