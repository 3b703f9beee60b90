#ifndef KVT_TESTS_GL_COMMON_GLENVIRONMENT_H
#define KVT_TESTS_GL_COMMON_GLENVIRONMENT_H
// The test program's window and context, with every GL error that debug output
// reports failing the running test. Needs the recorder linked in
// (kvt_use_gl_recorder in CMake).

#include "../platform/glcontext_environment.h"
#include "glrecorder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace KvtTest {

class CheckedGLEnvironment : public GLContextEnvironment {
public:
  using GLContextEnvironment::GLContextEnvironment;

  void SetUp() override {
    // Mesa's software rasteriser draws on threads of its own; LeakSanitizer's
    // scan at exit has crashed on them. Drawing on the calling thread avoids
    // that, and a test's pixels come out the same.
    setenv("LP_NUM_THREADS", "0", 0);
    GLContextEnvironment::SetUp();
    ASSERT_TRUE(catch_gl_errors()) << "the context has no debug output to report errors";
    prime_driver();
  }

  // Mesa's first draw in a process keeps two small blocks to the end, which
  // LeakSanitizer reports as leaks of the test. That draw is made here, with
  // leak checking off; it covers no pixel.
  static void prime_driver() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
};

} // namespace KvtTest

#endif
