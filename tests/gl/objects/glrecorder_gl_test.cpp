// The GL call recorder of the tests: direct calls wrapped at link time, the
// engine's entry points hooked at run time, injected failures and GL errors
// caught through debug output.

#include "../common/glrecorder.h"
#include "../common/glenvironment.h"

#include "gl/objects/buffer.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_NV_primitive_restart"}}));

using KvtTest::GLArg;
using KvtTest::GLRecorder;
using KvtTest::Recording;

TEST(GLRecorder, DirectCallsOfTheProgramAndItsLibraries) {
  GLRecorder &rec = GLRecorder::get();
  GLuint name = 0;
  {
    Recording recording;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 1.5f);
    // A call made inside the engine's library.
    Kvt::GL::enable(GL_BLEND);
    Kvt::GL::disable(GL_BLEND);
  }
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"glGenTextures", "glBindTexture", "glTexParameterf", "glEnable",
                                                    "glDisable"}))
      << rec.text();
  const KvtTest::GLCall &bind = rec.calls()[1];
  ASSERT_EQ(bind.args.size(), 2u);
  EXPECT_EQ(bind.args[0].kind, GLArg::INT);
  EXPECT_EQ(bind.args[0].i, GL_TEXTURE_2D);
  EXPECT_EQ(bind.args[1].i, static_cast<long long>(name));
  EXPECT_EQ(rec.calls()[2].args[2].kind, GLArg::FLOAT);
  EXPECT_EQ(rec.calls()[2].args[2].f, 1.5);
  EXPECT_EQ(rec.calls()[0].args[1].kind, GLArg::POINTER);
  EXPECT_EQ(rec.calls()[0].args[1].p, &name);
  EXPECT_EQ(rec.calls()[3].text(), "glEnable(" + std::to_string(GL_BLEND) + ")");
  EXPECT_EQ(rec.count("glEnable"), 1u);
  EXPECT_EQ(rec.calls_of("glBindTexture").size(), 1u);
  // The calls reached GL.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), name);

  // Nothing is recorded outside a recording.
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(rec.count("glBindTexture"), 1u);
  glDeleteTextures(1, &name);
}

TEST(GLRecorder, EntryPointsAreHookedAfterTheirFeatureTest) {
  ASSERT_TRUE(KVT_GL_HOOK(ARB_multitexture, glActiveTexture));
  // A second hook changes nothing.
  ASSERT_TRUE(KVT_GL_HOOK(ARB_multitexture, glActiveTexture));
  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    Kvt::GL::glActiveTexture(GL_TEXTURE1);
    Kvt::GL::glActiveTexture(GL_TEXTURE0);
  }
  ASSERT_EQ(rec.count("glActiveTexture"), 2u) << rec.text();
  EXPECT_EQ(rec.calls()[0].args[0].i, GL_TEXTURE1);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  // A feature the context lacks (switched off here) hooks nothing.
  EXPECT_FALSE(KVT_GL_HOOK(NV_primitive_restart, glPrimitiveRestartNV));
}

TEST(GLRecorder, InjectedResults) {
  bool dsa = static_cast<bool>(Kvt::GL::ARB_direct_state_access);
  ASSERT_TRUE(dsa ? KVT_GL_HOOK(ARB_direct_state_access, glUnmapNamedBuffer)
                  : KVT_GL_HOOK(OES_mapbuffer, glUnmapBuffer));
  const char *unmap = dsa ? "glUnmapNamedBuffer" : "glUnmapBuffer";
  GLRecorder &rec = GLRecorder::get();
  Kvt::GL::Buffer buffer(Kvt::GL::ARRAY_BUFFER);
  buffer.data(16, nullptr);

  // GL unmaps, then the answer is replaced: the buffer is usable afterwards.
  rec.override_result(unmap, GL_FALSE);
  ASSERT_NE(buffer.map(Kvt::GL::WRITE_ONLY), nullptr);
  EXPECT_FALSE(buffer.unmap());
  ASSERT_NE(buffer.map(Kvt::GL::WRITE_ONLY), nullptr) << "the injected unmap didn't reach GL";
  EXPECT_TRUE(buffer.unmap()) << "the injection outlived its count";

  // A failed call doesn't reach GL at all.
  rec.fail("glEnable", 0, 2);
  {
    Recording recording;
    glEnable(GL_BLEND);
    glEnable(GL_BLEND);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    glEnable(GL_BLEND);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
  }
  EXPECT_EQ(rec.count("glEnable"), 3u) << "failed calls are recorded as made";
  glDisable(GL_BLEND);
  rec.fail("glDisable", 0, 5);
  rec.clear_injections();
  glDisable(GL_BLEND);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
}

TEST(GLRecorder, ErrorsFailTheTest) {
  ASSERT_TRUE(KvtTest::catch_gl_errors()) << "the context has no debug output";
  KvtTest::take_gl_errors();
  EXPECT_NONFATAL_FAILURE(glBindTexture(0x1234, 0), "GL error");
  EXPECT_NE(KvtTest::take_gl_errors().find("GL error"), std::string::npos);
  EXPECT_EQ(KvtTest::take_gl_errors(), "");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  // Messages that aren't errors pass.
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(KvtTest::take_gl_errors(), "");
}

} // namespace
