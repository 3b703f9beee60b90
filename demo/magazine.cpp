#include "demo/magazine.h"

#include "core/except.h"
#include "datafile/collection.h"
#include "datafile/parser.h"
#include "demo/bendtable.h"
#include "demo/composer.h"
#include "demo/magazinesheet.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/programdata.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "io/seekable.h"

#include <cstdio>
#include <stdexcept>

const float Magazine::THICKNESS = MagazineSheet::THICKNESS;
const float Magazine::WIDTH = MagazineSheet::WIDTH;
const float Magazine::HEIGHT = MagazineSheet::HEIGHT;
const float Magazine::SPINE = 0.006f;

namespace {

const unsigned BEND_UNIT = 2;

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
  }
}

void Magazine::Page::set_texture(unsigned side, const Kvt::GL::Texture &texture) {
  if (side > 1)
    throw std::invalid_argument("Page::set_texture");
  texturing.attach(side, texture);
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
  BendTable::build_texture(bend_texture);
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
  std::unique_ptr<Kvt::GL::RenderTarget> target(new Kvt::GL::RenderTarget(
      page_texture_width(), 1024, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGB8, Kvt::GL::RENDER_DEPTH)));
  // The page must not keep showing the old target's texture once it is gone.
  pages[sheet]->set_texture(side, target->get_target_texture(Kvt::GL::RENDER_COLOR));
  PageContent &pc = live_contents[key];
  pc.content = &content;
  pc.target = std::move(target);
  pc.clear = clear;
}

void Magazine::compose_page(unsigned sheet, unsigned side, const std::string &name) {
  const unsigned key = get_page_key(sheet, side);
  std::unique_ptr<Kvt::IO::Seekable> stream(collection.open_raw(name));
  if (!stream)
    throw Kvt::key_error(name);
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
  const unsigned lo = unsigned(first) * 2, hi = unsigned(last) * 2 + 1;
  for (auto i = live_contents.lower_bound(lo); i != live_contents.end() && i->first <= hi; ++i) {
    PageContent &pc = i->second;
    pc.content->setup_frame(renderer);
    pc.target->get_framebuffer().bind();
    if (pc.clear)
      pc.target->get_framebuffer().clear(Kvt::GL::COLOR_BUFFER_BIT | Kvt::GL::DEPTH_BUFFER_BIT);
    pc.content->render(renderer, Kvt::GL::Tag());
    Kvt::GL::Framebuffer::unbind();
  }
}

void Magazine::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  renderer.push_state();
  try {
    renderer.transform(matrix);
    const unsigned k = unsigned(layout.get_last_visible());
    for (unsigned i = k; i-- > 0;)
      pages[i]->render(renderer, tag);
    for (unsigned i = k; i < pages.size(); ++i)
      pages[i]->render(renderer, tag);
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
