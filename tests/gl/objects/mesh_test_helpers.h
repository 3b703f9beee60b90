#ifndef KVT_TESTS_GL_OBJECTS_MESH_TEST_HELPERS_H
#define KVT_TESTS_GL_OBJECTS_MESH_TEST_HELPERS_H
// A context of its own per case (answers about the context are fixed once per
// process), checks that collect their failures as text in the child, and
// pixel readback of the 64x64 window.

#include "../platform/isolated.h"
#include "loader_helpers.h"
#include "vertex_gl_helpers.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace KvtTest {

const char *const NO_RESTART = "GL_KVT_primitive_restart GL_NV_primitive_restart";
const char *const NO_VAO = "GL_ARB_vertex_array_object";
const char *const NO_BUFFERS = "GL_ARB_vertex_buffer_object";

// Runs body with a current 64x64 context in a child, with the features in
// `disabled` switched off and the recorder on the vertex calls. What body
// returns is the result; GL errors are appended to it.
inline std::string in_context(const char *disabled, const std::function<std::string()> &body) {
  if (!std::getenv("DISPLAY"))
    return "no display";
  return run_isolated([&] {
    setenv("KVTGL_DISABLE_EXTENSIONS", disabled, 1);
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    if (!catch_gl_errors())
      return std::string("no debug output");
    hook_vertex_calls();
    KVT_GL_HOOK(ARB_vertex_array_object, glBindVertexArray);
    KVT_GL_HOOK(ARB_vertex_array_object, glGenVertexArrays);
    KVT_GL_HOOK(ARB_vertex_array_object, glDeleteVertexArrays);
    KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferData);
    KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferSubData);
    KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferData);
    KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferSubData);
    glViewport(0, 0, 64, 64);
    std::string r = body();
    if (glGetError() != GL_NO_ERROR)
      r += " GL error";
    return r + take_gl_errors();
  });
}

// Failures collected in the child: CHECK(failures, cond) appends the
// condition and line when it doesn't hold.
#define MESH_CHECK(failures, cond) \
  do { \
    if (!(cond)) \
      (failures) += std::string("failed: ") + #cond + " (line " + std::to_string(__LINE__) + ")\n"; \
  } while (0)

inline void clear_window() {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

inline std::string image_text() {
  std::vector<unsigned char> image = read_image();
  return std::string(image.begin(), image.end());
}

// The text of what fn throws, "" when it doesn't.
template <typename F>
std::string thrown(F fn) {
  try {
    fn();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

// Whether text contains part.
inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace KvtTest

#endif
