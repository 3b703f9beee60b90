// Shaders and programs under a real context: building from dialect source,
// built-in modules and plain GLSL, introspection checked against GL's own
// answers, binding points, the item loader, and drawing.

#include "gl/programs/program.h"
#include "gl/programs/shader.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/resources/resources.h"
#include "gl/shaderlang/programcompiler.h"
#include "core/except.h"
#include "core/hash.h"
#include "datafile/parser.h"
#include "io/except.h"
#include "io/memory.h"

#include "../common/glenvironment.h"
#include "../common/glrecorder.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <GL/glext.h>
#include <GL/glx.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment);

// Looks up a GL entry point by name and casts it to the function pointer type F; callers keep the
// result in a function-local static, so each name is looked up on the first call only.
template <typename F>
F proc(const char *name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// A GLSL 1.20 pair shared by several tests: the vertex input "vertex" states no location, so a
// test that needs it at 0 binds it by name before linking, and the fragment stage reads the
// uniform c.
const char vertex_glsl[] = "#version 120\nattribute vec2 vertex;\nvoid main() { gl_Position = vec4(vertex, 0.0, 1.0); }";
const char fragment_glsl[] = "#version 120\nuniform vec4 c;\nvoid main() { gl_FragColor = c; }";

using KvtTest::message_of;

} // namespace

TEST(ProgramGLTest, FromDialectSource) {
  Program program("#pragma KVT stage(vertex)\nlayout(location=0) in vec4 vertex;\n"
                  "void main() { gl_Position = vertex; }\n"
                  "#pragma KVT stage(fragment)\nuniform vec4 tint;\nout vec4 color;\n"
                  "void main() { color = tint; }\n");
  EXPECT_TRUE(program.is_linked());
  EXPECT_EQ(2u, program.get_attached_shaders().size());
  EXPECT_GE(program.get_uniform_location("tint"), 0);
  EXPECT_FALSE(program.uses_legacy_variables());

  // The attribute location that the stage states ends up bound.
  static auto get_attrib_location = proc<PFNGLGETATTRIBLOCATIONPROC>("glGetAttribLocation");
  // The stage states layout(location=0) for vertex, and GL's own query agrees that the linked
  // program put it at 0.
  EXPECT_EQ(0, get_attrib_location(program.get_id(), "vertex"));
}

TEST(ProgramGLTest, FromBuiltinModule) {
  // The registered text is reachable under a name ending in ".glsl" with no ';', so the
  // one-argument constructor below treats that string as a module name rather than as source.
  Resources::get_builtins().add_object("kvt_prog_test.glsl",
                                       "#pragma KVT stage(vertex)\nvoid main() { gl_Position = vec4(0.0); }\n"
                                       "#pragma KVT stage(fragment)\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
  Program program("kvt_prog_test.glsl");
  EXPECT_TRUE(program.is_linked());
  // An unknown module name throws IO::file_not_found whose message is just the name looked up.
  EXPECT_EQ("kvt_nowhere.glsl", message_of<IO::file_not_found>([] { Program p("kvt_nowhere.glsl"); }));
  // Errors in dialect source name it "<string>".
  EXPECT_EQ("<string>:2: Syntax error at '}': expected an expression",
            message_of<std::runtime_error>([] { Program p("#pragma KVT stage(vertex)\nvoid main() { x = }"); }));
}

TEST(ProgramGLTest, CompileAndLinkErrorsCarryTheInfoLog) {
  // GL reports the failures made on purpose here through its debug output
  // as well; only the exceptions count.
  struct Quiet {
    // Switching debug output off in the constructor and back on in the destructor keeps it off for
    // exactly the failing calls below, and turns it on again even when an expectation fails early.
    Quiet() { glDisable(GL_DEBUG_OUTPUT); }
    ~Quiet() { glEnable(GL_DEBUG_OUTPUT); }
  } quiet;
  // The compile_error message carries GL's info log, which names the undeclared identifier.
  std::string log = message_of<compile_error>([] { VertexShader s("void main() { undeclared = 1.0; }"); });
  EXPECT_NE(std::string::npos, log.find("undeclared")) << log;

  // The step-by-step path: source, then compile; a failed compile leaves is_compiled false and
  // keeps the log.
  VertexShader shader;
  shader.source(std::string("void main() { nope(); }"));
  EXPECT_THROW(shader.compile(), compile_error);
  EXPECT_FALSE(shader.is_compiled());
  // Compares only whether the two logs are empty, so the check holds whether or not the driver
  // writes a log for this failure.
  EXPECT_EQ(log.empty(), shader.get_info_log().empty());

  // A fragment stage without main compiles but fails at link.
  std::string link_log = message_of<compile_error>([] {
    // The two-argument constructor takes plain GLSL for the vertex and fragment stages; the
    // fragment text has no main, so compiling passes and linking throws compile_error with the
    // link log.
    Program p("void main() { gl_Position = vec4(0.0); }", "void f() { gl_FragColor = vec4(1.0); }");
  });
  EXPECT_NE(std::string::npos, link_log.find("main")) << link_log;

  // GL compile errors of compiled dialect stages reach the caller as well.
  EXPECT_THROW(Program("#pragma KVT stage(vertex)\nvoid main() { gl_Position = undeclared_thing; }\n"), compile_error);
}

TEST(ProgramGLTest, AddShadersBeforeCompile) {
  ProgramCompiler compiler;
  Program program;
  // add_shaders needs a compiled module first; without one it throws invalid_operation naming the
  // method.
  EXPECT_EQ("ProgramCompiler::add_shaders",
            message_of<invalid_operation>([&] { compiler.add_shaders(program); }));
}

TEST(ProgramGLTest, AttachDetach) {
  Program program;
  VertexShader *vs = new VertexShader(vertex_glsl);
  // The same shader attached owned, unowned and owned again still counts once; the raw pointer is
  // handed to attach_shader_owned and not deleted by the test.
  program.attach_shader_owned(vs);
  program.attach_shader(*vs);
  program.attach_shader_owned(vs);
  EXPECT_EQ(1u, program.get_attached_shaders().size());
  FragmentShader fs(fragment_glsl);
  program.attach_shader(fs);
  // The 1.20 text cannot state a location, so the name is bound to 0 before link.
  program.bind_attribute(0, "vertex");
  program.link();
  EXPECT_TRUE(program.is_linked());
  program.detach_shader(fs);
  EXPECT_EQ(1u, program.get_attached_shaders().size());
  // Binding a program that was never linked throws invalid_operation.
  EXPECT_THROW(Program().bind(), invalid_operation);
}

TEST(ProgramGLTest, UniformRecordsMatchGL) {
  // A 200-character uniform name checks that a long name is recorded whole and still matches GL's
  // own listing.
  std::string long_name(200, 'q');
  Program program("#version 150\nin vec4 v;\nuniform float a;\nuniform vec4 b[3];\nuniform mat4 m;\n"
                  "uniform float " + long_name + ";\n"
                  "uniform Block { vec4 x; mat3 y; float z[2]; } blk;\n"
                  "void main() { gl_Position = v*a+b[2]+m*v+vec4(" + long_name + ")+blk.x+vec4(blk.y[0], blk.z[1]); }",
                  "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }");
  static auto get_indices = proc<PFNGLGETUNIFORMINDICESPROC>("glGetUniformIndices");
  static auto get_uniforms = proc<PFNGLGETACTIVEUNIFORMSIVPROC>("glGetActiveUniformsiv");
  static auto get_location = proc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");

  struct Case {
    std::string name;    // as recorded
    std::string gl_name; // as GL lists it
    bool in_block;
  };
  // The recorded name and GL's name differ for arrays, which GL lists as their first element, e.g.
  // b as "b[0]"; block members are recorded as "Block.member" by block name, not instance name
  // blk.
  const Case cases[] = {
    {"a", "a", false}, {"b", "b[0]", false}, {"m", "m", false}, {long_name, long_name, false},
    {"Block.x", "Block.x", true}, {"Block.y", "Block.y", true}, {"Block.z", "Block.z[0]", true},
  };
  for (const Case &c : cases) {
    const Program::UniformInfo &info = program.get_uniform_info(c.name);
    EXPECT_EQ(c.name, info.name);
    const char *gl_name = c.gl_name.c_str();
    GLuint index = GL_INVALID_INDEX;
    get_indices(program.get_id(), 1, &gl_name, &index);
    ASSERT_NE(GL_INVALID_INDEX, index) << c.name;
    GLint type = 0, size = 0, offset = 0, array_stride = 0, matrix_stride = 0;
    get_uniforms(program.get_id(), 1, &index, GL_UNIFORM_TYPE, &type);
    get_uniforms(program.get_id(), 1, &index, GL_UNIFORM_SIZE, &size);
    get_uniforms(program.get_id(), 1, &index, GL_UNIFORM_OFFSET, &offset);
    get_uniforms(program.get_id(), 1, &index, GL_UNIFORM_ARRAY_STRIDE, &array_stride);
    get_uniforms(program.get_id(), 1, &index, GL_UNIFORM_MATRIX_STRIDE, &matrix_stride);
    EXPECT_EQ(static_cast<unsigned>(type), info.type) << c.name;
    EXPECT_EQ(static_cast<unsigned>(size), info.array_size) << c.name;
    // Every record points at a block: members of Block at it, all others at the default block,
    // whose name is "".
    ASSERT_NE(nullptr, info.block) << c.name;
    if (c.in_block) {
      // For a block member the record's location holds the byte offset; array_stride is set only
      // when size > 1 (z has 2), and matrix_stride only for the mat3 y.
      EXPECT_EQ(offset, info.location) << c.name;
      EXPECT_EQ(size > 1 ? static_cast<unsigned>(array_stride) : 0u, info.array_stride) << c.name;
      bool matrix = (type == GL_FLOAT_MAT3);
      EXPECT_EQ(matrix ? static_cast<unsigned>(matrix_stride) : 0u, info.matrix_stride) << c.name;
      EXPECT_EQ("Block", info.block->name);
      // Block members have no uniform location of their own, so the lookup gives -1.
      EXPECT_EQ(-1, program.get_uniform_location(c.name)) << c.name;
    } else {
      EXPECT_EQ(get_location(program.get_id(), c.name.c_str()), info.location) << c.name;
      EXPECT_EQ(0u, info.array_stride);
      EXPECT_EQ("", info.block->name);
      EXPECT_EQ(info.location, program.get_uniform_location(c.name)) << c.name;
    }
  }

  const Program::UniformBlockInfo &block = program.get_uniform_block_info("Block");
  ASSERT_EQ(3u, block.uniforms.size());
  // Block members are kept in order of increasing offset.
  for (std::size_t i = 1; i < block.uniforms.size(); ++i)
    EXPECT_LT(block.uniforms[i - 1]->location, block.uniforms[i]->location);
  EXPECT_GE(block.bind_point, 0);
  EXPECT_GT(block.data_size, 0u);
  EXPECT_EQ(Program::compute_layout_hash(block.uniforms), block.layout_hash);
  const Program::UniformBlockInfo &def = program.get_uniform_block_info("");
  EXPECT_EQ(-1, def.bind_point);
  // The default block holds a, b, m and the long name: four records.
  EXPECT_EQ(4u, def.uniforms.size());
  // The program's hash is computed over its block map, combining every block's bind point and
  // layout hash.
  EXPECT_EQ(Program::compute_layout_hash(program.get_uniform_blocks()), program.get_uniform_layout_hash());

  EXPECT_THROW(program.get_uniform_info("nothing"), key_error);
  EXPECT_THROW(program.get_uniform_block_info("Nothing"), key_error);
  // An element name such as "b[0]" throws invalid_argument naming the method, while an unknown
  // name only gives -1.
  EXPECT_EQ("Program::get_uniform_location",
            message_of<std::invalid_argument>([&] { program.get_uniform_location("b[0]"); }));
  EXPECT_EQ(-1, program.get_uniform_location("nothing"));
}

TEST(ProgramGLTest, EmptyProgramHasTheDefaultBlock) {
  Program program("void main() { gl_Position = vec4(0.0); }", "void main() { gl_FragColor = vec4(1.0); }");
  // With no uniforms at all, the default block is still present and is the only one.
  ASSERT_EQ(1u, program.get_uniform_blocks().size());
  const Program::UniformBlockInfo &def = program.get_uniform_block_info("");
  EXPECT_EQ(-1, def.bind_point);
  EXPECT_EQ(0u, def.data_size);
  // 2166136261 is the 32-bit FNV-1a start value, so an empty uniform list hashes to it unchanged;
  // in hex it is 811c9dc5.
  EXPECT_EQ(2166136261u, def.layout_hash);
  // The program's hash is that of the one line of the default block.
  const char line[] = "-1:811c9dc5\n";
  // sizeof - 1 leaves out the terminating NUL, so only the text "-1:811c9dc5\n" is hashed.
  EXPECT_EQ(Kvt::hash32(line, sizeof(line) - 1, 32), program.get_uniform_layout_hash());
  // gl_ variables are not recorded and mark the program.
  EXPECT_TRUE(program.uses_legacy_variables() == false);
  Program legacy("void main() { gl_Position = gl_ModelViewMatrix*gl_Vertex; }",
                 "void main() { gl_FragColor = vec4(1.0); }");
  EXPECT_TRUE(legacy.uses_legacy_variables());
  // The legacy program reads gl_ModelViewMatrix, yet no recorded uniform name starts with "gl_".
  for (const auto &u : legacy.get_uniforms())
    EXPECT_NE(0u, u.first.compare(0, 3, "gl_"));
}

TEST(ProgramGLTest, SameBlockSameBindingPoint) {
  const char block[] = "uniform Light { vec4 colour; vec4 direction; };\n";
  std::string vs = std::string("#version 140\n") + block + "void main() { gl_Position = colour+direction; }";
  Program one(vs, "#version 140\nout vec4 c;\nvoid main() { c = vec4(1.0); }");
  Program two(vs, "#version 140\nuniform Other { vec4 o; };\nout vec4 c;\nvoid main() { c = o; }");
  // The same Light block in two programs gets the same binding point, while Other, in the same
  // program as Light, must get a different one because a taken point is stepped over.
  int point = one.get_uniform_block_info("Light").bind_point;
  EXPECT_EQ(point, two.get_uniform_block_info("Light").bind_point);
  EXPECT_NE(point, two.get_uniform_block_info("Other").bind_point);
  unsigned n = static_cast<unsigned>(two.get_uniform_block_info("Other").bind_point);
  // GL holds the binding the program chose.
  static auto get_block_iv = proc<PFNGLGETACTIVEUNIFORMBLOCKIVPROC>("glGetActiveUniformBlockiv");
  static auto get_block_index = proc<PFNGLGETUNIFORMBLOCKINDEXPROC>("glGetUniformBlockIndex");
  GLint bound = -1;
  // GL's own answer for the block's binding must match the point the program chose.
  get_block_iv(two.get_id(), get_block_index(two.get_id(), "Other"), GL_UNIFORM_BLOCK_BINDING, &bound);
  EXPECT_EQ(static_cast<GLint>(n), bound);
}

TEST(ProgramGLTest, RebindingSendsNothing) {
  // The hook must be in place, or the recorder would see no glUseProgram calls.
  ASSERT_TRUE(KVT_GL_HOOK(ARB_shader_objects, glUseProgram));
  Program a(vertex_glsl, fragment_glsl);
  Program b(vertex_glsl, fragment_glsl);
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  {
    KvtTest::Recording recording;
    a.bind();
    a.bind();
    b.bind();
    b.bind();
    Program::unbind();
    Program::unbind();
    // Repeated binds of the bound program and a second unbind send nothing, leaving three calls:
    // a, b, then 0.
    EXPECT_EQ((std::vector<std::string>{"glUseProgram", "glUseProgram", "glUseProgram"}), rec.names());
    EXPECT_EQ(static_cast<long long>(a.get_id()), rec.calls()[0].args[0].i);
    EXPECT_EQ(0, rec.calls()[2].args[0].i);
  }
  {
    // b is bound before recording starts, so only c's bind and the unbind sent when c is destroyed
    // are counted: two calls.
    b.bind();
    KvtTest::Recording recording;
    {
      Program c(vertex_glsl, fragment_glsl);
      c.bind();
    }
    // Destroying the current program unbinds it.
    EXPECT_EQ(nullptr, Program::current());
    EXPECT_EQ(2u, rec.count("glUseProgram"));
  }
}

TEST(ProgramGLTest, Loader) {
  // The item's attribute statement binds location 3 to "vertex", and the loader links once both
  // stages are read.
  const char item[] = "attribute 3 \"vertex\";\n"
                      "vertex_shader \"attribute vec2 vertex; void main() { gl_Position = vec4(vertex, 0.0, 1.0); }\";\n"
                      "fragment_shader \"uniform vec4 c; void main() { gl_FragColor = c; }\";\n";
  // sizeof - 1 keeps the terminating NUL out of the parsed text.
  IO::Memory io(item, sizeof(item) - 1);
  DataFile::Parser parser(io, "test.shader");
  Program program;
  Program::Loader loader(program);
  loader.load(parser);
  EXPECT_TRUE(program.is_linked());
  EXPECT_EQ(2u, program.get_attached_shaders().size());
  static auto get_attrib_location = proc<PFNGLGETATTRIBLOCATIONPROC>("glGetAttribLocation");
  EXPECT_EQ(3, get_attrib_location(program.get_id(), "vertex"));
  EXPECT_GE(program.get_uniform_location("c"), 0);
}


TEST(ProgramGLTest, ResourcesMakePrograms) {
  // The common module is reached only through the import in the module below, resolved among the
  // built-in objects.
  Resources::get_builtins().add_object("kvt_res_common.glsl", "float half_of(float x) { return x*0.5; }\n");
  Resources::get_builtins().add_object("kvt_res_module.glsl",
                                       "import kvt_res_common;\n#pragma KVT stage(vertex)\n"
                                       "void main() { gl_Position = vec4(half_of(1.0)); }\n"
                                       "#pragma KVT stage(fragment)\nuniform vec4 tint;\nout vec4 c;\n"
                                       "void main() { c = tint*half_of(2.0); }\n");
  Resources::get_builtins().add_object(
      "kvt_res_item.shader", "vertex_shader \"void main() { gl_Position = vec4(0.0); }\";\n"
                             "fragment_shader \"uniform float k; void main() { gl_FragColor = vec4(k); }\";\n");
  Resources resources;
  // A module is compiled, its imports through the collection.
  Program &module = resources.get<Program>("kvt_res_module.glsl");
  EXPECT_TRUE(module.is_linked());
  EXPECT_GE(module.get_uniform_location("tint"), 0);
  // A second get with the same name gives the same object, not a new program.
  EXPECT_EQ(&module, &resources.get<Program>("kvt_res_module.glsl"));
  // A ".shader" item is read by the program loader.
  Program &item = resources.get<Program>("kvt_res_item.shader");
  EXPECT_TRUE(item.is_linked());
  EXPECT_GE(item.get_uniform_location("k"), 0);
  // create_program gives nullptr for a ".shader" item and for a missing name, while get still
  // throws for the missing one.
  EXPECT_EQ(nullptr, resources.create_program("kvt_res_item.shader"));
  EXPECT_EQ(nullptr, resources.create_program("kvt_res_nowhere.glsl"));
  EXPECT_ANY_THROW(resources.get<Program>("kvt_res_nowhere.glsl"));
}
