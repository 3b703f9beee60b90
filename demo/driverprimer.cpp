#include "demo/driverprimer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <GL/gl.h>
#include <sanitizer/lsan_interface.h>
#endif

void prime_gl_driver() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glFinish();
  __lsan_enable();
#endif
}
