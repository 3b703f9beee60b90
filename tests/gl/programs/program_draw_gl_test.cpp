// One dialect program printed for GLSL 3.30 and 1.20 (attribute, varying,
// gl_FragColor, a location bound by name): the texts are pinned, and both
// draw the same pixels.
//
// Drawing makes Mesa's software rasteriser allocate what it never frees, so
// the drawing runs in a child process with its own context, which ends
// without the leak check.

#include "gl/programs/program.h"
#include "gl/shaderlang/programcompiler.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "../common/glrecorder.h"
#include "../platform/isolated.h"

#include <gtest/gtest.h>

#include <GL/glext.h>
#include <GL/glx.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

template <typename F>
F proc(const char *name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// One dialect program printed for two targets: the texts are pinned, and
// both draw the same pixels.
const char golden_source[] = "#pragma KVT stage(vertex)\n"
                             "layout(location=0) in vec2 vertex;\n"
                             "void main() { out vec2 uv = vertex*0.5+0.5; gl_Position = vec4(vertex, 0.0, 1.0); }\n"
                             "#pragma KVT stage(fragment)\n"
                             "uniform vec4 tint;\n"
                             "layout(location=0) out vec4 frag_color;\n"
                             "void main() { frag_color = vec4(uv, 0.25, 1.0)*tint; }\n";

const char golden_330[] = "#version 330\nlayout(location=0) in vec2 vertex;\nout vec2 uv;\nvoid main()\n{\n"
                          "  uv = vertex*0.5+0.5;\n  gl_Position = vec4(vertex, 0.0, 1.0);\n}"
                          "|#version 330\nuniform vec4 tint;\nlayout(location=0) out vec4 frag_color;\nin vec2 uv;\n"
                          "void main()\n{\n  frag_color = vec4(uv, 0.25, 1.0)*tint;\n}";
const char golden_120[] = "attribute vec2 vertex;\nvarying vec2 uv;\nvoid main()\n{\n"
                          "  uv = vertex*0.5+0.5;\n  gl_Position = vec4(vertex, 0.0, 1.0);\n}"
                          "|uniform vec4 tint;\nvarying vec2 uv;\n"
                          "void main()\n{\n  gl_FragColor = vec4(uv, 0.25, 1.0)*tint;\n}";

// Draws a quad over the whole 64x64 window with the program and reads the
// pixels back.
std::vector<unsigned char> draw_with(Program &program) {
  static auto gen_buffers = proc<PFNGLGENBUFFERSPROC>("glGenBuffers");
  static auto bind_buffer = proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  static auto buffer_data = proc<PFNGLBUFFERDATAPROC>("glBufferData");
  static auto delete_buffers = proc<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  static auto attrib_pointer = proc<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  static auto enable_attrib = proc<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  static auto disable_attrib = proc<PFNGLDISABLEVERTEXATTRIBARRAYPROC>("glDisableVertexAttribArray");
  static auto uniform4f = proc<PFNGLUNIFORM4FPROC>("glUniform4f");

  const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  GLuint buffer = 0;
  gen_buffers(1, &buffer);
  bind_buffer(GL_ARRAY_BUFFER, buffer);
  buffer_data(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
  program.bind();
  uniform4f(program.get_uniform_location("tint"), 1.0f, 0.5f, 1.0f, 1.0f);
  attrib_pointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  enable_attrib(0);
  glViewport(0, 0, 64, 64);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  std::vector<unsigned char> pixels(64 * 64 * 4);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  disable_attrib(0);
  bind_buffer(GL_ARRAY_BUFFER, 0);
  delete_buffers(1, &buffer);
  Program::unbind();
  return pixels;
}


// Runs in the child: the stage texts of both targets, and then how far the
// two images and the expected colours lie apart.
std::string draw_both() {
  Graphics::Display display;
  Graphics::Window window(display, 64, 64, false);
  Graphics::GLContext context(window, Graphics::GLOptions());
  if (!KvtTest::catch_gl_errors())
    return "no debug output";
  std::ostringstream out;
  std::vector<unsigned char> images[2];
  const Version targets[2] = {Version(3, 30), Version(1, 20)};
  const char *goldens[2] = {golden_330, golden_120};
  for (int k = 0; k < 2; ++k) {
    ProgramCompiler compiler(targets[k]);
    compiler.compile(golden_source, "golden.glsl");
    std::string texts;
    for (const ProgramSyntax::Stage &s : compiler.get_module()->stages)
      texts += (texts.empty() ? "" : "|") + ProgramCompiler::get_stage_text(const_cast<ProgramSyntax::Stage &>(s));
    if (texts != goldens[k])
      out << "text at target " << k << ":\n" << texts << "\n";
    // The attribute location the old text can't state is bound by name.
    if (compiler.get_module()->stages.front().locations.count("vertex") != (k == 1 ? 1u : 0u))
      out << "location of vertex at target " << k << "\n";

    Program program;
    compiler.add_shaders(program);
    program.link();
    images[k] = draw_with(program);
  }
  int worst = 0;
  for (std::size_t i = 0; i < images[0].size(); ++i)
    worst = std::max(worst, std::abs(int(images[0][i]) - int(images[1][i])));
  out << "largest difference " << worst << "\n";
  // And both are what the shader computes: at pixel (x, y) the colour is
  // (u, v*0.5, 0.25, 1) with u, v the texture coordinates of its centre.
  for (int y : {0, 17, 40, 63})
    for (int x : {0, 23, 63}) {
      const unsigned char *p = &images[1][(y * 64 + x) * 4];
      float u = (x + 0.5f) / 64.0f, v = (y + 0.5f) / 64.0f;
      if (std::fabs(u * 255.0f - p[0]) > 1.5f || std::fabs(v * 0.5f * 255.0f - p[1]) > 1.5f ||
          std::fabs(0.25f * 255.0f - p[2]) > 1.5f)
        out << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << "\n";
    }
  out << KvtTest::take_gl_errors();
  return out.str();
}

} // namespace

TEST(ProgramDrawGLTest, GoldenTextsDrawTheSamePixels) {
  ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "GL tests need a display (run under xvfb-run)";
  // Both images within one step of 255 of each other and of the colours
  // the shader computes.
  EXPECT_EQ("largest difference 0\n", KvtTest::run_isolated(draw_both));
}
