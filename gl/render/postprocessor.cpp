/*
 * Gives full-screen effects their shared pieces: a quad and a pass-through vertex stage, each
 * built once on first request, and a scope that returns the renderer's state stack and the bound
 * framebuffer to how the caller left them. It also holds the size divisor that every template
 * reads from its block.
 */
#include "gl/render/postprocessor.h"

#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/programs/shader.h"
#include "gl/render/renderer.h"

#include <memory>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// The strip's first three corners make the upper-left triangle and its last three the lower-right
// one, so together they cover clip space from -1 to 1 on both axes.
std::unique_ptr<Mesh> build_quad() {
  auto quad = std::make_unique<Mesh>(VERTEX2);
  MeshBuilder builder(*quad);
  builder.begin(TRIANGLE_STRIP);
  builder.vertex(-1, 1);
  builder.vertex(-1, -1);
  builder.vertex(1, 1);
  builder.vertex(1, -1);
  builder.end();
  return quad;
}

// The texcoord maps clip space onto texture space: x = -1 gives 0, x = 1 gives 1, and the centre 0
// gives 0.5.
const char fullscreen_vertex_source[] = "attribute vec4 vertex;\n"
                                        "varying vec2 texcoord;\n"
                                        "void main()\n"
                                        "{\n"
                                        "\tgl_Position = vertex;\n"
                                        "\ttexcoord = vertex.xy*0.5+0.5;\n"
                                        "}\n";

} // namespace

PostProcessor::~PostProcessor() = default;

void PostProcessor::render(const Texture2D &, const Texture2D &) {}

void PostProcessor::render(Renderer &, const Texture2D &color, const Texture2D &depth) { render(color, depth); }

const Mesh &PostProcessor::get_fullscreen_quad() {
  // A failed build is tried again at the next use.
  static const std::unique_ptr<Mesh> quad = build_quad();
  return *quad;
}

const VertexShader &PostProcessor::get_fullscreen_vertex_shader() {
  static const std::unique_ptr<VertexShader> shader = std::make_unique<VertexShader>(fullscreen_vertex_source);
  return *shader;
}

// The depth is read before the push, so the destructor returns to exactly the caller's depth even
// after the effect pushes states of its own.
PostProcessor::RenderScope::RenderScope(Renderer &r)
    : renderer(r), depth(r.get_state_depth()), output(Framebuffer::current()) {
  renderer.push_state();
}

PostProcessor::RenderScope::~RenderScope() {
  try {
    while (renderer.get_state_depth() > depth)
      renderer.pop_state();
    restore_output();
  } catch (...) {
  }
}

void PostProcessor::RenderScope::restore_output() const {
  if (output)
    output->bind();
}

PostProcessor::Template::~Template() = default;

void PostProcessor::Template::set_size_divisor(unsigned d) {
  if (d == 0)
    throw std::invalid_argument("PostProcessor::Template::set_size_divisor");
  size_divisor = d;
}

PostProcessor::Template::Loader::Loader(Template &t) : DataFile::ObjectLoader<Template>(t) {
  add("size_divisor", &Loader::size_divisor);
}

void PostProcessor::Template::Loader::size_divisor(unsigned d) { obj.set_size_divisor(d); }

} // namespace GL
} // namespace Kvt
