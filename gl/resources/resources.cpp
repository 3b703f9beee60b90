#include "gl/resources/resources.h"

#include "gl/animation/animation.h"
#include "gl/animation/armature.h"
#include "gl/animation/keyframe.h"
#include "gl/animation/pose.h"
#include "gl/programs/program.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/resources/builtinshadermodules.h"
#include "gl/shaderlang/programcompiler.h"
#include "io/seekable.h"

#include <memory>

namespace Kvt {
namespace GL {

Resources::Resources() {
  // Asked before any source a derived collection adds.
  add_source(get_builtins());
  add_type<Animation>().suffix(".anim").keyword("animation");
  add_type<Armature>().suffix(".arma").keyword("armature");
  add_type<KeyFrame>().suffix(".kframe").keyword("keyframe");
  add_type<Lighting>().suffix(".lightn").keyword("lighting");
  add_type<Material>().suffix(".mat").keyword("material");
  add_type<Pose>().keyword("pose");
  // The keyword comes first, so ".shader" is the first suffix.
  add_type<Program>().keyword("shader").suffix(".glsl").creator(&Resources::create_program);
}

Program *Resources::create_program(const std::string &name) {
  std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos && name.compare(dot, std::string::npos, ".shader") == 0)
    return nullptr;
  std::unique_ptr<IO::Seekable> io(open_raw(name));
  if (!io)
    return nullptr;
  ProgramCompiler compiler;
  compiler.compile(*io, this, name);
  std::unique_ptr<Program> program(new Program);
  compiler.add_shaders(*program);
  program->link();
  return program.release();
}

Resources::~Resources() = default;

TextureFilter Resources::get_default_texture_filter() const {
  if (!default_texture_filter)
    default_texture_filter = Texture::can_generate_mipmap() ? LINEAR_MIPMAP_LINEAR : LINEAR;
  return default_texture_filter;
}

DataFile::BuiltinSource &Resources::get_builtins() {
  static DataFile::BuiltinSource builtins;
  // Written again on every request, so that an entry replaced meanwhile
  // gets the engine's text back.
  register_builtin_shader_modules(builtins);
  return builtins;
}

} // namespace GL
} // namespace Kvt
