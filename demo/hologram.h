#ifndef KVT_DEMO_HOLOGRAM_H
#define KVT_DEMO_HOLOGRAM_H

#include "core/linal/vector.h"
#include "demo/sequencer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texturing.h"
#include "gl/programs/programdata.h"
#include "gl/render/pipeline.h"
#include "gl/render/renderable.h"

#include <map>
#include <memory>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Camera;
class Mesh;
class Program;
class View;
} // namespace GL
} // namespace Kvt

// Shows another renderable as a translucent, tinted apparition over an area
// of the scene: the content is rendered off-screen at the view's size,
// reduced into a small mask, and a full-screen shader samples both around
// the projected area. Invisible, and idle, without content or alpha.
class Hologram : public Kvt::GL::Renderable {
public:
  typedef Kvt::LinAl::Vector<float, 3> Vector3;

  class SetArea : public Sequencer::Action {
  public:
    SetArea(Hologram &hologram, const Vector3 &center, float width, float height);
    void start(float beat, float length) override;
    const Hologram &get_hologram() const { return hologram; }
    const Vector3 &get_center() const { return center; }
    float get_width() const { return width; }
    float get_height() const { return height; }

  private:
    Hologram &hologram;
    Vector3 center;
    float width, height;
  };

  class SetContent : public Sequencer::Action {
  public:
    // Prepares the hologram's pipeline for the content now, so that the
    // switch builds nothing while the show plays.
    SetContent(Hologram &hologram, Kvt::GL::Renderable &content, float divisor);
    void start(float beat, float length) override;
    const Hologram &get_hologram() const { return hologram; }
    const Kvt::GL::Renderable &get_content() const { return content; }
    float get_divisor() const { return divisor; }

  private:
    Hologram &hologram;
    Kvt::GL::Renderable &content;
    float divisor;
  };

  // Fades the alpha linearly; a fade in flickers, the same way on every run.
  class Fade : public Sequencer::InterpolationAction {
  public:
    Fade(Hologram &hologram, float target);
    void start(float beat, float length) override;
    void interpolate(float t, float delta) override;

    // The alpha at t of a fade from start_alpha to target over length beats
    // from start_beat.
    static float flicker(float start_alpha, float target, float start_beat, float length, float t);

    const Hologram &get_hologram() const { return hologram; }
    float get_target() const { return target; }

  private:
    Hologram &hologram;
    float start_alpha;
    float target;
  };

  // Fetches "effect2d.mesh", "hologram.glsl" and "hologram_mask.glsl"; the
  // targets follow the view's size as it is now.
  Hologram(Kvt::DataFile::Collection &resources, const Kvt::GL::View &view);

  // Builds a pipeline from "hologram.pipe" with the content as its
  // renderable "content" and keeps it for set_content; a second call for
  // the same content builds it anew, and a content shown now is shown
  // through the new one. On failure what was prepared before stays.
  void prepare(Kvt::GL::Renderable &content);
  // Shows the content through the pipeline prepared for it, or else through
  // a new one built as prepare builds it.
  void set_content(Kvt::GL::Renderable &content);
  // Draws the content of every prepared pipeline once off screen with the
  // renderer for the camera, at the content target's size (see
  // prime_content).
  void prime_prepared(Kvt::GL::Renderer &renderer, const Kvt::GL::Camera *camera);
  void set_resolution_divisor(float d);
  void set_area(const Vector3 &center, float width, float height);
  void set_alpha(float a);
  float get_alpha() const { return alpha; }

  void setup_frame(Kvt::GL::Renderer &renderer) override;
  void finish_frame() override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  const Kvt::GL::ProgramData &get_shader_data() const { return shdata; }
  const Kvt::GL::RenderTarget &get_content_target() const { return content_target; }
  const Kvt::GL::RenderTarget &get_mask_target() const { return mask_target; }
  const Kvt::GL::Pipeline *get_content_pipeline() const { return content_pipeline; }
  // Null when none has been prepared for the content.
  const Kvt::GL::Pipeline *get_prepared_pipeline(const Kvt::GL::Renderable &content) const;

private:
  Kvt::DataFile::Collection &resources;
  std::map<const Kvt::GL::Renderable *, std::unique_ptr<Kvt::GL::Pipeline>> prepared;
  // Built by set_content for content that had none prepared.
  std::unique_ptr<Kvt::GL::Pipeline> unprepared;
  Kvt::GL::Pipeline *content_pipeline = nullptr;
  Kvt::GL::RenderTarget content_target;
  const Kvt::GL::Mesh &mesh;
  const Kvt::GL::Program &program;
  Kvt::GL::ProgramData shdata;
  Vector3 center;
  float width, height;
  Kvt::GL::RenderTarget mask_target;
  const Kvt::GL::Program &mask_program;
  Kvt::GL::Texturing texturing;
  float alpha;

  bool active() const { return content_pipeline && alpha > 0; }
  Kvt::GL::Pipeline *build(Kvt::GL::Renderable &content);
};

#endif
