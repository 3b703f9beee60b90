#ifndef KVT_GL_RENDER_POSTPROCESSOR_H
#define KVT_GL_RENDER_POSTPROCESSOR_H

#include "core/noncopyable.h"
#include "datafile/objectloader.h"

namespace Kvt {
namespace GL {

class Framebuffer;
class Mesh;
class Renderer;
class Texture2D;
class VertexShader;

// A full-screen effect run after the passes of a pipeline: it reads the
// colour and depth textures of the frame so far and draws the processed
// image into whatever framebuffer is current.
class PostProcessor : private NonCopyable {
public:
  class Template;

  virtual ~PostProcessor();

  // Does nothing.
  virtual void render(const Texture2D &color, const Texture2D &depth);
  // The form pipelines call; by default the two-argument form, so an effect
  // written without the renderer still runs.
  virtual void render(Renderer &renderer, const Texture2D &color, const Texture2D &depth);

  // One triangle strip over clip space, (-1, 1), (-1, -1), (1, 1), (1, -1),
  // of VERTEX2 positions at attribute 0; made at first use, shared by every
  // post-processor and kept until exit.
  static const Mesh &get_fullscreen_quad();
  // A raw-GLSL vertex stage passing the quad through with "texcoord" =
  // vertex.xy*0.5+0.5, for effects written in plain GLSL; made at first use
  // and kept until exit.
  static const VertexShader &get_fullscreen_vertex_shader();

protected:
  PostProcessor() = default;

  // Pushes a renderer state and remembers the current framebuffer. Its end
  // pops every state pushed since and makes that framebuffer current again,
  // also when a draw throws, so the caller's renderer and output survive.
  class RenderScope : private NonCopyable {
  public:
    explicit RenderScope(Renderer &renderer);
    ~RenderScope();

    // Makes the remembered framebuffer current again now.
    void restore_output() const;

  private:
    Renderer &renderer;
    unsigned depth;
    const Framebuffer *output;
  };
};

// The parameters of one kind of post-processor, as a block of a pipeline
// item reads them; makes post-processors for a pipeline of a given size.
class PostProcessor::Template : private NonCopyable {
public:
  class Loader;

  Template() = default;
  virtual ~Template();

  // A new post-processor the caller owns. The size is the pipeline's; an
  // effect of its own size divides it by the size divisor.
  virtual PostProcessor *create(unsigned width, unsigned height) const = 0;

  // std::invalid_argument "PostProcessor::Template::set_size_divisor" for
  // 0, which would divide the pipeline's size by zero.
  void set_size_divisor(unsigned d);
  unsigned get_size_divisor() const { return size_divisor; }

private:
  unsigned size_divisor = 1;
};

// The keyword every template block shares: "size_divisor" n.
class PostProcessor::Template::Loader : public DataFile::ObjectLoader<PostProcessor::Template> {
public:
  explicit Loader(Template &t);

private:
  void size_divisor(unsigned d);
};

} // namespace GL
} // namespace Kvt

#endif
