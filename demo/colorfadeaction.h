#ifndef KVT_DEMO_COLORFADEACTION_H
#define KVT_DEMO_COLORFADEACTION_H

#include "demo/sequencer.h"
#include "gl/platform/color.h"

// Fades the colour of something towards a target, eased in and out. A fade
// from or to full transparency changes only the alpha, so a transparent
// colour never shows its stale RGB on the way.
class ColorFadeAction : public Sequencer::InterpolationAction {
public:
  explicit ColorFadeAction(const Kvt::GL::Color &target);

  void start(float beat, float length) override;
  void interpolate(float value, float delta) override;

  // The current colour of the faded thing.
  virtual const Kvt::GL::Color &get_color() const = 0;
  virtual void set_color(const Kvt::GL::Color &color) = 0;
  const Kvt::GL::Color &get_target() const { return target; }

protected:
  Kvt::GL::Color start_color;
  Kvt::GL::Color target;
};

#endif
