#ifndef KVT_TESTS_GL_COMMON_GLENVIRONMENT_H
#define KVT_TESTS_GL_COMMON_GLENVIRONMENT_H
// The test program's window and context, with every GL error that debug output
// reports failing the running test. Needs the recorder linked in
// (kvt_use_gl_recorder in CMake).

#include "../platform/glcontext_environment.h"
#include "glrecorder.h"

namespace KvtTest {

class CheckedGLEnvironment : public GLContextEnvironment {
public:
  using GLContextEnvironment::GLContextEnvironment;

  void SetUp() override {
    GLContextEnvironment::SetUp();
    ASSERT_TRUE(catch_gl_errors()) << "the context has no debug output to report errors";
  }
};

} // namespace KvtTest

#endif
