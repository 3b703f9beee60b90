#ifndef KVT_DEMO_MAGAZINE_H
#define KVT_DEMO_MAGAZINE_H

#include "core/linal/vector.h"
#include "demo/colorfadeaction.h"
#include "demo/magazinelayout.h"
#include "demo/sequencer.h"
#include "gl/animation/animatedobject.h"
#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture3d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/color.h"
#include "gl/platform/matrix.h"
#include "gl/render/object.h"
#include "gl/render/renderable.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Camera;
class Texture;
class Texture2D;
} // namespace GL
} // namespace Kvt

// A bound magazine whose sheets turn over around the spine, bending as they
// go. Each side of a sheet shows a texture: a page image, a page composed
// from a ".page" description, or the live rendering of another renderable.
class Magazine : public Kvt::GL::Renderable {
public:
  using Vector3 = Kvt::LinAl::Vector<float, 3>;

  // Where a live picture is drawn in its target: the page stands for a
  // picture of full_width x full_height pixels, of which the rectangle at
  // (left, bottom) of width x height is drawn at the target's corner.
  struct LiveWindow {
    unsigned full_width, full_height;
    int left, bottom;
    unsigned width, height;
  };
  // One sheet: an instance of the shared sheet object whose shader bends it
  // by "bend" (angle in turns, amount) and tints it by "tint".
  class Page : public Kvt::GL::AnimatedObject {
  public:
    Page(const Kvt::GL::Object &object, const Kvt::GL::Texture3D &bend_texture);

    // A side above 1 throws std::invalid_argument "Page::set_texture". The
    // side shows the whole texture.
    void set_texture(unsigned side, const Kvt::GL::Texture &texture);
    // The side shows the texture's rectangle from offset, of size scale
    // (texture coordinates): a live picture drawn only where it is seen.
    // A side above 1 throws std::invalid_argument "Page::set_texture".
    void set_texture_window(unsigned side, float offset_u, float offset_v, float scale_u, float scale_v);
    void set_bend(float angle, float amount);
    void set_tint(const Kvt::GL::Color &color);

    float get_bend_angle() const { return bend_angle; }
    float get_bend_amount() const { return bend_amount; }
    const Kvt::GL::Color &get_tint() const { return tint; }
    const Kvt::GL::Texturing &get_texturing() const { return texturing; }

    void setup_render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  private:
    Kvt::GL::Texturing texturing;
    float bend_angle;
    float bend_amount;
    Kvt::GL::Color tint;
  };

  // The magazine falls in and bounces: the fall over the first half of the
  // interval, each bounce a quarter of the rest. Replaces any position.
  class DropIn : public Sequencer::Action {
  public:
    explicit DropIn(Magazine &magazine);

    void start(float beat, float length) override;
    void tick(float beat, float delta) override;
    void end(float beat) override;

  private:
    Magazine &magazine;
    float start_beat;
    float length;
  };

  // Turns sheets over the interval, each lagging spread of the turn behind
  // the previous one (0: evenly); the end leaves them all turned and still.
  class TurnPage : public Sequencer::InterpolationAction {
  public:
    TurnPage(Magazine &magazine, int sheets, float spread);

    void start(float beat, float length) override;
    void interpolate(float value, float delta) override;
    void end(float beat) override;
    const Magazine &get_magazine() const { return magazine; }
    int get_sheets() const { return sheets; }
    float get_spread() const { return spread; }

  private:
    Magazine &magazine;
    int sheets;
    float spread;
    unsigned start_sheet;
  };

  // Fades one sheet's tint.
  class FadePage : public ColorFadeAction {
  public:
    // A sheet out of range throws std::out_of_range "Magazine::get_page".
    FadePage(Magazine &magazine, unsigned sheet, const Kvt::GL::Color &target);

    const Kvt::GL::Color &get_color() const override;
    void set_color(const Kvt::GL::Color &color) override;
    const Page &get_page() const { return *page; }

  private:
    Page *page;
  };

  // Fetches "magazine_page.tech" and the images "page_1.jpg" to
  // "page_<2 sheets>.jpg"; fewer than two sheets throws
  // std::invalid_argument "Magazine::Magazine". Needs a GL context.
  Magazine(Kvt::DataFile::Collection &collection, unsigned sheets);
  ~Magazine() override;
  Magazine(const Magazine &) = delete;
  Magazine &operator=(const Magazine &) = delete;

  void set_position(const Kvt::LinAl::Vector<float, 3> &position);
  void set_matrix(const Kvt::GL::Matrix &m) { matrix = m; }
  const Kvt::GL::Matrix &get_transform() const { return matrix; }

  unsigned get_sheet_count() const { return static_cast<unsigned>(pages.size()); }
  // Out of range: std::out_of_range "Magazine::get_page".
  Page &get_page(unsigned sheet);
  // sheet * 2 + side; a side above 1 throws std::invalid_argument, a sheet out
  // of range std::out_of_range, both "Magazine::get_page_key".
  unsigned get_page_key(unsigned sheet, unsigned side) const;

  // Each replaces whatever that side showed; live content there is dropped
  // with its target. The texture is not owned.
  void set_page_texture(unsigned sheet, unsigned side, const Kvt::GL::Texture &texture);
  // The content is drawn into a target of its own each frame the sheet is
  // visible, cleared first with clear. The content is not owned.
  void set_page_content(unsigned sheet, unsigned side, Kvt::GL::Renderable &content, bool clear);
  // Renders the ".page" description of the name into a texture the magazine
  // keeps; Kvt::key_error when no source has the name.
  void compose_page(unsigned sheet, unsigned side, const std::string &name);
  // Whether a side shows live content.
  bool has_page_content(unsigned sheet, unsigned side) const;
  const Kvt::GL::RenderTarget *get_page_target(unsigned sheet, unsigned side) const;
  // The window the side's live picture was last drawn in; a side without
  // live content throws std::invalid_argument "Magazine::get_live_window".
  const LiveWindow &get_live_window(unsigned sheet, unsigned side) const;

  // The world place of a point of a sheet as its shader bends it: across
  // from the spine (0) to the outer edge (1), up from the bottom (0) to the
  // top (1), on the sheet's middle. A sheet out of range throws
  // std::out_of_range "Magazine::get_page".
  Vector3 sheet_point(unsigned sheet, float across, float up) const;
  // The window in which a side's live picture is drawn for a camera
  // looking through a viewport of the size: the part of the page in view,
  // as fine as the screen shows it where the page is nearest (never coarser
  // than a page's texture, 1024 high), but no larger than a live target nor
  // than three times the view's pixels, which the finer scale gives way to.
  // Without a camera, or with none of the page in view, the whole page at
  // its texture's size.
  LiveWindow fit_live_window(unsigned sheet, unsigned side, const Kvt::GL::Camera *camera, unsigned view_width,
                             unsigned view_height) const;

  // See MagazineLayout::turn.
  void turn_pages(float position, unsigned count, float spread);
  std::vector<Kvt::LinAl::Vector<float, 2>> get_surface_curve(unsigned count) const;
  int get_current_sheet() const { return layout.get_current(); }
  int get_first_visible() const { return layout.get_first_visible(); }
  int get_last_visible() const { return layout.get_last_visible(); }

  const Kvt::GL::Texture3D &get_bend_texture() const { return bend_texture; }

  void setup_frame(Kvt::GL::Renderer &renderer) override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;
  void finish_frame() override;

  static const float THICKNESS;
  static const float WIDTH;
  static const float HEIGHT;
  static const float SPINE;
  // The width of a page's texture for its height of 1024.
  static unsigned page_texture_width();
  // The size of a live content's target: a close-up draws only the part
  // of the page in view, at the screen's resolution, so the target holds a
  // 1920 x 1080 view's part as well as a whole page.
  static constexpr unsigned LIVE_TARGET_WIDTH = 2048;
  static constexpr unsigned LIVE_TARGET_HEIGHT = 1280;

private:
  struct PageContent {
    Kvt::GL::Renderable *content;
    std::unique_ptr<Kvt::GL::RenderTarget> target;
    bool clear;
    LiveWindow window;
  };

  Kvt::DataFile::Collection &collection;
  Kvt::GL::Matrix matrix;
  Kvt::GL::Mesh page_mesh;
  std::unique_ptr<Kvt::GL::Object> page_object;
  Kvt::GL::Texture3D bend_texture;
  // The bend table on the CPU, to find where a page lies on screen.
  std::vector<float> bend_values;
  std::vector<std::unique_ptr<Page>> pages;
  MagazineLayout layout;
  std::map<unsigned, PageContent> live_contents;
  std::vector<std::unique_ptr<Kvt::GL::Texture2D>> composed_textures;
  bool in_frame;

  void apply_layout();
  void draw_live_page(Kvt::GL::Renderer &renderer, unsigned key, PageContent &pc, unsigned view_width,
                      unsigned view_height);
};

#endif
