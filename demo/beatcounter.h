#ifndef KVT_DEMO_BEATCOUNTER_H
#define KVT_DEMO_BEATCOUNTER_H

#include "demo/sequencer.h"
#include "gl/render/objectinstance.h"
#include "gl/render/renderable.h"
#include "gl/render/text.h"

namespace Kvt {
namespace DataFile {
class Collection;
}
} // namespace Kvt

// A small text showing the bar and the beat in it ("110 / 3"), updated on
// every beat and drawn wherever it is placed.
class BeatCounter : public Kvt::GL::Renderable, public Sequencer::Action {
public:
  // Fetches "basic_text.tech" and "ikarius-48.font".
  explicit BeatCounter(Kvt::DataFile::Collection &resources);

  void beat(int beat) override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  const Kvt::GL::Text &get_text() const { return text; }
  const Kvt::GL::ObjectInstance &get_instance() const { return instance; }

  // "%d / %d" of the bar and the beat within it.
  static std::string make_text(int beat);

private:
  Kvt::GL::Text text;
  Kvt::GL::ObjectInstance instance;
};

#endif
