#ifndef KVT_DEMO_COMPOSER_H
#define KVT_DEMO_COMPOSER_H

#include "core/linal/vector.h"
#include "datafile/objectloader.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/platform/color.h"
#include "gl/programs/programdata.h"
#include "gl/render/renderer.h"

#include <string>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Font;
class Program;
class Texture2D;
} // namespace GL
} // namespace Kvt

// Renders a page description into a texture: fills, images and lines of
// text placed in page units, 2 units high with the origin in the middle and
// y up, as wide as the target's proportions make it. Made for one page.
class Composer {
public:
  // The vocabulary of ".page" items; statements act in file order.
  class Loader : public Kvt::DataFile::ObjectLoader<Composer> {
  public:
    explicit Loader(Composer &composer);

  private:
    void clear();
    void color(float r, float g, float b);
    void font(const std::string &name);
    void image(const std::string &name, float w, float h);
    void position(float x, float y);
    void rectangle(float w, float h);
    void text(const std::string &text, float size, float alignment);
  };

  // Fetches "compose_rect.mesh", "compose_solid.glsl", "compose_image.glsl"
  // and "compose_text.glsl". The target must already have storage.
  Composer(Kvt::DataFile::Collection &resources, Kvt::GL::Texture2D &target);

  void set_font(const Kvt::GL::Font &font);
  void set_position(const Kvt::LinAl::Vector<float, 2> &position);
  void set_color(const Kvt::GL::Color &color);

  // Fills the whole target with the current colour.
  void clear();
  // A rectangle of the current colour with its corner at the position.
  void draw_rectangle(float width, float height);
  // An image with its corner at the position; a size of 0 follows the
  // image's proportions from the other.
  void draw_image(const Kvt::GL::Texture2D &image, float width, float height);
  // One line of UTF-8 text with its baseline at the position; alignment 0
  // starts it there, 0.5 centres it, 1 ends it. Without a font
  // std::logic_error "Composer::draw_text".
  void draw_text(const std::string &text, float size, float alignment);

  Kvt::DataFile::Collection &get_resources() const { return resources; }
  float get_aspect() const { return aspect; }

private:
  Kvt::DataFile::Collection &resources;
  Kvt::GL::Framebuffer framebuffer;
  Kvt::GL::Renderer renderer;
  float aspect;
  const Kvt::GL::Mesh &rect_mesh;
  const Kvt::GL::Program &solid_program;
  const Kvt::GL::Program &image_program;
  Kvt::GL::Mesh text_mesh;
  const Kvt::GL::Program &text_program;
  Kvt::GL::ProgramData shdata;
  const Kvt::GL::Font *font;
  float x, y;

  void set_rect(float x, float y, float w, float h);
  void draw(const Kvt::GL::Program &program, const Kvt::GL::Mesh &mesh);
};

#endif
