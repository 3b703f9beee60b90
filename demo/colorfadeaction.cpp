/*
 * start fixes both ends of the fade, and interpolate mixes them linearly, with value 0 giving the
 * start colour and 1 the target.
 */
#include "demo/colorfadeaction.h"

ColorFadeAction::ColorFadeAction(const Kvt::GL::Color &target_)
    : InterpolationAction(true), start_color(1, 1, 1, 1), target(target_) {}

void ColorFadeAction::start(float beat, float len) {
  start_color = get_color();
  if (start_color.a == 0) {
    start_color.r = target.r;
    start_color.g = target.g;
    start_color.b = target.b;
  }
  // The target keeps these RGB values for later starts too.
  if (target.a == 0) {
    target.r = start_color.r;
    target.g = start_color.g;
    target.b = start_color.b;
  }
  InterpolationAction::start(beat, len);
}

void ColorFadeAction::interpolate(float value, float) {
  float k = 1 - value;
  set_color(Kvt::GL::Color(start_color.r * k + target.r * value, start_color.g * k + target.g * value,
                           start_color.b * k + target.b * value, start_color.a * k + target.a * value));
}
