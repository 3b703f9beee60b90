#include "demo/magazine.h"

#include "core/except.h"
#include "datafile/collection.h"
#include "datafile/parser.h"
#include "demo/bendtable.h"
#include "demo/composer.h"
#include "demo/driverprimer.h"
#include "demo/loading.h"
#include "demo/magazinesheet.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/scissortest.h"
#include "gl/programs/programdata.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "io/seekable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

const float Magazine::THICKNESS = MagazineSheet::THICKNESS;
const float Magazine::WIDTH = MagazineSheet::WIDTH;
const float Magazine::HEIGHT = MagazineSheet::HEIGHT;
const float Magazine::SPINE = 0.006f;

namespace {

const unsigned BEND_UNIT = 2;
const char *const WINDOW_UNIFORMS[2] = {"front_window", "back_window"};
const unsigned PAGE_HEIGHT = 1024;
// The page is looked at cell by cell to find the part in view and how
// finely the screen shows it: a cell's worth of the picture beyond the
// edge of the view is drawn too.
const unsigned VIEW_CELLS = 32;
// A page 4096 high: finer than any view up to 1920 x 1080 needs, and a
// viewport GL takes whole (llvmpipe's reach 16384).
const float MAX_RESOLUTION_FACTOR = 4.0f;
// The finest scale is set by the page's nearest part; seen at a slant, its
// far part then gets several times the pixels it covers. A window holds at
// most this many pixels per pixel of the view, so that a small view does
// not draw an effect at several times its own size; from about 1280 x 720
// the live target is the tighter limit.
const float MAX_PIXELS_PER_VIEW_PIXEL = 3.0f;

std::string page_image_name(unsigned number) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "page_%u.jpg", number);
  return buf;
}

} // namespace

unsigned Magazine::page_texture_width() { return static_cast<unsigned>(WIDTH / HEIGHT * 1024); }

Magazine::Page::Page(const Kvt::GL::Object &object, const Kvt::GL::Texture3D &bend_texture)
    : AnimatedObject(object), bend_angle(0), bend_amount(0), tint(0, 0, 0, 0) {
  texturing.attach(BEND_UNIT, bend_texture);
  if (has_shader_data()) {
    get_shader_data().uniform("bend", 0.0f, 0.0f);
    get_shader_data().uniform("tint", tint);
    for (const char *name : WINDOW_UNIFORMS)
      get_shader_data().uniform(name, 0.0f, 0.0f, 1.0f, 1.0f);
  }
}

void Magazine::Page::set_texture(unsigned side, const Kvt::GL::Texture &texture) {
  if (side > 1)
    throw std::invalid_argument("Page::set_texture");
  texturing.attach(side, texture);
  set_texture_window(side, 0.0f, 0.0f, 1.0f, 1.0f);
}

void Magazine::Page::set_texture_window(unsigned side, float offset_u, float offset_v, float scale_u,
                                        float scale_v) {
  if (side > 1)
    throw std::invalid_argument("Page::set_texture");
  if (has_shader_data())
    get_shader_data().uniform(WINDOW_UNIFORMS[side], offset_u, offset_v, scale_u, scale_v);
}

void Magazine::Page::set_bend(float angle, float amount) {
  bend_angle = angle;
  bend_amount = amount;
  if (has_shader_data())
    get_shader_data().uniform("bend", static_cast<float>(angle / 6.283185307179586), amount);
}

void Magazine::Page::set_tint(const Kvt::GL::Color &color) {
  tint = color;
  if (has_shader_data())
    get_shader_data().uniform("tint", tint);
}

void Magazine::Page::setup_render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  AnimatedObject::setup_render(renderer, tag);
  renderer.set_texturing(&texturing);
}

Magazine::DropIn::DropIn(Magazine &m) : magazine(m), start_beat(0), length(0) {}

void Magazine::DropIn::start(float beat, float len) {
  start_beat = beat;
  length = len;
}

void Magazine::DropIn::tick(float beat, float) {
  magazine.set_position({0.0f, 0.0f, MagazineLayout::drop_height(beat, start_beat, length)});
}

void Magazine::DropIn::end(float) { magazine.set_position({0.0f, 0.0f, 0.0f}); }

Magazine::TurnPage::TurnPage(Magazine &m, int sheets_, float spread_)
    : InterpolationAction(false), magazine(m), sheets(sheets_), spread(spread_), start_sheet(0) {}

void Magazine::TurnPage::start(float beat, float len) {
  start_sheet = static_cast<unsigned>(magazine.get_current_sheet());
  InterpolationAction::start(beat, len);
}

void Magazine::TurnPage::interpolate(float value, float) {
  magazine.turn_pages(float(start_sheet) + value, static_cast<unsigned>(sheets), spread);
}

void Magazine::TurnPage::end(float) {
  magazine.turn_pages(float(start_sheet + static_cast<unsigned>(sheets)), 1, 0.0f);
}

Magazine::FadePage::FadePage(Magazine &m, unsigned sheet, const Kvt::GL::Color &target_)
    : ColorFadeAction(target_), page(&m.get_page(sheet)) {}

const Kvt::GL::Color &Magazine::FadePage::get_color() const { return page->get_tint(); }

void Magazine::FadePage::set_color(const Kvt::GL::Color &color) { page->set_tint(color); }

Magazine::Magazine(Kvt::DataFile::Collection &c, unsigned sheets)
    : collection(c), page_mesh(MagazineSheet::vertex_format()),
      page_object(new Kvt::GL::Object(&page_mesh, &c.get<Kvt::GL::Technique>("magazine_page.tech"))),
      layout(sheets, THICKNESS, WIDTH, SPINE), in_frame(false) {
  MagazineSheet::build_mesh(page_mesh);
  bend_values = BendTable::compute();
  BendTable::build_texture(bend_texture, bend_values);
  pages.reserve(sheets);
  for (unsigned i = 0; i < sheets; ++i) {
    pages.emplace_back(new Page(*page_object, bend_texture));
    pages.back()->set_texture(0, collection.get<Kvt::GL::Texture>(page_image_name(2 * i + 1)));
    pages.back()->set_texture(1, collection.get<Kvt::GL::Texture>(page_image_name(2 * i + 2)));
  }
  turn_pages(0.0f, 1, 0.0f);
}

Magazine::~Magazine() = default;

void Magazine::set_position(const Kvt::LinAl::Vector<float, 3> &position) {
  matrix = Kvt::GL::Matrix::translation(position);
}

Magazine::Page &Magazine::get_page(unsigned sheet) {
  if (sheet >= pages.size())
    throw std::out_of_range("Magazine::get_page");
  return *pages[sheet];
}

unsigned Magazine::get_page_key(unsigned sheet, unsigned side) const {
  if (side > 1)
    throw std::invalid_argument("Magazine::get_page_key");
  if (sheet >= pages.size())
    throw std::out_of_range("Magazine::get_page_key");
  return sheet * 2 + side;
}

void Magazine::set_page_texture(unsigned sheet, unsigned side, const Kvt::GL::Texture &texture) {
  const unsigned key = get_page_key(sheet, side);
  live_contents.erase(key);
  pages[sheet]->set_texture(side, texture);
}

void Magazine::set_page_content(unsigned sheet, unsigned side, Kvt::GL::Renderable &content, bool clear) {
  const unsigned key = get_page_key(sheet, side);
  // Made here, while the show loads, at the largest size a view needs. The
  // driver clears the target's two buffers as it gives them, a tenth of a
  // second or more on a slow machine: the window's events are handled on
  // both sides of that, however many pages are filled in a row.
  Loading::step();
  std::unique_ptr<Kvt::GL::RenderTarget> target(
      new Kvt::GL::RenderTarget(LIVE_TARGET_WIDTH, LIVE_TARGET_HEIGHT,
                                (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGB8, Kvt::GL::RENDER_DEPTH)));
  Loading::step();
  // The page must not keep showing the old target's texture once it is gone.
  pages[sheet]->set_texture(side, target->get_target_texture(Kvt::GL::RENDER_COLOR));
  PageContent &pc = live_contents[key];
  pc.content = &content;
  pc.target = std::move(target);
  pc.clear = clear;
  pc.window = fit_live_window(sheet, side, nullptr, 0, 0);
  const LiveWindow &w = pc.window;
  pages[sheet]->set_texture_window(side, 0.0f, 0.0f, float(w.full_width) / LIVE_TARGET_WIDTH,
                                   float(w.full_height) / LIVE_TARGET_HEIGHT);
}

void Magazine::compose_page(unsigned sheet, unsigned side, const std::string &name) {
  const unsigned key = get_page_key(sheet, side);
  std::unique_ptr<Kvt::IO::Seekable> stream(collection.open_raw(name));
  if (!stream)
    throw collection.missing_error(name);
  std::unique_ptr<Kvt::GL::Texture2D> texture(new Kvt::GL::Texture2D);
  texture->storage(Kvt::GL::RGB8, page_texture_width(), 1024, 1);
  texture->set_min_filter(Kvt::GL::LINEAR);
  texture->set_max_anisotropy(8);
  {
    Composer composer(collection, *texture);
    Composer::Loader loader(composer);
    // Errors name the page's file and where it came from, as an item's do.
    Kvt::DataFile::Parser parser(*stream, collection.get_source_name(name));
    loader.load(parser);
  }
  live_contents.erase(key);
  pages[sheet]->set_texture(side, *texture);
  composed_textures.push_back(std::move(texture));
}

bool Magazine::has_page_content(unsigned sheet, unsigned side) const {
  return live_contents.count(get_page_key(sheet, side)) != 0;
}

const Kvt::GL::RenderTarget *Magazine::get_page_target(unsigned sheet, unsigned side) const {
  auto i = live_contents.find(get_page_key(sheet, side));
  return i == live_contents.end() ? nullptr : i->second.target.get();
}

const Magazine::LiveWindow &Magazine::get_live_window(unsigned sheet, unsigned side) const {
  auto i = live_contents.find(get_page_key(sheet, side));
  if (i == live_contents.end())
    throw std::invalid_argument("Magazine::get_live_window");
  return i->second.window;
}

Magazine::Vector3 Magazine::sheet_point(unsigned sheet, float across, float up) const {
  if (sheet >= pages.size())
    throw std::out_of_range("Magazine::get_page");
  const Page &page = *pages[sheet];
  // As the sheet's vertex shader bends it.
  const float turns = float(page.get_bend_angle() / 6.283185307179586), amount = page.get_bend_amount();
  const float u = across * BendTable::sample(bend_values, across, amount, turns)[1];
  const float sign = turns > 0 ? 1.0f : turns < 0 ? -1.0f : 0.0f;
  const float phi = BendTable::sample(bend_values, u, amount, turns)[0] * sign;
  const float along = u * WIDTH;
  const Kvt::LinAl::Vector<float, 4> local(-std::sin(phi) * along, (up - 0.5f) * HEIGHT, std::cos(phi) * along,
                                           1.0f);
  const Kvt::LinAl::Vector<float, 4> world = matrix * (*page.get_matrix() * local);
  return Vector3(world.x, world.y, world.z);
}

Magazine::LiveWindow Magazine::fit_live_window(unsigned sheet, unsigned side, const Kvt::GL::Camera *camera,
                                               unsigned view_width, unsigned view_height) const {
  get_page_key(sheet, side);
  const unsigned base_w = page_texture_width(), base_h = PAGE_HEIGHT;
  const LiveWindow whole{base_w, base_h, 0, 0, base_w, base_h};
  if (!camera || !view_width || !view_height)
    return whole;

  const unsigned N = VIEW_CELLS;
  const Kvt::GL::Matrix to_clip = camera->get_projection_matrix() * camera->get_view_matrix();
  struct Point {
    float x, y;
    bool ahead;
  };
  Point points[(VIEW_CELLS + 1) * (VIEW_CELLS + 1)];
  const float vw = float(view_width), vh = float(view_height);
  for (unsigned j = 0; j <= N; ++j)
    for (unsigned i = 0; i <= N; ++i) {
      const Vector3 p = sheet_point(sheet, float(i) / N, float(j) / N);
      const Kvt::LinAl::Vector<float, 4> c = to_clip * Kvt::LinAl::Vector<float, 4>(p.x, p.y, p.z, 1.0f);
      Point &q = points[j * (N + 1) + i];
      q.ahead = c.w > 0;
      q.x = q.ahead ? (c.x / c.w * 0.5f + 0.5f) * vw : 0.0f;
      q.y = q.ahead ? (c.y / c.w * 0.5f + 0.5f) * vh : 0.0f;
    }

  float u0 = 1, u1 = 0, v0 = 1, v1 = 0, need_w = 0, need_h = 0;
  for (unsigned j = 0; j < N; ++j)
    for (unsigned i = 0; i < N; ++i) {
      const Point &a = points[j * (N + 1) + i], &b = points[j * (N + 1) + i + 1];
      const Point &c = points[(j + 1) * (N + 1) + i], &d = points[(j + 1) * (N + 1) + i + 1];
      // A cell reaching behind the eye can't be measured; it counts as
      // in view, drawn as finely as the rest.
      if (a.ahead && b.ahead && c.ahead && d.ahead) {
        const float x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
        const float y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
        if (x1 < 0 || y1 < 0 || x0 > vw || y0 > vh)
          continue;
        // The screen's pixels over the whole page's width and height, as
        // this cell shows it.
        need_w = std::max({need_w, std::hypot(b.x - a.x, b.y - a.y) * N, std::hypot(d.x - c.x, d.y - c.y) * N});
        need_h = std::max({need_h, std::hypot(c.x - a.x, c.y - a.y) * N, std::hypot(d.x - b.x, d.y - b.y) * N});
      }
      // The back's picture runs from the outer edge to the spine.
      const float across0 = float(i) / N, across1 = float(i + 1) / N;
      u0 = std::min(u0, side ? 1 - across1 : across0);
      u1 = std::max(u1, side ? 1 - across0 : across1);
      v0 = std::min(v0, float(j) / N);
      v1 = std::max(v1, float(j + 1) / N);
    }
  if (u0 >= u1 || v0 >= v1)
    return whole;

  float scale = std::min(std::max({1.0f, need_w / float(base_w), need_h / float(base_h)}), MAX_RESOLUTION_FACTOR);
  const float max_pixels = MAX_PIXELS_PER_VIEW_PIXEL * vw * vh;
  // Shrunk until the part in view fits the target; at a scale of 1 even the
  // whole page does.
  for (;;) {
    LiveWindow w;
    w.full_width = unsigned(std::lround(float(base_w) * scale));
    w.full_height = unsigned(std::lround(float(base_h) * scale));
    w.left = int(std::floor(u0 * float(w.full_width)));
    w.bottom = int(std::floor(v0 * float(w.full_height)));
    w.width = unsigned(int(std::ceil(u1 * float(w.full_width))) - w.left);
    w.height = unsigned(int(std::ceil(v1 * float(w.full_height))) - w.bottom);
    const float pixels = float(w.width) * float(w.height);
    const bool fits = w.width <= LIVE_TARGET_WIDTH && w.height <= LIVE_TARGET_HEIGHT;
    if (fits && (scale <= 1.0f || pixels <= max_pixels))
      return w;
    if (scale <= 1.0f)
      return whole;
    // Two pixels short of the target's size, and a little under the pixel
    // budget, leave room for the rounding.
    float shrink = std::min(float(LIVE_TARGET_WIDTH - 2) / float(w.width),
                            float(LIVE_TARGET_HEIGHT - 2) / float(w.height));
    shrink = std::min(shrink, 0.999f * std::sqrt(max_pixels / pixels));
    scale = std::max(1.0f, scale * shrink);
  }
}

void Magazine::turn_pages(float position, unsigned count, float spread) {
  layout.turn(position, count, spread);
  apply_layout();
}

void Magazine::apply_layout() {
  for (unsigned i = 0; i < pages.size(); ++i) {
    const MagazineLayout::Sheet &s = layout.get_sheet(i);
    pages[i]->set_matrix(s.matrix);
    pages[i]->set_bend(s.angle, s.amount);
  }
}

std::vector<Kvt::LinAl::Vector<float, 2>> Magazine::get_surface_curve(unsigned count) const {
  return layout.surface_curve(count);
}

void Magazine::setup_frame(Kvt::GL::Renderer &renderer) {
  if (in_frame)
    return;
  const int first = layout.get_first_visible(), last = layout.get_last_visible();
  if (first < 0 || last < 0 || unsigned(first) >= pages.size() || unsigned(last) >= pages.size())
    throw std::out_of_range("Magazine::get_page_key");
  in_frame = true;
  // The magazine is drawn into the framebuffer current now, through its
  // viewport.
  const Kvt::GL::Framebuffer::Viewport view = Kvt::GL::Framebuffer::current()->get_viewport();
  const unsigned lo = unsigned(first) * 2, hi = unsigned(last) * 2 + 1;
  for (auto i = live_contents.lower_bound(lo); i != live_contents.end() && i->first <= hi; ++i)
    draw_live_page(renderer, i->first, i->second, view.width, view.height);
}

void Magazine::draw_live_page(Kvt::GL::Renderer &renderer, unsigned key, PageContent &pc, unsigned view_width,
                              unsigned view_height) {
  const unsigned sheet = key / 2, side = key % 2;
  pc.window = fit_live_window(sheet, side, renderer.get_camera(), view_width, view_height);
  const LiveWindow &w = pc.window;
  pages[sheet]->set_texture_window(side, -float(w.left) / LIVE_TARGET_WIDTH, -float(w.bottom) / LIVE_TARGET_HEIGHT,
                                   float(w.full_width) / LIVE_TARGET_WIDTH,
                                   float(w.full_height) / LIVE_TARGET_HEIGHT);
  pc.content->setup_frame(renderer);
  // The content draws for the whole page, as it always does; the viewport
  // stretches that over the page's full size and only the window's pixels
  // are drawn.
  Kvt::GL::Framebuffer &fb = pc.target->get_framebuffer();
  fb.set_viewport(-w.left, -w.bottom, w.full_width, w.full_height);
  fb.bind();
  {
    // Unbound as it goes, also when drawing fails.
    Kvt::GL::ScissorTest window(0, 0, int(w.width), int(w.height));
    window.bind();
    if (pc.clear)
      fb.clear(Kvt::GL::COLOR_BUFFER_BIT | Kvt::GL::DEPTH_BUFFER_BIT);
    pc.content->render(renderer, Kvt::GL::Tag());
  }
  Kvt::GL::Framebuffer::unbind();
}

void Magazine::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  renderer.push_state();
  try {
    renderer.transform(matrix);
    // The driver bends each sheet's vertices as it is drawn, on the CPU of
    // a software driver: the draws of a whole magazine, made while the show
    // loads (a timing draw), would hold the window's events for a fifth of
    // a second. While loading, each sheet comes after finish_and_step, so
    // that a request to quit leaves no drawing queued; outside loading
    // nothing is added.
    const unsigned k = unsigned(layout.get_last_visible());
    for (unsigned i = k; i-- > 0;) {
      finish_and_step();
      pages[i]->render(renderer, tag);
    }
    for (unsigned i = k; i < pages.size(); ++i) {
      finish_and_step();
      pages[i]->render(renderer, tag);
    }
  } catch (...) {
    renderer.pop_state();
    throw;
  }
  renderer.pop_state();
}

void Magazine::finish_frame() {
  if (!in_frame)
    return;
  in_frame = false;
  for (auto &i : live_contents)
    i.second.content->finish_frame();
}
