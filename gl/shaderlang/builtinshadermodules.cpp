/*
 * Registers the compiled-in shader modules, by name, into one function-local source shared by the
 * process.
 */
#include "gl/shaderlang/builtinshadermodules.h"

#include "datafile/builtinsource.h"

namespace Kvt {
namespace GL {

void register_builtin_shader_modules(DataFile::BuiltinSource &source) {
  for (unsigned i = 0; i < n_builtin_shader_modules; ++i)
    source.add_object(builtin_shader_modules[i].name, builtin_shader_modules[i].text);
}

DataFile::BuiltinSource &get_builtin_shader_source() {
  // Constructed on the first call only.
  static DataFile::BuiltinSource builtins;
  register_builtin_shader_modules(builtins);
  return builtins;
}

} // namespace GL
} // namespace Kvt
