/*
 * Builds and draws the launcher's countdown screen: three centred lines of text sharing one font
 * and technique, laid out for a 1920 x 1080 orthographic camera. set_seconds and set_loading
 * rebuild only the first line, and only when its text would change. Once set_loading has been
 * called, set_seconds does nothing and render draws only that line. render clears the window's
 * framebuffer, keeps alpha blending on for the whole draw and scales the text by 48 screen units.
 */
#include "demo/countdownscreen.h"

#include "core/formatter.h"
#include "datafile/collection.h"
#include "gl/objects/framebuffer.h"
#include "gl/platform/blend.h"
#include "gl/platform/matrix.h"
#include "gl/render/font.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "stringcodec/utf8.h"

namespace {

void set_utf8(Kvt::GL::Text &text, const std::string &s) {
  // A decoder that throws makes malformed UTF-8 fail at once rather than show as substitute
  // glyphs.
  Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
  text.set_text(s, decoder);
}

// Blending stays on only while the screen draws, also when drawing throws.
struct BlendScope {
  BlendScope() { Kvt::GL::Blend::alpha().bind(); }
  ~BlendScope() { Kvt::GL::Blend::unbind(); }
};

} // namespace

CountdownScreen::CountdownScreen(Kvt::DataFile::Collection &resources)
    : font(resources.get<Kvt::GL::Font>("ikarius-48.font")),
      technique(resources.get<Kvt::GL::Technique>("basic_text.tech")), seconds_text(font, &technique), seconds(0),
      enter_text(font, &technique), escape_text(font, &technique), loading(false) {
  for (Kvt::GL::Text *t : {&seconds_text, &enter_text, &escape_text})
    t->set_alignment(Kvt::GL::Text::CENTER, Kvt::GL::Text::BASELINE);
  set_utf8(enter_text, "Press ENTER now to remain windowed");
  set_utf8(escape_text, "Press ESC at any time to exit");
  camera.set_orthographic(1920, 1080);
  camera.set_depth_clip(-1, 1);
}

void CountdownScreen::set_seconds(unsigned n) {
  // While loading, a late countdown update would replace "Loading..." with a count, so it is
  // ignored.
  if (n == seconds || loading)
    return;
  seconds = n;
  set_utf8(seconds_text, Kvt::format("Going fullscreen in %d...", n));
}

void CountdownScreen::set_loading() {
  if (loading)
    return;
  loading = true;
  set_utf8(seconds_text, "Loading...");
}

void CountdownScreen::render() {
  Kvt::GL::Framebuffer::system().clear(Kvt::GL::COLOR_BUFFER_BIT);
  // Created after the clear, so the clear never blends; the destructor still unbinds on the
  // loading branch's early return.
  BlendScope blend;
  Kvt::GL::Renderer renderer(&camera);
  typedef Kvt::GL::Matrix::Vector3 V;
  if (loading) {
    renderer.transform(Kvt::GL::Matrix::scaling(V(48, 48, 48)));
    seconds_text.render(renderer, Kvt::GL::Tag());
    return;
  }
  // 1.2 is a line's step in the text's own units; the next two transforms step down by the same
  // amount for the other lines.
  renderer.transform(Kvt::GL::Matrix::scaling(V(48, 48, 48)) * Kvt::GL::Matrix::translation(V(0, 1.2f, 0)));
  seconds_text.render(renderer, Kvt::GL::Tag());
  renderer.transform(Kvt::GL::Matrix::translation(V(0, -1.2f, 0)));
  enter_text.render(renderer, Kvt::GL::Tag());
  renderer.transform(Kvt::GL::Matrix::translation(V(0, -1.2f, 0)));
  escape_text.render(renderer, Kvt::GL::Tag());
}
