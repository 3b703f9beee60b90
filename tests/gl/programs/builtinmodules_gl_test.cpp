// The built-in shader modules: registered by name, every complete program
// among them compiled by the engine, judged by glslangValidator and linked
// by GL, and their blocks introspected with the members in their order.

#include "gl/programs/program.h"
#include "gl/shaderlang/builtinshadermodules.h"
#include "gl/resources/resources.h"
#include "gl/shaderlang/programcompiler.h"
#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "io/memory.h"
#include "io/seekable.h"

#include "../common/glenvironment.h"
#include "../shaderlang/glslcheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment);

// Listed in the same order as builtin_shader_modules: the registration test compares entry i of
// each, and index 2 is bloom.glsl. The ten names also set the expected count of registered
// modules.
const char *const module_names[] = {"ambientocclusion_combine.glsl", "singlepass.glsl", "bloom.glsl",
                                    "bloom_combine.glsl", "colorcurve.glsl", "kvt_interface.glsl",
                                    "bloom_blur.glsl", "ambientocclusion_occlude.glsl", "postprocess.glsl",
                                    "ambientocclusion.glsl"};

// The modules that make whole programs.
const char *const complete_modules[] = {"singlepass.glsl", "bloom_blur.glsl", "bloom_combine.glsl",
                                        "colorcurve.glsl", "ambientocclusion_occlude.glsl",
                                        "ambientocclusion_combine.glsl"};

// Importers of singlepass with every switch on, and clipping.
const char all_switches[] = "import singlepass;\n"
                            "const bool use_vertex_color = true;\n"
                            "const bool use_lighting = true;\n"
                            "const bool use_specular = true;\n"
                            "const bool use_sky = true;\n"
                            "const bool use_fog = true;\n"
                            "const bool use_diffuse_map = true;\n"
                            "const bool use_normal_map = true;\n"
                            "const bool use_shadow_map = true;\n"
                            "const bool use_environment_map = true;\n";
// With max_clip_planes = 2 the compiled stages hold exactly clip_planes[0] and clip_planes[1]. The
// clip test expects gl_ClipDistance[1] to appear and gl_ClipDistance[2] not to.
const char clipping[] = "import singlepass;\n"
                        "const bool use_lighting = true;\n"
                        "const int max_clip_planes = 2;\n";

// Reads the whole stream in chunks of 4096 bytes until read returns 0. A null stream from open
// gives "<missing>", which the registration test compares against.
std::string text_of(DataFile::BuiltinSource &source, const std::string &name) {
  std::unique_ptr<IO::Seekable> io(source.open(name));
  if (!io)
    return "<missing>";
  std::string text;
  char buffer[4096];
  for (;;) {
    unsigned n = io->read(buffer, sizeof(buffer));
    if (!n)
      break;
    text.append(buffer, n);
  }
  return text;
}

// Every stage of the compiled source, judged by glslangValidator; the
// complaints, or "".
std::string glslang_verdict(const std::string &source, const std::string &name, const Version &version) {
  // The argument is either dialect source text, which is compiled directly, or the name of a
  // built-in resource, which is opened and compiled from the stream. Only is_dialect_source
  // decides which.
  ProgramCompiler compiler(version);
  if (Program::is_dialect_source(source))
    compiler.compile(source, name);
  else {
    std::unique_ptr<IO::Seekable> io(Resources::get_builtins().open(source));
    compiler.compile(*io, source);
  }
  std::string verdict;
  // Each stage is checked on its own. When a stage has complaints, its full generated text is
  // appended after them, so the failure shows the GLSL that glslang rejected.
  for (const ProgramSyntax::Stage &s : compiler.get_module()->stages) {
    // The const_cast is there only because get_stage_text takes a non-const Stage.
    std::string text = ProgramCompiler::get_stage_text(const_cast<ProgramSyntax::Stage &>(s));
    std::string errors = KvtTest::glslang_errors(s.type, text);
    if (!errors.empty())
      verdict += errors + "\n" + text + "\n";
  }
  return verdict;
}

// Compiles at version 3.30 and joins every stage with newlines, so a single find covers all stages
// at once.
std::string stage_texts(const std::string &source) {
  ProgramCompiler compiler(Version(3, 30));
  compiler.compile(source, "<string>");
  std::string texts;
  for (const ProgramSyntax::Stage &s : compiler.get_module()->stages)
    texts += ProgramCompiler::get_stage_text(const_cast<ProgramSyntax::Stage &>(s)) + "\n";
  return texts;
}

// Returns the names in the order the block info lists them. The tests compare whole vectors, so
// any reordering of a block's members fails them.
std::vector<std::string> members_of(const Program &program, const std::string &block) {
  std::vector<std::string> names;
  for (const Program::UniformInfo *u : program.get_uniform_block_info(block).uniforms)
    names.push_back(u->name);
  return names;
}

} // namespace

TEST(BuiltinModulesGLTest, RegisteredAgainOnEveryRequest) {
  DataFile::CollectionItemType<Program> glsl;
  glsl.suffix(".glsl");

  DataFile::BuiltinSource fresh;
  register_builtin_shader_modules(fresh);
  // Registering a second time into the same source must not add entries: the count stays 10.
  register_builtin_shader_modules(fresh);
  std::list<std::string> names = fresh.get_names(glsl);
  EXPECT_EQ(10u, names.size());
  ASSERT_EQ(10u, n_builtin_shader_modules);
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_EQ(module_names[i], std::string(builtin_shader_modules[i].name));
    // Each registered text must match the engine's table byte for byte.
    EXPECT_EQ(builtin_shader_modules[i].text, text_of(fresh, module_names[i]));
  }

  // A replaced entry gets the engine's text back at the next request.
  Resources::get_builtins().add_object("bloom.glsl", "garbage");
  // After bloom.glsl is overwritten with "garbage", the next open returns the table's text for
  // index 2 again. Every other module must still be found.
  EXPECT_EQ(builtin_shader_modules[2].text, text_of(Resources::get_builtins(), "bloom.glsl"));
  for (const char *name : module_names)
    EXPECT_NE("<missing>", text_of(Resources::get_builtins(), name)) << name;
}

TEST(BuiltinModulesGLTest, CompleteModulesLinkAndPassGlslang) {
  for (const char *name : complete_modules) {
    // Each complete module must link on the current GL. It must also pass glslang at 3.30, 1.50
    // and 1.20, so a change to a module has to stay valid at all three versions.
    Program program{std::string(name)};
    EXPECT_TRUE(program.is_linked()) << name;
    for (const Version &v : {Version(3, 30), Version(1, 50), Version(1, 20)})
      EXPECT_EQ("", glslang_verdict(name, name, v)) << name << " at " << v.major << "." << v.minor;
  }
  // Registered as built-in objects so that Program can build them by name, like the engine's own
  // modules.
  Resources::get_builtins().add_object("kvt_test_all_switches.glsl", all_switches);
  Resources::get_builtins().add_object("kvt_test_clipping.glsl", clipping);
  for (const char *name : {"kvt_test_all_switches.glsl", "kvt_test_clipping.glsl"}) {
    Program program{std::string(name)};
    EXPECT_TRUE(program.is_linked()) << name;
    EXPECT_EQ("", glslang_verdict(name, name, Version(3, 30))) << name;
  }
}

TEST(BuiltinModulesGLTest, BlocksHoldTheirMembersInOrder) {
  // Built straight from source text rather than a resource name. Every switch is on, so every
  // optional block is present.
  Program all(all_switches);
  EXPECT_EQ((std::vector<std::string>{"projection_matrix"}), members_of(all, "Transform"));
  EXPECT_EQ((std::vector<std::string>{"material.ambient", "material.diffuse", "material.specular",
                                      "material.shininess", "reflectivity"}),
            members_of(all, "Material"));
  EXPECT_EQ((std::vector<std::string>{"light_sources[0].position", "light_sources[0].diffuse",
                                      "light_sources[0].specular", "ambient_color", "sky_color", "eye_zenith_dir",
                                      "horizon_limit", "fog_color", "fog_start_distance", "fog_density"}),
            members_of(all, "Lighting"));
  EXPECT_EQ((std::vector<std::string>{"shadow_darkness", "shd_eye_matrix"}), members_of(all, "ShadowMap"));
  EXPECT_EQ((std::vector<std::string>{"env_eye_matrix"}), members_of(all, "EnvMap"));
  // These uniforms are checked only for an active location (>= 0), not for membership in any
  // block.
  for (const char *sampler : {"diffuse_map", "normal_map", "shadow", "environment", "eye_obj_matrix",
                              "eye_obj_normal_matrix"})
    EXPECT_GE(all.get_uniform_location(sampler), 0) << sampler;

  Program clip(clipping);
  EXPECT_EQ((std::vector<std::string>{"clip_planes[0].equation", "clip_planes[1].equation"}),
            members_of(clip, "Clipping"));

  Program blur("bloom_blur.glsl");
  EXPECT_EQ((std::vector<std::string>{"factors", "size", "strength"}), members_of(blur, "BloomParams"));
  // 19 matches the factors array size that the drawing test fills and uploads.
  EXPECT_EQ(19u, blur.get_uniform_info("factors").array_size);
  Program curve("colorcurve.glsl");
  EXPECT_EQ((std::vector<std::string>{"exposure", "brightness_response"}), members_of(curve, "ToneMapping"));
  Program occlude("ambientocclusion_occlude.glsl");
  EXPECT_EQ((std::vector<std::string>{"inverse_projection", "darkness", "sample_points", "n_samples",
                                      "occlusion_radius"}),
            members_of(occlude, "AmbientOcclusionParams"));
  EXPECT_EQ(32u, occlude.get_uniform_info("sample_points").array_size);
}

TEST(BuiltinModulesGLTest, NoClipPlanesReachGLWithoutClipping) {
  // With no planes the clip loop never runs, and the zero-size array and its
  // block are gone from every stage.
  for (const char *source : {"import singlepass;\n", all_switches}) {
    // Both with no switches and with every switch on but no max_clip_planes, neither the array nor
    // its block may reach the stage text.
    std::string texts = stage_texts(source);
    EXPECT_EQ(std::string::npos, texts.find("clip_planes")) << texts;
    EXPECT_EQ(std::string::npos, texts.find("Clipping")) << texts;
  }
  std::string texts = stage_texts(clipping);
  EXPECT_NE(std::string::npos, texts.find("max_clip_planes = 2")) << texts;
  EXPECT_NE(std::string::npos, texts.find("gl_ClipDistance[1] = dot(eye_vertex, clip_planes[1].equation)")) << texts;
  // With two planes the highest index written is 1.
  EXPECT_EQ(std::string::npos, texts.find("gl_ClipDistance[2]")) << texts;
}
