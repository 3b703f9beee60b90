// The engine's collection with a GL context: texture, mesh and font item
// types by suffix and keyword, textures made from image files with the
// default filter, the creators' streams closed also when decoding fails,
// and meshes handed to a resource manager.

#include "datafile/collection.h"
#include "datafile/directorysource.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture1d.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texture2darray.h"
#include "gl/objects/texture3d.h"
#include "gl/objects/texturecube.h"
#include "gl/objects/texturing.h"
#include "datafile/packsource.h"
#include "datafile/parser.h"
#include "gl/animation/animation.h"
#include "gl/animation/armature.h"
#include "gl/animation/keyframe.h"
#include "gl/animation/pose.h"
#include "gl/platform/blend.h"
#include "gl/platform/depthtest.h"
#include "gl/programs/program.h"
#include "gl/render/bloom.h"
#include "gl/render/camera.h"
#include "gl/render/font.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/object.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/technique.h"
#include "gl/resources/resourcemanager.h"
#include "gl/resources/resources.h"
#include "tests/common/scratchfiles.h"
#include "tests/gl/common/glenvironment.h"
#include "tests/graphics/imagefixtures.h"

#include <gtest/gtest.h>

#include "io/memory.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <typeinfo>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;

// How many of the process's open descriptors are on files in the directory:
// a stream left open on an item's file is one. Counting all of them would
// count Mesa's and Xlib's own too, which their threads open and close
// meanwhile (the shader cache's files, say).
unsigned open_in(const std::string &dir) {
  // Each entry of /proc/self/fd is resolved with readlink and counted when its target lies under
  // the directory; the "." and ".." entries are not links, so readlink fails for them and the len
  // > 0 test skips them.
  unsigned n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (const dirent *e = readdir(d)) {
      char target[4096];
      // One byte of the buffer is kept back, and the target is then built from len rather than
      // from a terminator, since readlink writes none.
      const ssize_t len = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target - 1);
      // The prefix compared is the directory plus a slash, so a file in a sibling such as
      // "kvt-resources2" is not counted for "kvt-resources", and neither is the directory itself.
      if (len > 0 && std::string(target, static_cast<std::size_t>(len)).compare(0, dir.size() + 1, dir + "/") == 0)
        ++n;
    }
    closedir(d);
  }
  return n;
}

// A 4 by 2 image with three channels per pixel from the fixture pattern;
// ImageTexturesTakeTheDefaultFilter checks these sizes on the loaded texture.
std::string small_png() {
  ImageFixtures::PngSpec spec;
  spec.width = 4;
  spec.height = 2;
  spec.color_type = 2;
  spec.pixels = ImageFixtures::pattern(4, 2, 3);
  return ImageFixtures::png_file(spec);
}

// A collection over a scratch directory of files made by each test.
class ScratchResources : public Resources {
public:
  KvtTest::TempDir dir{"kvt-resources"};
  Kvt::DataFile::DirectorySource files;
  // The constructor body runs after every member is built, so add_source is handed an already
  // constructed source.
  ScratchResources() { add_source(files); }
  // The file is written to disk before the directory is handed to the source, and this happens on
  // every call rather than once in the constructor.
  void write(const std::string &name, const std::string &bytes) {
    KvtTest::write_file(dir.file(name), bytes);
    files.add_directory(Kvt::FS::Path(dir.path));
  }
};

// The item type that serves a T of the name: its class, keyword and
// suffixes, as "keyword: suffix suffix".
template <typename T>
std::string type_of(Resources &res, const std::string &name) {
  // Gives "none" when no type serves T for the name, and "class" plus the implementation's type
  // name when the type found makes some other class; otherwise it gives the keyword and the
  // suffixes in get_suffixes order. For example, Program with "a.glsl" gives "shader: .shader
  // .glsl".
  Kvt::DataFile::CollectionItemTypeBase *t = res.get_type<T>(name);
  if (!t)
    return "none";
  if (t->get_item_class() != typeid(T))
    return std::string("class ") + t->get_item_class().name();
  std::string out = t->get_keyword() + ":";
  for (const std::string &s : t->get_suffixes())
    out += " " + s;
  return out;
}

// Every got string is computed while the array is built, before any check runs, so a wrong type
// shows up as a text mismatch instead of stopping the test.
TEST(ResourcesGLTest, ItemTypesBySuffixAndKeyword) {
  Resources res;
  struct Case {
    std::string got, want;
  } cases[] = {
      {type_of<Animation>(res, "a.anim"), "animation: .anim"},
      {type_of<Armature>(res, "a.arma"), "armature: .arma"},
      {type_of<Camera>(res, "a.camera"), "camera: .camera"},
      {type_of<Font>(res, "a.font"), "font: .font"},
      {type_of<KeyFrame>(res, "a.kframe"), "keyframe: .kframe"},
      {type_of<Lighting>(res, "a.lightn"), "lighting: .lightn"},
      {type_of<Material>(res, "a.mat"), "material: .mat"},
      {type_of<Mesh>(res, "a.mesh"), "mesh: .mesh"},
      {type_of<Object>(res, "a.object"), "object: .object"},
      {type_of<PipelineTemplate>(res, "a.pipe"), "pipeline: .pipe"},
      {type_of<Pose>(res, "a.pose"), "pose: .pose"},
      {type_of<Program>(res, "a.shader"), "shader: .shader .glsl"},
      {type_of<Program>(res, "a.glsl"), "shader: .shader .glsl"},
      {type_of<Technique>(res, "a.tech"), "technique: .tech"},
      {type_of<Texture1D>(res, "a.tex1d"), "texture1d: .tex1d"},
      {type_of<Texture2D>(res, "a.tex2d"), "texture2d: .tex2d .png .jpg"},
      {type_of<Texture2D>(res, "a.png"), "texture2d: .tex2d .png .jpg"},
      {type_of<Texture2D>(res, "a.jpg"), "texture2d: .tex2d .png .jpg"},
      {type_of<Texture3D>(res, "a.tex3d"), "texture3d: .tex3d"},
      {type_of<TextureCube>(res, "a.texcb"), "texture_cube: .texcb"},
      {type_of<Texture2DArray>(res, "a.tex2da"), "texture2d_array: .tex2da"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.got, c.want);

  // Any texture type serves a Texture of its names.
  struct TextureCase {
    const char *name;
    const std::type_info &type;
  } textures[] = {
      {"a.tex1d", typeid(Texture1D)},        {"a.tex2d", typeid(Texture2D)}, {"a.png", typeid(Texture2D)},
      {"a.jpg", typeid(Texture2D)},          {"a.tex3d", typeid(Texture3D)}, {"a.texcb", typeid(TextureCube)},
      {"a.tex2da", typeid(Texture2DArray)},
  };
  // Asking for the base Texture still finds the concrete item type, so get_item_class is the
  // derived class, while type_of<Texture> would call the same result a class mismatch.
  for (const TextureCase &c : textures) {
    Kvt::DataFile::CollectionItemTypeBase *t = res.get_type<Texture>(c.name);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->get_item_class(), c.type) << c.name;
  }
}

TEST(ResourcesGLTest, ImageTexturesTakeTheDefaultFilter) {
  ScratchResources res;
  res.write("a.png", small_png());
  res.write("b.png", small_png());
  // The mipmap expectations for a depend on mipmaps being possible, so the test stops here when
  // they are not.
  ASSERT_TRUE(Texture::can_generate_mipmap());
  const Texture2D &a = res.get<Texture2D>("a.png");
  EXPECT_EQ(a.get_width(), 4u);
  EXPECT_EQ(a.get_height(), 2u);
  EXPECT_EQ(a.get_min_filter(), LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(a.get_mag_filter(), LINEAR);
  EXPECT_TRUE(a.get_generate_mipmap());
  EXPECT_EQ(a.get_max_anisotropy(), 1.0f);
  // Only textures made after this call take the new default: b has not been fetched yet, but a
  // already has been.
  res.set_default_texture_filter(NEAREST);
  // Fetched as any texture.
  Texture &b = res.get<Texture>("b.png");
  ASSERT_NE(dynamic_cast<Texture2D *>(&b), nullptr);
  EXPECT_EQ(b.get_min_filter(), NEAREST);
  EXPECT_EQ(b.get_mag_filter(), NEAREST);
  // A NEAREST default turns mipmap generation off as well as setting both filters.
  EXPECT_FALSE(b.get_generate_mipmap());
  // Nothing already made changes.
  EXPECT_EQ(a.get_min_filter(), LINEAR_MIPMAP_LINEAR);
}

TEST(ResourcesGLTest, Tex2dIsReadByTheLoader) {
  ScratchResources res;
  // A .tex2d file holds data statements rather than an image: storage gives the format, width and
  // height, and the filter statements follow.
  res.write("raw.tex2d", "storage RGBA 2 3;\nmin_filter NEAREST;\n");
  const Texture2D &t = res.get<Texture2D>("raw.tex2d");
  EXPECT_EQ(t.get_width(), 2u);
  EXPECT_EQ(t.get_height(), 3u);
  EXPECT_EQ(t.get_min_filter(), NEAREST);
}

TEST(ResourcesGLTest, BrokenFilesStoreNothingAndCloseTheirStreams) {
  ScratchResources res;
  std::string broken = small_png();
  // The bytes from 40 up to 12 before the end are flipped, so the file keeps its first and last
  // bytes as written and breaks in between.
  for (std::size_t i = 40; i < broken.size() - 12; ++i)
    broken[i] = char(broken[i] ^ 0x5A);
  res.write("broken.png", broken);
  res.write("broken.glsl", "import nothing_of_that_name;\n");
  // Three rounds, so that a stream left open by each failure would add up in open_in's count; the
  // expectations inside also require each round to fail again instead of finding a stored item.
  for (int round = 0; round < 3; ++round) {
    try {
      res.get<Texture2D>("broken.png");
      ADD_FAILURE() << "broken.png loaded";
    } catch (const std::exception &e) {
      // The decoder's own error, not a data error of the collection, naming
      // the item.
      EXPECT_NE(std::string(typeid(e).name()).find("Graphics"), std::string::npos) << typeid(e).name();
      // The message must begin with the item's full path and a colon, not merely contain them
      // somewhere.
      EXPECT_EQ(std::string(e.what()).find(res.dir.file("broken.png") + ": "), 0u) << e.what();
    }
    // The module's file named in front of the compiler's own message.
    try {
      res.get<Program>("broken.glsl");
      ADD_FAILURE() << "broken.glsl compiled";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), res.dir.file("broken.glsl") + ": module nothing_of_that_name not found");
    }
  }
  // Zero descriptors on the scratch directory after six failed loads means every failing creator
  // closed its stream.
  EXPECT_EQ(open_in(res.dir.path), 0u);
  EXPECT_TRUE(res.get_names<Texture2D>().empty());
  EXPECT_TRUE(res.get_names<Program>().empty());
}

// Four 2D vertices drawn as one triangle strip through indices 0 to 3, which gives the vertex
// count of 4 that the mesh tests expect.
const char QUAD[] = "vertices VERTEX2 { vertex2 0 0; vertex2 1 0; vertex2 0 1; vertex2 1 1; };\n"
                    "batch TRIANGLE_STRIP { indices 0 1 2 3; };\n";

TEST(ResourcesGLTest, MeshesWithAndWithoutAManager) {
  {
    ScratchResources res;
    res.write("quad.mesh", QUAD);
    const Mesh &m = res.get<Mesh>("quad.mesh");
    EXPECT_EQ(m.get_n_vertices(), 4u);
  }
  ResourceManager manager;
  // With the manual policy set, nothing in this test asks the manager to load, so the mesh can be
  // checked while it is still empty.
  manager.set_loading_policy(ResourceManager::LOAD_MANUALLY);
  ScratchResources res;
  res.set_resource_manager(&manager);
  res.write("quad.mesh", QUAD);
  const Mesh &m = res.get<Mesh>("quad.mesh");
  // Empty at once: the manager fills it later.
  EXPECT_EQ(m.get_n_vertices(), 0u);
  EXPECT_TRUE(m.get_batches().empty());
  // The location records the item name that was asked for, not the file's path on disk.
  const ResourceManager::ResourceLocation *where = manager.get_resource_location(m);
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->name, "quad.mesh");
  EXPECT_EQ(open_in(res.dir.path), 0u);
  // A name no source has is no item.
  EXPECT_THROW(res.get<Mesh>("missing.mesh"), Kvt::key_error);
}

// Every item of the fixture tree, each checked by what it holds and by the
// items it names.
void check_tree(Resources &res, const std::string &how) {
  // The default is set before the first get, so the atlas and any texture named by the tree's
  // items are made with NEAREST.
  res.set_default_texture_filter(NEAREST);
  const Texture2D &atlas = res.get<Texture2D>("atlas.png");
  EXPECT_EQ(atlas.get_width(), 8u) << how;
  const Font &font = res.get<Font>("blocks.font");
  // The check compares addresses: the font refers to the very object the collection holds under
  // atlas.png, so an item named by another item is shared between them.
  EXPECT_EQ(&font.get_texture(), &atlas) << how;
  EXPECT_EQ(font.get_ascent(), 0.75f) << how;
  // The advance for the pair is computed, so it is compared with float tolerance; the other values
  // are compared exactly.
  EXPECT_FLOAT_EQ(font.get_glyph_advance('A', 'B'), 1.25f) << how;
  const Armature &body = res.get<Armature>("body.arma");
  EXPECT_EQ(body.get_n_links(), 2u) << how;
  const Pose &sit = res.get<Pose>("sit.pose");
  EXPECT_EQ(sit.get_armature(), &body) << how;
  const KeyFrame &start = res.get<KeyFrame>("start.kframe");
  EXPECT_EQ(start.get_pose(), &sit) << how;
  const Animation &walk = res.get<Animation>("walk.anim");
  EXPECT_EQ(walk.get_armature(), &body) << how;
  EXPECT_EQ(res.get<Material>("grey.mat").get_reflectivity(), 0.25f) << how;
  const Lighting &sun = res.get<Lighting>("sun.lightn");
  EXPECT_EQ(sun.get_ambient().b, 0.3f) << how;
  EXPECT_TRUE(res.get<Program>("lit.glsl").is_linked()) << how;
  EXPECT_TRUE(res.get<Program>("flat.shader").is_linked()) << how;
  const PipelineTemplate &scene = res.get<PipelineTemplate>("scene.pipe");
  ASSERT_EQ(scene.get_passes().size(), 1u) << how;
  EXPECT_EQ(scene.get_passes()[0].lighting.get(), &sun) << how;
  EXPECT_EQ(scene.get_passes()[0].depth_test.get(), &DepthTest::lequal()) << how;
  const Technique &surface = res.get<Technique>("surface.tech");
  // The pass stored under a default-constructed Tag.
  const RenderPass &pass = surface.get_pass(Tag());
  EXPECT_EQ(pass.get_shader_program(), &res.get<Program>("flat.shader")) << how;
  EXPECT_EQ(pass.get_material(), &res.get<Material>("grey.mat")) << how;
  ASSERT_NE(pass.get_texturing(), nullptr) << how;
  EXPECT_EQ(pass.get_texturing()->get_attached_texture(0), &atlas) << how;
  const Object &square = res.get<Object>("square.object");
  EXPECT_EQ(square.get_mesh(), &res.get<Mesh>("quad.mesh")) << how;
  EXPECT_EQ(square.get_mesh()->get_n_vertices(), 4u) << how;
  EXPECT_EQ(square.get_technique(), &surface) << how;
  const Camera &view = res.get<Camera>("view.camera");
  EXPECT_EQ(view.get_position()[2], 5.0f) << how;
  EXPECT_EQ(view.get_near_clip(), 0.5f) << how;
  EXPECT_EQ(view.get_far_clip(), 50.0f) << how;
  ASSERT_EQ(scene.get_postprocessors().size(), 1u) << how;
  EXPECT_NE(dynamic_cast<const Bloom::Template *>(scene.get_postprocessors()[0].get()), nullptr) << how;
}

// KVT_TEST_SOURCE_DIR comes from the build; the same tree serves both the directory test and the
// pack test.
const std::string tree_dir = std::string(KVT_TEST_SOURCE_DIR) + "/tree";

TEST(ResourcesGLTest, TreeLoadsFromItsDirectory) {
  Resources res;
  Kvt::DataFile::DirectorySource files;
  files.add_directory(Kvt::FS::Path(tree_dir));
  res.add_source(files);
  check_tree(res, "directory");
}

#ifdef KVT_PACKWRITER
TEST(ResourcesGLTest, TreeLoadsFromAPack) {
  KvtTest::TempDir dir("kvt-resources-pack");
  std::string pack = dir.file("tree.kdp");
  // The external pack writer program packs the same tree, with both paths in single quotes for the
  // shell; a nonzero exit status fails the test before anything is loaded.
  std::string cmd = std::string(KVT_PACKWRITER) + " -o '" + pack + "' '" + tree_dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Resources res;
  Kvt::DataFile::PackSource packs;
  packs.add_pack_file(pack);
  res.add_source(packs);
  // The same checks as the directory test, labelled "pack" so a failure shows which source it came
  // from.
  check_tree(res, "pack");
}
#endif

// Inline items take their type from the keyword and their name from the quoted string, so a name
// without a suffix, such as "f", still makes a font.
TEST(ResourcesGLTest, CollectionFilesNameItemsByKeyword) {
  Resources res;
  std::string text = "pipeline \"inline.pipe\" { pass \"\" \"x\" { blend \"additive\"; }; };\n"
                     "shader \"inline.shader\" { standard { material true; }; };\n"
                     "texture_cube \"sky.texcb\" { storage RGB 4; };\n"
                     "font \"f\" { ascent 2; };\n";
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataFile::Parser parser(mem, "items");
  Kvt::DataFile::Collection::Loader loader(res);
  loader.load(parser);
  // blend "additive" resolves to the shared Blend::additive object, which is compared by address.
  EXPECT_EQ(res.get<PipelineTemplate>("inline.pipe").get_passes()[0].blend.get(), &Blend::additive());
  EXPECT_TRUE(res.get<Program>("inline.shader").is_linked());
  EXPECT_NE(dynamic_cast<TextureCube *>(&res.get<Texture>("sky.texcb")), nullptr);
  EXPECT_EQ(res.get<Font>("f").get_ascent(), 2.0f);
}

TEST(ResourcesGLTest, BuiltinModulesWinOverDataFiles) {
  {
    // Before any source is added.
    Resources bare;
    // A built-in module loads and links even when the collection has no sources at all.
    EXPECT_TRUE(bare.get<Program>("bloom_blur.glsl").is_linked());
  }
  ScratchResources res;
  // A file that would not compile, under the name of a built-in module.
  res.write("singlepass.glsl", "this is not a module;\n");
  res.write("mine.glsl", "import singlepass;\nconst bool use_lighting = true;\n");
  // Both an import by another module and a direct get pick the built-in singlepass over the
  // scratch file.
  EXPECT_TRUE(res.get<Program>("mine.glsl").is_linked());
  EXPECT_TRUE(res.get<Program>("singlepass.glsl").is_linked());
}

} // namespace
