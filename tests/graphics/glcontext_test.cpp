/*
 * Checks two parts of GLContext that need no X server: the attribute list that context_attributes
 * builds from GLOptions, and the message that unsupported_gl_mode formats from them. Each table
 * row is run in a loop and named in any failure.
 */
#include "graphics/glcontext.h"

#include <gtest/gtest.h>

using namespace Kvt::Graphics;

TEST(GLContextAttributes, ListFollowsVersionAndForwardCompatibility) {
  struct Case {
    const char *name;
    bool forward;
    unsigned major, minor;
    // Expected lists are flat key-value pairs ended by 0. A request with no version and no forward
    // flag must give an empty list. The 3.1 and 2.1 lists lack the last pair that 3.2 and 4.5
    // carry.
    std::vector<int> expected;
  } cases[] = {
      {"default: created the plain way", false, 0, 0, {}},
      {"3.2 asks for the compatibility profile", false, 3, 2, {0x2091, 3, 0x2092, 2, 0x9126, 2, 0}},
      {"3.2 forward compatible", true, 3, 2, {0x2094, 2, 0x2091, 3, 0x2092, 2, 0}},
      {"forward compatible alone", true, 0, 0, {0x2094, 2, 0}},
      {"3.1 has no profiles", false, 3, 1, {0x2091, 3, 0x2092, 1, 0}},
      {"2.1", false, 2, 1, {0x2091, 2, 0x2092, 1, 0}},
      {"4.5", false, 4, 5, {0x2091, 4, 0x2092, 5, 0x9126, 2, 0}},
  };
  for (const Case &c : cases) {
    GLOptions o;
    o.forward_compatible = c.forward;
    o.gl_version_major = c.major;
    o.gl_version_minor = c.minor;
    EXPECT_EQ(context_attributes(o), c.expected) << c.name;
  }
}

TEST(UnsupportedGLMode, MessageListsTheOptions) {
  // Default options print as alpha and stencil off, double buffering on, no multisampling and
  // version 0.0.
  EXPECT_STREQ(unsupported_gl_mode(GLOptions()).what(),
               "{ .alpha=false, .stencil=false, .doublebuffer=true, .multisample=0, "
               ".forward_compatible=false, .gl_version=0.0 }");
  GLOptions o;
  o.alpha = true;
  o.stencil = true;
  o.doublebuffer = false;
  o.multisample = 4;
  o.forward_compatible = true;
  o.gl_version_major = 3;
  o.gl_version_minor = 2;
  EXPECT_STREQ(unsupported_gl_mode(o).what(),
               "{ .alpha=true, .stencil=true, .doublebuffer=false, .multisample=4, "
               ".forward_compatible=true, .gl_version=3.2 }");
}
