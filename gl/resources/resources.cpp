#include "gl/resources/resources.h"

#include "gl/animation/animatedobject.h"
#include "gl/animation/animation.h"
#include "gl/animation/armature.h"
#include "gl/animation/keyframe.h"
#include "gl/animation/pose.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture1d.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texture2darray.h"
#include "gl/objects/texture3d.h"
#include "gl/objects/texturecube.h"
#include "gl/programs/program.h"
#include "gl/render/camera.h"
#include "gl/render/font.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/object.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/scene.h"
#include "gl/render/technique.h"
#include "gl/resources/resourcemanager.h"
#include "gl/shaderlang/builtinshadermodules.h"
#include "gl/shaderlang/programcompiler.h"
#include "graphics/image.h"
#include "io/seekable.h"

#include "fs/path.h"

#include <memory>

namespace Kvt {
namespace GL {

namespace {

Scene::Loader::Instance make_scene_instance(const Object &model) {
  Scene::Loader::Instance instance;
  auto *object = new AnimatedObject(model);
  instance.object.reset(object);
  instance.loader.reset(new AnimatedObject::Loader(*object));
  return instance;
}

} // namespace

Resources::Resources() {
  // The objects that scenes place are animated ones, which the render
  // layer can't make itself.
  Scene::Loader::set_instance_maker(&make_scene_instance);
  // Asked before any source a derived collection adds.
  add_source(get_builtins());
  add_type<Animation>().suffix(".anim").keyword("animation");
  add_type<Armature>().suffix(".arma").keyword("armature");
  add_type<Camera>().keyword("camera");
  add_type<Font>().keyword("font");
  add_type<KeyFrame>().suffix(".kframe").keyword("keyframe");
  add_type<Lighting>().suffix(".lightn").keyword("lighting");
  add_type<Material>().suffix(".mat").keyword("material");
  add_type<Mesh>().keyword("mesh").creator(&Resources::create_mesh);
  add_type<Object>().keyword("object");
  add_type<PipelineTemplate>().suffix(".pipe").keyword("pipeline");
  add_type<Pose>().keyword("pose");
  // The keyword comes first, so ".shader" is the first suffix.
  add_type<Program>().keyword("shader").suffix(".glsl").creator(&Resources::create_program);
  add_type<Technique>().suffix(".tech").keyword("technique");
  add_type<Texture1D>().suffix(".tex1d").keyword("texture1d").extractor<Texture>();
  add_type<Texture2D>()
      .suffix(".tex2d")
      .suffix(".png")
      .suffix(".jpg")
      .keyword("texture2d")
      .creator(&Resources::create_texture2d)
      .extractor<Texture>();
  add_type<Texture3D>().suffix(".tex3d").keyword("texture3d").extractor<Texture>();
  add_type<TextureCube>().suffix(".texcb").keyword("texture_cube").extractor<Texture>();
  add_type<Texture2DArray>().suffix(".tex2da").keyword("texture2d_array").extractor<Texture>();
}

Mesh *Resources::create_mesh(const std::string &name) {
  if (!resource_manager)
    return nullptr;
  // Opened only to learn whether a source has the file; the manager opens
  // it again when it loads.
  std::unique_ptr<IO::Seekable> io(open_raw(name));
  if (!io)
    return nullptr;
  io.reset();
  std::unique_ptr<Mesh> mesh(new Mesh(resource_manager));
  resource_manager->set_resource_location(*mesh, *this, name);
  return mesh.release();
}

Texture2D *Resources::create_texture2d(const std::string &name) {
  if (FS::extpart(name) == ".tex2d")
    return nullptr;
  // Closed on every way out, errors of decoding included.
  std::unique_ptr<IO::Seekable> io(open_raw(name));
  if (!io)
    return nullptr;
  Graphics::Image image;
  if (!resource_manager) {
    // A damaged picture is named in the report, as a damaged item file is;
    // the error stays the decoder's.
    try {
      image.load_io(*io);
    } catch (std::exception &e) {
      DataFile::name_source_in_error(e, get_source_name(name));
      throw;
    }
  }
  io.reset();
  std::unique_ptr<Texture2D> texture(new Texture2D(resource_manager));
  TextureFilter filter = get_default_texture_filter();
  if (is_mipmapped(filter)) {
    texture->set_generate_mipmap(true);
    texture->set_mag_filter(LINEAR);
  } else {
    texture->set_mag_filter(filter);
  }
  texture->set_min_filter(filter);
  texture->set_max_anisotropy(default_texture_anisotropy);
  if (resource_manager)
    resource_manager->set_resource_location(*texture, *this, name);
  else
    texture->image(image, srgb_conversion && is_colour_layout(image.get_format()));
  return texture.release();
}

Program *Resources::create_program(const std::string &name) {
  std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos && name.compare(dot, std::string::npos, ".shader") == 0)
    return nullptr;
  std::unique_ptr<IO::Seekable> io(open_raw(name));
  if (!io)
    return nullptr;
  // Errors of compiling, importing and linking name the module's file, as
  // the errors of item files do.
  try {
    ProgramCompiler compiler;
    compiler.compile(*io, this, name);
    std::unique_ptr<Program> program(new Program);
    compiler.add_shaders(*program);
    program->link();
    return program.release();
  } catch (std::exception &e) {
    DataFile::name_source_in_error(e, get_source_name(name));
    throw;
  }
}

Resources::~Resources() = default;

TextureFilter Resources::get_default_texture_filter() const {
  if (!default_texture_filter)
    default_texture_filter = Texture::can_generate_mipmap() ? LINEAR_MIPMAP_LINEAR : LINEAR;
  return default_texture_filter;
}

DataFile::BuiltinSource &Resources::get_builtins() { return get_builtin_shader_source(); }

} // namespace GL
} // namespace Kvt
