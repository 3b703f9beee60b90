// Uniform values and program data under a real context: every kind of value
// read back with glGetUniform, and the GL calls of applying data recorded:
// only blocks whose values changed are stored and uploaded, nothing is sent
// twice, equal block layouts share their bytes and binding points, and every
// value reaches GL however many names the data holds.

#include "gl/programs/programdata.h"
#include "gl/programs/program.h"
#include "gl/programs/uniform.h"
#include "gl/programs/uniformblock.h"
#include "gl/platform/color.h"
#include "gl/objects/buffer.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "core/except.h"
#include "core/formatter.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "io/memory.h"

#include "../common/glenvironment.h"
#include "../common/glrecorder.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;
using KvtTest::GLRecorder;
using KvtTest::Recording;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment);

// Installs the recorder hooks for every entry point the counting helpers below ask about. Each
// test calls this first, and the static flag makes the later calls return at once, so each hook is
// set up only once per test run.
void hook_calls() {
  static bool done = false;
  if (done)
    return;
  done = true;
  KVT_GL_HOOK(ARB_shader_objects, glUniform1iv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform2iv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform3iv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform4iv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform1fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform2fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform3fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniform4fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniformMatrix2fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniformMatrix3fv);
  KVT_GL_HOOK(ARB_shader_objects, glUniformMatrix4fv);
  KVT_GL_HOOK(ARB_shader_objects, glUseProgram);
  KVT_GL_HOOK(ARB_uniform_buffer_object, glBindBufferRange);
  KVT_GL_HOOK(ARB_uniform_buffer_object, glBindBufferBase);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBindBuffer);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferSubData);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferData);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferSubData);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferData);
}

// Uploads into buffers, whichever way the context offers.
unsigned buffer_uploads() {
  // A context may upload with direct state access or by binding and uploading, and with SubData or
  // full Data calls, so all four names are summed. That way the checks count uploads whichever
  // path the code takes.
  GLRecorder &rec = GLRecorder::get();
  return rec.count("glBufferSubData") + rec.count("glNamedBufferSubData") + rec.count("glBufferData") +
         rec.count("glNamedBufferData");
}

// Sums the eleven vector and matrix glUniform*v names, the only forms the values in these tests
// send. A count of zero proves that no default-block value went to GL.
unsigned uniform_calls() {
  unsigned n = 0;
  for (const char *name : {"glUniform1iv", "glUniform2iv", "glUniform3iv", "glUniform4iv", "glUniform1fv",
                                 "glUniform2fv", "glUniform3fv", "glUniform4fv", "glUniformMatrix2fv",
                                 "glUniformMatrix3fv", "glUniformMatrix4fv"})
    n += GLRecorder::get().count(name);
  return n;
}

// In std140 each mat4 takes 64 bytes, so proj fills floats 0 to 15 and model starts at float 16.
// That is why the tests read block_contents(..., "Matrices")[16] to see model's first diagonal
// entry. scale lies outside the block, in the default block.
const char plain_vertex[] = "#version 330\n"
                            "layout(std140) uniform Matrices { mat4 proj; mat4 model; };\n"
                            "uniform float scale;\n"
                            "in vec4 vertex;\n"
                            "void main() { gl_Position = proj*model*vertex*scale; }\n";
// With std140, tint fills floats 0 to 3 of the Colors block and extra fills floats 4 to 7. The
// shader uses both, so the linker keeps the block.
const char colors_fragment[] = "#version 330\n"
                               "layout(std140) uniform Colors { vec4 tint; vec4 extra; };\n"
                               "out vec4 c;\n"
                               "void main() { c = tint+extra; }\n";
// Has no uniforms of its own. A program built from it and plain_vertex therefore has the Matrices
// block and scale but no Colors block.
const char plain_fragment[] = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// The bytes GL holds for the uniform block of the program: read from the
// buffer range bound at the block's binding point.
std::vector<float> block_contents(const Program &program, const std::string &block) {
  // Reads what is bound at the block's binding point rather than asking the data object. This
  // shows what GL would actually use when drawing.
  const Program::UniformBlockInfo &info = program.get_uniform_block_info(block);
  GLint id = 0, start = 0, size = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(info.bind_point), &id);
  glGetIntegeri_v(GL_UNIFORM_BUFFER_START, static_cast<GLuint>(info.bind_point), &start);
  glGetIntegeri_v(GL_UNIFORM_BUFFER_SIZE, static_cast<GLuint>(info.bind_point), &size);
  // The size is in bytes, and every member here is a float, so size/4 gives the float count. When
  // no buffer is bound the vector comes back unfilled. The test of a block without values relies
  // on it being empty then.
  std::vector<float> values(static_cast<std::size_t>(size) / 4);
  if (id)
    glGetNamedBufferSubData(static_cast<GLuint>(id), start, size, values.data());
  return values;
}

float uniform_float(const Program &program, const std::string &name) {
  // The value -1 is what remains if GL writes nothing into f.
  float f = -1.0f;
  glGetUniformfv(program.get_id(), glGetUniformLocation(program.get_id(), name.c_str()), &f);
  return f;
}

// Scales the diagonal only. For s = 2, entry (0,0) is 2, which is the float read at index 16 when
// this matrix is model.
LinAl::Matrix<float, 4, 4> scaled_identity(float s) {
  LinAl::Matrix<float, 4, 4> m = LinAl::Matrix<float, 4, 4>::identity();
  for (unsigned i = 0; i < 4; ++i)
    m(i, i) = s;
  return m;
}

} // namespace

// Each kind of value is built from the start of one shared int or float array. The kinds are
// scalar, vector, matrix and array of two, and each is applied to its location. The test then
// checks that exactly one glUniform call went out, and reads every component back from GL.
TEST(ProgramDataGLTest, EveryKindReadsBackFromGL) {
  hook_calls();
  // Every uniform is used in main so the linker keeps it active and gives it a location.
  const char fragment[] =
    "#version 330\n"
    "uniform int i1; uniform ivec2 i2; uniform ivec3 i3; uniform ivec4 i4;\n"
    "uniform float f1; uniform vec2 f2; uniform vec3 f3; uniform vec4 f4;\n"
    "uniform mat2 m2; uniform mat3 m3; uniform mat4 m4;\n"
    "uniform int ai1[2]; uniform ivec2 ai2[2]; uniform ivec3 ai3[2]; uniform ivec4 ai4[2];\n"
    "uniform float af1[2]; uniform vec2 af2[2]; uniform vec3 af3[2]; uniform vec4 af4[2]; uniform mat4 am4[2];\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  float s = float(i1+i2.y+i3.z+i4.w+ai1[1]+ai2[1].y+ai3[1].z+ai4[1].w);\n"
    "  s += f1+f2.y+f3.z+f4.w+m2[1].y+m3[2].z+m4[3].w+af1[1]+af2[1].y+af3[1].z+af4[1].w+am4[1][3].w;\n"
    "  c = vec4(s);\n"
    "}\n";
  Program program("#version 330\nin vec4 vertex;\nvoid main() { gl_Position = vertex; }\n", fragment);
  program.bind();

  // ints[i] = 3i-20 and floats[i] = 0.25i-3 give distinct, nonzero values per index. For example
  // ints[0] = -20 and ints[2] = -14, so a component read from the wrong place shows up as a
  // mismatch.
  std::vector<int> ints(32);
  std::vector<float> floats(32);
  for (int i = 0; i < 32; ++i) {
    ints[i] = i * 3 - 20;
    floats[i] = static_cast<float>(i) * 0.25f - 3.0f;
  }
  // elements is the array length (1 for a single value), components the count per element (16 for
  // mat4), and integer picks glGetUniformiv over glGetUniformfv when reading back.
  struct Case {
    const char *name;
    std::unique_ptr<Uniform> value;
    unsigned elements;
    unsigned components;
    bool integer;
  };
  std::vector<Case> cases;
  cases.push_back({"i1", std::make_unique<UniformScalar<int>>(ints.data()), 1, 1, true});
  cases.push_back({"i2", std::make_unique<UniformVector<int, 2>>(ints.data()), 1, 2, true});
  cases.push_back({"i3", std::make_unique<UniformVector<int, 3>>(ints.data()), 1, 3, true});
  cases.push_back({"i4", std::make_unique<UniformVector<int, 4>>(ints.data()), 1, 4, true});
  cases.push_back({"f1", std::make_unique<UniformScalar<float>>(floats.data()), 1, 1, false});
  cases.push_back({"f2", std::make_unique<UniformVector<float, 2>>(floats.data()), 1, 2, false});
  cases.push_back({"f3", std::make_unique<UniformVector<float, 3>>(floats.data()), 1, 3, false});
  cases.push_back({"f4", std::make_unique<UniformVector<float, 4>>(floats.data()), 1, 4, false});
  cases.push_back({"m2", std::make_unique<UniformMatrix<float, 2, 2>>(floats.data()), 1, 4, false});
  cases.push_back({"m3", std::make_unique<UniformMatrix<float, 3, 3>>(floats.data()), 1, 9, false});
  cases.push_back({"m4", std::make_unique<UniformMatrix<float, 4, 4>>(floats.data()), 1, 16, false});
  cases.push_back({"ai1", std::make_unique<UniformArray<UniformScalar<int>>>(2, ints.data()), 2, 1, true});
  cases.push_back({"ai2", std::make_unique<UniformArray<UniformVector<int, 2>>>(2, ints.data()), 2, 2, true});
  cases.push_back({"ai3", std::make_unique<UniformArray<UniformVector<int, 3>>>(2, ints.data()), 2, 3, true});
  cases.push_back({"ai4", std::make_unique<UniformArray<UniformVector<int, 4>>>(2, ints.data()), 2, 4, true});
  cases.push_back({"af1", std::make_unique<UniformArray<UniformScalar<float>>>(2, floats.data()), 2, 1, false});
  cases.push_back({"af2", std::make_unique<UniformArray<UniformVector<float, 2>>>(2, floats.data()), 2, 2, false});
  cases.push_back({"af3", std::make_unique<UniformArray<UniformVector<float, 3>>>(2, floats.data()), 2, 3, false});
  cases.push_back({"af4", std::make_unique<UniformArray<UniformVector<float, 4>>>(2, floats.data()), 2, 4, false});
  cases.push_back(
    {"am4", std::make_unique<UniformArray<UniformMatrix<float, 4, 4>>>(2, floats.data()), 2, 16, false});

  for (const Case &c : cases) {
    int location = program.get_uniform_location(c.name);
    ASSERT_GE(location, 0) << c.name;
    {
      // The Recording scope bounds what the recorder counts. The two apply calls inside it show
      // that the first sends and the second, with the same value, sends nothing.
      Recording recording;
      c.value->apply(location);
      EXPECT_EQ(1u, uniform_calls()) << c.name;
      // The same value again sends nothing.
      c.value->apply(location);
      EXPECT_EQ(1u, uniform_calls()) << c.name;
    }
    // glGetUniform reads one element per location, so arrays are read element by element through
    // "name[e]". Element e's component k is expected at index e*components+k. For ai2, element 1
    // component 0 is ints[2] = -14.
    for (unsigned e = 0; e < c.elements; ++e) {
      std::string element = c.elements > 1 ? format("%s[%d]", c.name, e) : std::string(c.name);
      GLint at = glGetUniformLocation(program.get_id(), element.c_str());
      if (c.integer) {
        // Sized 4 for the largest integer kind, ivec4, and 16 for the largest float kind, mat4.
        GLint got[4] = {};
        glGetUniformiv(program.get_id(), at, got);
        for (unsigned k = 0; k < c.components; ++k)
          EXPECT_EQ(ints[e * c.components + k], got[k]) << element << " component " << k;
      } else {
        GLfloat got[16] = {};
        glGetUniformfv(program.get_id(), at, got);
        for (unsigned k = 0; k < c.components; ++k)
          EXPECT_EQ(floats[e * c.components + k], got[k]) << element << " component " << k;
      }
    }
  }

  // Relinking resets GL's values, so the same value is sent again.
  program.link();
  // Binding again after the relink so that the next apply targets the relinked program.
  program.bind();
  int location = program.get_uniform_location("f1");
  {
    Recording recording;
    // cases[4] is f1. Its value was already sent before the relink, yet it must go out once more,
    // and GL then holds floats[0] = -3.
    cases[4].value->apply(location);
    EXPECT_EQ(1u, GLRecorder::get().count("glUniform1fv"));
  }
  EXPECT_EQ(floats[0], uniform_float(program, "f1"));
  Program::unbind();
}

TEST(ProgramDataGLTest, UniformBlockForms) {
  // A buffer-form block of zero bytes is refused at construction.
  EXPECT_THROW(UniformBlock(0), std::invalid_argument);
  // def uses the default form and buf a 64-byte image. The throws below show the address kinds are
  // not interchangeable: a bare location on the buffer form, and any apply on the default form,
  // are refused.
  UniformBlock def;
  UniformBlock buf(64);
  UniformScalar<float> value(1.0f);
  UniformVector<float, 4> vec4(std::vector<float>(4, 2.0f).data());
  EXPECT_THROW(buf.attach(0, value), invalid_operation);
  EXPECT_THROW(def.apply(0), invalid_operation);
  // A binding point of -1 is refused before anything else is checked.
  EXPECT_THROW(buf.apply(-1), invalid_operation);
  // Never added to a buffer's chain.
  EXPECT_THROW(buf.apply(0), invalid_operation);

  // For a buffer-form block, location is used as a byte offset into the image. The scalar at 60
  // fills bytes 60 to 63, the last four of the 64.
  Program::UniformInfo info;
  info.location = 60;
  buf.attach(info, value);
  EXPECT_TRUE(buf.is_dirty());
  // A value reaching past the image is refused, and the image stays.
  EXPECT_THROW(buf.attach(info, vec4), std::out_of_range);
  // At 48 the vec4 ends exactly at byte 64. Its last component overwrites the scalar at 60, which
  // is why tail[3], the float at byte 60, reads 2.0 and not 1.0.
  info.location = 48;
  buf.attach(info, vec4);
  float tail[4];
  std::memcpy(tail, buf.get_data().data() + 48, 16);
  EXPECT_EQ(2.0f, tail[3]);
}

TEST(ProgramDataGLTest, OnlyBlocksUsingAChangedSlotAreStoredAndUploaded) {
  hook_calls();
  Program both(plain_vertex, colors_fragment);
  Program matrices_only(plain_vertex, plain_fragment);
  // The test relies on both programs using one binding point for Matrices. A change to the shared
  // block must then leave that point right for both.
  ASSERT_EQ(both.get_uniform_block_info("Matrices").bind_point,
            matrices_only.get_uniform_block_info("Matrices").bind_point);

  ProgramData data;
  data.uniform("proj", scaled_identity(1.0f));
  data.uniform("model", scaled_identity(2.0f));
  data.uniform("scale", 0.5f);
  data.uniform("tint", 0.25f, 0.5f, 0.75f, 1.0f); // slot 3
  data.uniform("extra", 0.0f, 0.0f, 0.0f, 0.0f);

  both.bind();
  // Both programs are applied once before recording, so every block is already stored and uploaded
  // when the later calls are counted.
  data.apply();
  matrices_only.bind();
  data.apply();
  // Index 0 is tint's first component, and index 16 is model's first diagonal entry, 2 from
  // scaled_identity(2).
  EXPECT_EQ(0.25f, block_contents(both, "Colors")[0]);
  EXPECT_EQ(2.0f, block_contents(both, "Matrices")[16]);
  EXPECT_EQ(0.5f, uniform_float(matrices_only, "scale"));
  EXPECT_EQ(0.5f, uniform_float(both, "scale"));

  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    // Applying again without a change makes no call at all.
    data.apply();
    // The recorder is cleared after bind so that only apply's calls are checked. An empty text
    // means no GL call at all, not even a buffer binding.
    both.bind();
    rec.clear();
    data.apply();
    EXPECT_EQ("", rec.text());
  }
  {
    Recording recording;
    // The data is changed in place, and matrices_only has no Colors block, so it must send
    // nothing. The change must still reach both once that program is bound.
    data.uniform("tint", 1.0f, 0.0f, 0.0f, 1.0f);
    // The program without the slot gets nothing, and the change waits.
    matrices_only.bind();
    rec.clear();
    data.apply();
    EXPECT_EQ("", rec.text());
    both.bind();
    rec.clear();
    data.apply();
    // One upload: the Colors block, at its own range of the shared buffer.
    EXPECT_EQ(1u, buffer_uploads()) << rec.text();
    EXPECT_EQ(0u, uniform_calls()) << rec.text();
    // Since the range is already bound, no rebinding is needed for the changed data.
    EXPECT_EQ(0u, rec.count("glBindBufferRange")) << rec.text();
    // Whichever upload path the context used, argument 2 is the size in both glNamedBufferSubData
    // and glBufferSubData. So the upload covers exactly the Colors block's data size, not the
    // whole shared buffer.
    std::vector<KvtTest::GLCall> uploads = rec.calls_of("glNamedBufferSubData");
    if (uploads.empty())
      uploads = rec.calls_of("glBufferSubData");
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(both.get_uniform_block_info("Colors").data_size, uploads[0].args[2].i);
  }
  // Reads the new tint (1, 0, 0, 1) back at floats 0 and 1.
  EXPECT_EQ(1.0f, block_contents(both, "Colors")[0]);
  EXPECT_EQ(0.0f, block_contents(both, "Colors")[1]);

  // A changed default-block value: one glUniform call, no block upload.
  {
    Recording recording;
    // scale lives in the default block, so changing it must send one glUniform1fv to the bound
    // program and leave the block buffers alone.
    data.uniform("scale", 3.0f);
    data.apply();
    EXPECT_EQ(1u, rec.count("glUniform1fv")) << rec.text();
    EXPECT_EQ(0u, buffer_uploads()) << rec.text();
  }
  EXPECT_EQ(3.0f, uniform_float(both, "scale"));
  // The other program gets it when it is applied next.
  matrices_only.bind();
  data.apply();
  EXPECT_EQ(3.0f, uniform_float(matrices_only, "scale"));
  Program::unbind();
}

TEST(ProgramDataGLTest, ProgramsOfOneLayoutShareBytesAndBindingPoints) {
  hook_calls();
  Program first(plain_vertex, colors_fragment);
  Program second(plain_vertex, colors_fragment);
  // Identical sources must give identical layout hashes. The rest of the test depends on that
  // equality.
  ASSERT_EQ(first.get_uniform_layout_hash(), second.get_uniform_layout_hash());

  ProgramData data;
  data.uniform("proj", scaled_identity(1.0f));
  data.uniform("model", scaled_identity(1.0f));
  data.uniform("tint", 1.0f, 1.0f, 1.0f, 1.0f);
  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    first.bind();
    data.apply();
    unsigned uploads = buffer_uploads();
    unsigned binds = rec.count("glBindBufferRange");
    // Two range bindings, one each for Matrices and Colors, are made when the first program is
    // applied.
    EXPECT_EQ(2u, binds) << rec.text();
    // The second program has the same layout, so its apply must add no uploads, no range bindings
    // and no glUniform calls. scale has no value here, so nothing is due for the default block
    // either.
    second.bind();
    data.apply();
    // The second program finds its blocks stored, uploaded and bound.
    EXPECT_EQ(uploads, buffer_uploads()) << rec.text();
    EXPECT_EQ(binds, rec.count("glBindBufferRange")) << rec.text();
    EXPECT_EQ(0u, uniform_calls()) << rec.text();
  }
  // Both programs read the same bytes through the shared binding points.
  EXPECT_EQ(block_contents(first, "Colors"), block_contents(second, "Colors"));

  // Two data objects: the blocks of each lie in a buffer of its own.
  ProgramData other(data);
  other.uniform("tint", 0.5f, 0.5f, 0.5f, 0.5f);
  other.apply();
  EXPECT_EQ(0.5f, block_contents(second, "Colors")[0]);
  data.apply();
  EXPECT_EQ(1.0f, block_contents(second, "Colors")[0]);
  Program::unbind();
}

TEST(ProgramDataGLTest, ANewNameReplansAndRemovalLeavesNothingDangling) {
  hook_calls();
  Program program(plain_vertex, colors_fragment);
  ProgramData data;
  // Only proj has a value, so the Colors block gets nothing.
  data.uniform("proj", scaled_identity(1.0f));
  program.bind();
  data.apply();
  // No value for the Colors block: nothing is made for it or bound.
  EXPECT_TRUE(block_contents(program, "Colors").empty());

  // Names the plan didn't know yet.
  data.uniform("tint", 0.5f, 0.25f, 0.125f, 1.0f);
  data.uniform("scale", 4.0f);
  data.apply();
  EXPECT_EQ(0.25f, block_contents(program, "Colors")[1]);
  EXPECT_EQ(4.0f, uniform_float(program, "scale"));

  // The default-block value goes; the block that pointed at it is applied
  // again without it (AddressSanitizer watches the freed value).
  data.remove_uniform("scale");
  // model changes in place and its block is uploaded as 3 at float 16. GL keeps the scale of 4 it
  // already had, because nothing sends a new one after the removal.
  data.uniform("model", scaled_identity(3.0f));
  data.apply();
  EXPECT_EQ(3.0f, block_contents(program, "Matrices")[16]);
  EXPECT_EQ(4.0f, uniform_float(program, "scale"));
  // Adding scale back is a new name again, and it must reach GL as 5.
  data.uniform("scale", 5.0f);
  data.apply();
  EXPECT_EQ(5.0f, uniform_float(program, "scale"));
  Program::unbind();
}

// Assigning over applied data drops its plans, blocks and buffer and takes
// the other's program; the default-form block that pointed at a replaced
// value must not be used again (AddressSanitizer watches the freed values).
// A copy of applied data starts without caches and keeps its own values.
TEST(ProgramDataGLTest, AssignmentAndCopiesOfAppliedData) {
  // scale 2 and a tint of ones are the before values that the assignment must replace.
  hook_calls();
  Program program(plain_vertex, colors_fragment);
  ProgramData data;
  data.uniform("proj", scaled_identity(1.0f));
  data.uniform("model", scaled_identity(1.0f));
  data.uniform("tint", 1.0f, 1.0f, 1.0f, 1.0f);
  data.uniform("scale", 2.0f);
  // Applies the data and reads back its scale and the second tint value.
  auto applied = [&](const ProgramData &d, float scale, float tint, const char *what) {
    d.apply();
    EXPECT_EQ(scale, uniform_float(program, "scale")) << what;
    EXPECT_EQ(tint, block_contents(program, "Colors")[1]) << what;
  };
  program.bind();
  applied(data, 2.0f, 1.0f, "before");

  // source is tied to program, so the assignment below must hand that tie to data as well.
  ProgramData source(&program);
  source.uniform("proj", scaled_identity(1.0f));
  source.uniform("model", scaled_identity(3.0f));
  source.uniform("tint", 0.5f, 0.25f, 0.125f, 1.0f);
  source.uniform("scale", 9.0f);
  data = source;
  EXPECT_EQ(&program, data.get_tied_program());
  applied(data, 9.0f, 0.25f, "assigned");
  // model from source is scaled_identity(3), seen at float 16 of Matrices.
  EXPECT_EQ(3.0f, block_contents(program, "Matrices")[16]);
  // These changes after the assignment must reach GL through data's own caches. The following
  // apply of source still gives 9 and 0.25, which shows the two do not share values.
  data.uniform("scale", 10.0f);
  data.uniform("tint", 0.75f, 0.75f, 0.75f, 1.0f);
  applied(data, 10.0f, 0.75f, "changed after assignment");
  applied(source, 9.0f, 0.25f, "source");

  // Assigned to itself, applied data keeps its caches in working order.
  ProgramData &same = data;
  // Self-assignment goes through a reference so that it compiles without a self-assignment
  // warning. Afterwards an in-place change must still reach GL.
  data = same;
  data.uniform("scale", 11.0f);
  applied(data, 11.0f, 0.75f, "assigned to itself");

  // A copy is not tied to any program. Its changes must not leak into data, which still applies 11
  // and 0.75 afterwards.
  ProgramData copy(data);
  EXPECT_EQ(nullptr, copy.get_tied_program());
  copy.uniform("scale", 12.0f);
  copy.uniform("tint", 0.125f, 0.125f, 0.125f, 1.0f);
  applied(copy, 12.0f, 0.125f, "copy");
  applied(data, 11.0f, 0.75f, "copied");
  Program::unbind();
}

// A default-block value is attached to its block once; one set in place
// keeps its object, one replaced by another object must be attached again,
// also when another program's plan shares the block (AddressSanitizer
// watches the freed values).
TEST(ProgramDataGLTest, DefaultBlockValuesSetInPlaceOrReplacedReachGL) {
  hook_calls();
  // Two program layouts with one default block.
  Program first(plain_vertex, plain_fragment);
  Program second(plain_vertex, colors_fragment);
  ProgramData data;
  data.uniform("scale", 2.0f);
  first.bind();
  data.apply();
  EXPECT_EQ(2.0f, uniform_float(first, "scale"));
  // Setting a float on an existing name changes it in place. Each new value must still be sent to
  // first.
  for (float f : {3.0f, 4.0f}) {
    data.uniform("scale", f);
    data.apply();
    EXPECT_EQ(f, uniform_float(first, "scale"));
  }
  second.bind();
  // second has no stored plan yet. Applying there must still give it the current 4.
  data.apply();
  EXPECT_EQ(4.0f, uniform_float(second, "scale"));
  // The name now holds another object. The block attached to the old one must take the new value
  // when second, and later first, is applied.
  data.uniform("scale", new UniformScalar<float>(5.0f));
  data.apply();
  EXPECT_EQ(5.0f, uniform_float(second, "scale"));
  first.bind();
  data.apply();
  EXPECT_EQ(5.0f, uniform_float(first, "scale"));
  // A value object passed by value replaces it again, this time while first is bound.
  data.uniform("scale", UniformScalar<float>(6.0f));
  data.apply();
  EXPECT_EQ(6.0f, uniform_float(first, "scale"));
  second.bind();
  // An in-place change made while second is bound must also reach first the next time first is
  // applied.
  data.uniform("scale", 7.0f);
  data.apply();
  EXPECT_EQ(7.0f, uniform_float(second, "scale"));
  first.bind();
  data.apply();
  EXPECT_EQ(7.0f, uniform_float(first, "scale"));
  Program::unbind();
}

TEST(ProgramDataGLTest, FortyNamesAllReachGL) {
  hook_calls();
  // A block and a default-block uniform whose values all sit in slots 32
  // and above, next to a program using the low slots.
  std::string vertex = "#version 330\nlayout(std140) uniform High { vec4 ";
  // The block is eight vec4s, h32 to h39, which is 8*16 = 128 bytes, or 32 floats. The main
  // function sums them all with h40 so that none is dropped by the linker.
  for (int i = 32; i < 40; ++i)
    vertex += format("h%d%s", i, i < 39 ? ", " : "; };\n");
  vertex += "uniform float h40;\nin vec4 vertex;\nvoid main() { gl_Position = vertex*h40";
  for (int i = 32; i < 40; ++i)
    vertex += format("+h%d", i);
  vertex += "; }\n";
  Program high(vertex, plain_fragment);
  Program low(plain_vertex, colors_fragment);

  ProgramData data;
  // Thirty-two filler names come first, so the names the high program uses fall in later slots.
  // That assumes slots follow the order of insertion, as the comment above the block states.
  for (int i = 0; i < 32; ++i)
    data.uniform(format("filler%d", i), static_cast<float>(i));
  for (int i = 32; i < 40; ++i)
    data.uniform(format("h%d", i), static_cast<float>(i), 0.0f, 0.0f, 1.0f);
  data.uniform("h40", 40.0f);
  data.uniform("tint", 1.0f, 2.0f, 3.0f, 4.0f);
  // 32 fillers, eight h names, h40 and tint make 42.
  EXPECT_EQ(42u, data.get_uniform_names().size());

  high.bind();
  data.apply();
  std::vector<float> contents = block_contents(high, "High");
  ASSERT_EQ(32u, contents.size());
  for (int i = 32; i < 40; ++i)
    EXPECT_EQ(static_cast<float>(i), contents[static_cast<std::size_t>(i - 32) * 4]) << i;
  EXPECT_EQ(40.0f, uniform_float(high, "h40"));

  // Changes to the high slots reach GL too, and only the block using them
  // is uploaded.
  low.bind();
  data.apply();
  high.bind();
  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    // h37 sits in the High block and h40 in the default block. So one buffer upload and one
    // glUniform1fv call are expected.
    data.uniform("h37", 99.0f, 0.0f, 0.0f, 1.0f);
    data.uniform("h40", 41.0f);
    data.apply();
    EXPECT_EQ(1u, buffer_uploads()) << rec.text();
    EXPECT_EQ(1u, rec.count("glUniform1fv")) << rec.text();
  }
  // h37's first component is at (37-32)*4 = 20.
  EXPECT_EQ(99.0f, block_contents(high, "High")[20]);
  EXPECT_EQ(41.0f, uniform_float(high, "h40"));
  Program::unbind();
}

TEST(ProgramDataGLTest, TiedDataChecksNamesAndIntegerUniforms) {
  Program program("#version 330\nin vec4 vertex;\nvoid main() { gl_Position = vertex; }\n",
                  "#version 330\nuniform sampler2D diffuse_map;\nuniform int count;\nuniform bool flag;\n"
                  "uniform vec2 offset;\nuniform float factors[3];\nuniform int steps[2];\nout vec4 c;\n"
                  "void main() { c = texture(diffuse_map, offset)*float(count+steps[1])*factors[2]*"
                  "float(flag); }\n");
  // Data tied to a program checks names against it. A name the program lacks throws key_error and
  // leaves no entry behind.
  ProgramData data(&program);
  EXPECT_THROW(data.uniform("missing", 1.0f), key_error);
  EXPECT_TRUE(data.get_uniform_names().empty());

  // Parses text into the tied data and returns the error message, or an empty string on success.
  // Values loaded by earlier calls stay in data between calls.
  auto load = [&](const std::string &text) -> std::string {
    IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
    DataFile::Parser parser(mem, "tied.kvt");
    ProgramData::Loader loader(data);
    try {
      loader.load(parser);
    } catch (const DataFile::data_error &e) {
      return e.what();
    }
    return "";
  };
  // The tied program decides the stored types. The sampler, int and bool become int scalars even
  // without decimal points, and "steps", given through uniform1f_array, becomes an int array
  // because the shader declares int steps[2].
  EXPECT_EQ("", load("uniform \"diffuse_map\" 1;\nuniform \"count\" 3;\nuniform \"flag\" 1;\n"
                     "uniform \"offset\" 1 2;\nuniform1f_array \"factors\" { uniform 1; uniform 2; uniform 3; };\n"
                     "uniform1f_array \"steps\" { uniform 1; uniform 2; };\n"));
  EXPECT_NE(nullptr, dynamic_cast<const UniformScalar<int> *>(&data.get_uniform("diffuse_map")));
  EXPECT_NE(nullptr, dynamic_cast<const UniformScalar<int> *>(&data.get_uniform("count")));
  EXPECT_NE(nullptr, dynamic_cast<const UniformScalar<int> *>(&data.get_uniform("flag")));
  EXPECT_NE(nullptr, (dynamic_cast<const UniformVector<float, 2> *>(&data.get_uniform("offset"))));
  EXPECT_NE(nullptr, dynamic_cast<const UniformArray<UniformScalar<float>> *>(&data.get_uniform("factors")));
  EXPECT_NE(nullptr, dynamic_cast<const UniformArray<UniformScalar<int>> *>(&data.get_uniform("steps")));

  std::string error = load("uniform \"count\" 2;\n\nuniform \"diffuse_map\" 1.5;\n");
  EXPECT_NE(std::string::npos, error.find("tied.kvt:3")) << error;
  EXPECT_NE(std::string::npos, error.find("diffuse_map")) << error;
  // A name the tied program does not have is reported at its line.
  error = load("uniform \"nowhere\" 1;\n");
  EXPECT_NE(std::string::npos, error.find("tied.kvt:1")) << error;
  EXPECT_NE(std::string::npos, error.find("nowhere")) << error;

  // Applied, the integer values reach GL without an error.
  program.bind();
  data.apply();
  // The value -1 stays only if GL writes nothing. Reading 1 shows the sampler unit arrived through
  // an integer call.
  GLint unit = -1;
  glGetUniformiv(program.get_id(), program.get_uniform_location("diffuse_map"), &unit);
  EXPECT_EQ(1, unit);
  Program::unbind();
}

// The record of values GL holds must let through a change in any one
// component of every kind of single value.
TEST(ProgramDataGLTest, AChangeInAnyComponentIsSent) {
  hook_calls();
  // The same single-value kinds as the read-back test, with no arrays. Each is used in main so it
  // keeps a location.
  const char fragment[] = "#version 330\n"
                          "uniform int i1; uniform ivec2 i2; uniform ivec3 i3; uniform ivec4 i4;\n"
                          "uniform float f1; uniform vec2 f2; uniform vec3 f3; uniform vec4 f4;\n"
                          "uniform mat2 m2; uniform mat3 m3; uniform mat4 m4;\n"
                          "out vec4 c;\n"
                          "void main() {\n"
                          "  float s = float(i1+i2.y+i3.z+i4.w);\n"
                          "  s += f1+f2.y+f3.z+f4.w+m2[1].y+m3[2].z+m4[3].w;\n"
                          "  c = vec4(s);\n"
                          "}\n";
  Program program("#version 330\nin vec4 vertex;\nvoid main() { gl_Position = vertex; }\n", fragment);
  program.bind();
  struct Case {
    const char *name;
    unsigned components;
    bool integer;
    const char *call;
  };
  // call names the one glUniform entry point each kind must use. components lets a matrix be told
  // from a vector of the same size, for example m2 with 4 against i4.
  const Case cases[] = {{"i1", 1, true, "glUniform1iv"},         {"i2", 2, true, "glUniform2iv"},
                        {"i3", 3, true, "glUniform3iv"},         {"i4", 4, true, "glUniform4iv"},
                        {"f1", 1, false, "glUniform1fv"},        {"f2", 2, false, "glUniform2fv"},
                        {"f3", 3, false, "glUniform3fv"},        {"f4", 4, false, "glUniform4fv"},
                        {"m2", 4, false, "glUniformMatrix2fv"}, {"m3", 9, false, "glUniformMatrix3fv"},
                        {"m4", 16, false, "glUniformMatrix4fv"}};
  GLRecorder &rec = GLRecorder::get();
  for (const Case &c : cases) {
    // A fresh ProgramData per kind keeps the counts of one kind free of the others.
    ProgramData data;
    std::vector<int> ints(c.components);
    std::vector<float> floats(c.components);
    for (unsigned k = 0; k < c.components; ++k) {
      ints[k] = static_cast<int>(k) + 1;
      floats[k] = static_cast<float>(k) + 0.5f;
    }
    // Stores the current ints or floats through the setter matching the kind. Matrices are told
    // apart by the leading 'm' of their name, since m2 and i4 or f4 share a component count.
    auto store = [&] {
      if (c.integer)
        switch (c.components) {
        case 1:
          data.uniform(c.name, ints[0]);
          break;
        case 2:
          data.uniform2(c.name, ints.data());
          break;
        case 3:
          data.uniform3(c.name, ints.data());
          break;
        default:
          data.uniform4(c.name, ints.data());
        }
      else if (c.name[0] == 'm')
        switch (c.components) {
        case 4:
          data.uniform_matrix2(c.name, floats.data());
          break;
        case 9:
          data.uniform_matrix3(c.name, floats.data());
          break;
        default:
          data.uniform_matrix4(c.name, floats.data());
        }
      else
        switch (c.components) {
        case 1:
          data.uniform(c.name, floats[0]);
          break;
        case 2:
          data.uniform2(c.name, floats.data());
          break;
        case 3:
          data.uniform3(c.name, floats.data());
          break;
        default:
          data.uniform4(c.name, floats.data());
        }
    };
    const GLint at = glGetUniformLocation(program.get_id(), c.name);
    auto check_gl = [&](unsigned k) {
      if (c.integer) {
        GLint got[4] = {};
        glGetUniformiv(program.get_id(), at, got);
        for (unsigned j = 0; j < c.components; ++j)
          EXPECT_EQ(ints[j], got[j]) << c.name << " component " << j << " after changing " << k;
      } else {
        GLfloat got[16] = {};
        glGetUniformfv(program.get_id(), at, got);
        for (unsigned j = 0; j < c.components; ++j)
          EXPECT_EQ(floats[j], got[j]) << c.name << " component " << j << " after changing " << k;
      }
    };
    // The first apply records the starting values. Each round then adds 10 to component k only,
    // and the values build up, so after round k components 0 to k have moved. The change must send
    // exactly one call, a repeated apply must send none, and every component must read back.
    store();
    data.apply();
    for (unsigned k = 0; k < c.components; ++k) {
      ints[k] += 10;
      floats[k] += 10.0f;
      store();
      Recording recording;
      data.apply();
      EXPECT_EQ(1u, rec.count(c.call)) << c.name << " changed in component " << k;
      rec.clear();
      data.apply();
      EXPECT_EQ(0u, uniform_calls()) << c.name << " sent again unchanged, component " << k;
      check_gl(k);
    }
  }
  Program::unbind();
}

// A value sent into an element of an array, or an array sent over a value
// of one of its elements, leaves the record telling what GL holds.
TEST(ProgramDataGLTest, ArraysAndTheirElementsStayInStep) {
  hook_calls();
  Program program("#version 330\nin vec4 vertex;\nvoid main() { gl_Position = vertex; }\n",
                  "#version 330\nuniform vec4 af4[3];\nout vec4 c;\nvoid main() { c = af4[0]+af4[1]+af4[2]; }\n");
  program.bind();
  // first is element 0's location and second is element 1's, looked up by name.
  const GLint first = program.get_uniform_location("af4");
  const GLint second = glGetUniformLocation(program.get_id(), "af4[1]");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  auto element = [&](GLint location) {
    std::vector<float> got(4);
    glGetUniformfv(program.get_id(), location, got.data());
    return got;
  };
  const float values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const float other[] = {-1, -2, -3, -4};
  // Three vec4s from values. Element 1 is 5 to 8.
  UniformArray<UniformVector<float, 4>> array(3, values);
  UniformVector<float, 4> single(other);
  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    // Two applies of an unchanged array send one glUniform4fv.
    array.apply(first);
    array.apply(first);
    EXPECT_EQ(1u, rec.count("glUniform4fv"));
    // An element changed behind the array's back: the array goes again.
    single.apply(second);
    EXPECT_EQ((std::vector<float>{-1, -2, -3, -4}), element(second));
    // The count reaches 3: the array's first send, the single value's send and the array's second
    // send. Element 1 is back to 5 to 8.
    array.apply(first);
    EXPECT_EQ(3u, rec.count("glUniform4fv"));
    EXPECT_EQ((std::vector<float>{5, 6, 7, 8}), element(second));
    // And the element's own value goes again after the array replaced it.
    single.apply(second);
    EXPECT_EQ(4u, rec.count("glUniform4fv"));
    EXPECT_EQ((std::vector<float>{-1, -2, -3, -4}), element(second));
    single.apply(second);
    EXPECT_EQ(4u, rec.count("glUniform4fv"));
  }
  // A change in the last component of the last element is seen.
  float changed[12];
  std::memcpy(changed, values, sizeof changed);
  changed[11] = 99;
  // later differs from values only in changed[11], the last component of element 2. array is
  // applied first so the record matches values, and later must then send once.
  UniformArray<UniformVector<float, 4>> later(3, changed);
  array.apply(first);
  {
    Recording recording;
    later.apply(first);
    EXPECT_EQ(1u, rec.count("glUniform4fv"));
  }
  EXPECT_EQ(99.0f, element(glGetUniformLocation(program.get_id(), "af4[2]"))[3]);
  Program::unbind();
}

TEST(ProgramDataGLTest, ColorsReachGL) {
  hook_calls();
  Program program("#version 330\nlayout(std140) uniform Colors { vec4 tint; vec4 extra; };\n"
                  "in vec4 vertex;\nvoid main() { gl_Position = vertex+tint+extra; }\n",
                  "#version 330\nuniform vec4 paint;\nout vec4 c;\nvoid main() { c = paint; }\n");
  program.bind();
  ProgramData data;
  // paint is a default-block vec4, while tint and extra live in the Colors block of the vertex
  // shader.
  data.uniform("paint", Color(0.25f, 0.5f, 0.75f, 0.125f));
  data.uniform("tint", Color(1.0f, 2.0f, 3.0f));
  data.uniform("extra", Color());
  data.apply();
  std::vector<float> got(4);
  glGetUniformfv(program.get_id(), program.get_uniform_location("paint"), got.data());
  EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f, 0.125f}), got);
  std::vector<float> block = block_contents(program, "Colors");
  ASSERT_GE(block.size(), 8u);
  // The expected floats show a three-argument Color giving alpha 1 and a default Color giving all
  // ones, laid out as tint at floats 0 to 3 and extra at 4 to 7.
  EXPECT_EQ((std::vector<float>{1, 2, 3, 1, 1, 1, 1, 1}), std::vector<float>(block.begin(), block.begin() + 8));
  data.uniform("paint", Color(0.0f, 0.0f, 1.0f, 0.5f));
  data.apply();
  glGetUniformfv(program.get_id(), program.get_uniform_location("paint"), got.data());
  EXPECT_EQ((std::vector<float>{0, 0, 1, 0.5f}), got);
  Program::unbind();
}

// One name in the default block of one program and in a uniform block of
// another: values set in place reach both, also when the block is made only
// after the change, and after a removal has moved the slots.
TEST(ProgramDataGLTest, InPlaceChangesReachEveryProgram) {
  hook_calls();
  Program plain(plain_vertex, plain_fragment);
  // In Scales, std140 puts tint at floats 0 to 3 and the float scale at float 4, so block_scale
  // reads index 4. The same name scale is a default-block uniform in plain.
  Program blocked("#version 330\nlayout(std140) uniform Scales { vec4 tint; float scale; };\n"
                  "in vec4 vertex;\nvoid main() { gl_Position = vertex*scale+tint; }\n",
                  plain_fragment);
  ProgramData data;
  data.uniform("first", 1.0f);
  data.uniform("scale", 1.0f);
  data.uniform("tint", Color(0.5f, 0.5f, 0.5f, 0.5f));
  plain.bind();
  data.apply();
  EXPECT_EQ(1.0f, uniform_float(plain, "scale"));

  // Returns -1 when the block has no buffer or too few floats, so a missing upload fails the
  // comparison instead of reading out of range.
  auto block_scale = [&] {
    std::vector<float> block = block_contents(blocked, "Scales");
    return block.size() > 4 ? block[4] : -1.0f;
  };
  // The change is made before blocked has been applied at all. The block made on its first apply
  // must carry 2, not the 1 stored earlier.
  data.uniform("scale", 2.0f);
  blocked.bind();
  data.apply();
  EXPECT_EQ(2.0f, block_scale());

  data.uniform("scale", 3.0f);
  plain.bind();
  data.apply();
  EXPECT_EQ(3.0f, uniform_float(plain, "scale"));
  blocked.bind();
  data.apply();
  EXPECT_EQ(3.0f, block_scale());

  // Removing a name before scale and tint shifts their slots. The in-place changes below must
  // still reach the Scales block, including tint's second component at float 1, and later plain's
  // default block.
  data.remove_uniform("first");
  data.uniform("scale", 4.0f);
  data.apply();
  EXPECT_EQ(4.0f, block_scale());
  data.uniform("scale", 5.0f);
  data.uniform("tint", Color(0.0f, 1.0f, 0.0f, 1.0f));
  data.apply();
  EXPECT_EQ(5.0f, block_scale());
  EXPECT_EQ(1.0f, block_contents(blocked, "Scales")[1]);
  plain.bind();
  data.apply();
  EXPECT_EQ(5.0f, uniform_float(plain, "scale"));
  Program::unbind();
}

TEST(ProgramDataGLTest, ApplyNeedsAProgram) {
  // Makes sure no program is bound, whatever an earlier test left behind.
  Program::unbind();
  ProgramData data;
  data.uniform("x", 1.0f);
  // With nothing bound and no tied program there is nowhere to apply, so apply throws.
  EXPECT_THROW(data.apply(), invalid_operation);
}
