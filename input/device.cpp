/*
 * Keeps the state of numbered buttons and axes in vectors that grow on demand. Getters answer
 * false or 0.0 for any index past the end. Setters store only real changes and, when asked, signal
 * them. The value returned by each emission is ignored here.
 */
#include "input/device.h"

#include "core/formatter.h"

namespace Kvt {
namespace Input {

bool Device::get_button_state(unsigned button) const { return button < buttons.size() && buttons[button]; }

float Device::get_axis_value(unsigned axis) const { return axis < axes.size() ? axes[axis] : 0.0f; }

std::string Device::get_button_name(unsigned button) const { return format("Button %d", button); }

std::string Device::get_axis_name(unsigned axis) const { return format("Axis %d", axis); }

void Device::set_button_state(unsigned button, bool state, bool event) {
  // New entries start released, so a first release of an unseen button is no change and sends
  // nothing.
  if (button >= buttons.size())
    buttons.resize(button + 1, 0);
  // A repeated press or release stops here without a signal.
  if (static_cast<bool>(buttons[button]) == state)
    return;
  buttons[button] = state;
  if (event) {
    if (state)
      signal_button_press.emit(button);
    else
      signal_button_release.emit(button);
  }
}

void Device::set_axis_value(unsigned axis, float value, bool event) {
  if (axis >= axes.size())
    axes.resize(axis + 1, 0.0f);
  float old = axes[axis];
  // NaN never equals anything, so it always counts as a change.
  if (old == value)
    return;
  axes[axis] = value;
  // The change is the new value minus the old one. For example, going from 0.25 to 0.75 reports a
  // value of 0.75 and a change of 0.5.
  if (event)
    signal_axis_motion.emit(axis, value, value - old);
}

} // namespace Input
} // namespace Kvt
