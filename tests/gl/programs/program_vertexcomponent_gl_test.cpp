// Attributes bound by vertex component land where vertex arrays feed that
// component, so a vertex array applied as generic attributes reaches the
// program's inputs. Drawing runs in a child process with its own context:
// Mesa's software rasteriser allocates what it never frees, and the child
// ends without the leak check.

#include "gl/objects/vertexarray.h"
#include "gl/objects/vertexarraybuilder.h"
#include "gl/platform/entrypoints.h"
#include "gl/programs/program.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "../common/glrecorder.h"
#include "../platform/isolated.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Kvt::GL;

namespace {

const char vertex_source[] = "#version 120\n"
                             "attribute vec4 position;\n"
                             "attribute vec3 normal_in;\n"
                             "attribute vec4 color_in;\n"
                             "attribute vec2 uv;\n"
                             "attribute vec4 extra;\n"
                             "varying vec4 c;\n"
                             "void main() {\n"
                             "  gl_Position = position;\n"
                             "  c = vec4(color_in.r * normal_in.z, uv.y, extra.w, 1.0);\n"
                             "}\n";
const char fragment_source[] = "#version 120\nvarying vec4 c;\nvoid main() { gl_FragColor = c; }\n";

} // namespace

TEST(ProgramVertexComponent, AttributesLandWhereArraysFeedThem) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";
  std::string out = KvtTest::run_isolated([] {
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    if (!KvtTest::catch_gl_errors())
      return std::string("no debug output");
    // Texture unit 1 and generic attribute 6 (code 89), as an item file
    // names them.
    const VertexFormat format = (VERTEX2, NORMAL3, COLOR4_UBYTE, TEXCOORD2, 1, ATTRIB4, 6);
    Program program(vertex_source, fragment_source);
    program.bind_attribute(VERTEX4, "position");
    program.bind_attribute(NORMAL3, "normal_in");
    program.bind_attribute(COLOR4_FLOAT, "color_in");
    program.bind_attribute(format[3], "uv");
    program.bind_attribute(format[4], "extra");
    program.link();
    std::string r;
    for (const char *name : {"position", "normal_in", "color_in", "uv", "extra"})
      r += std::to_string(Kvt::GL::glGetAttribLocation(program.get_id(), name)) + " ";

    VertexArray array(format);
    VertexArrayBuilder b(array);
    b.normal(0, 0, 0.5f);
    b.color(1, 0, 0);
    b.multitexcoord(1, 0, 0.25f);
    b.attrib(6, 0, 0, 0, 0.75f);
    for (const auto &c : {std::pair<float, float>{-1, -1}, {3, -1}, {-1, 3}})
      b.vertex(c.first, c.second);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    program.bind();
    array.apply(false);
    const unsigned char indices[3] = {0, 1, 2};
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);
    VertexArray::unbind();
    Program::unbind();
    unsigned char pixel[4] = {};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    for (unsigned i = 0; i < 3; ++i)
      r += std::to_string(pixel[i]) + " ";
    return r + KvtTest::take_gl_errors();
  });
  // Red times the normal's z, the texture coordinate's t, the attribute's w,
  // each within one step of rounding.
  EXPECT_EQ(out.substr(0, 10), "0 2 3 9 6 ") << out;
  std::vector<int> rgb;
  std::size_t p = 10;
  for (unsigned i = 0; i < 3; ++i) {
    std::size_t q = out.find(' ', p);
    ASSERT_NE(q, std::string::npos) << out;
    rgb.push_back(std::stoi(out.substr(p, q - p)));
    p = q + 1;
  }
  EXPECT_NEAR(rgb[0], 128, 1) << out;
  EXPECT_NEAR(rgb[1], 64, 1) << out;
  EXPECT_NEAR(rgb[2], 191, 1) << out;
  EXPECT_EQ(out.substr(p), "") << out;
}
