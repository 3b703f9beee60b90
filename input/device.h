#ifndef KVT_INPUT_DEVICE_H
#define KVT_INPUT_DEVICE_H

#include "core/noncopyable.h"

#include <sigc++/signal.h>

#include <string>
#include <vector>

namespace Kvt {
namespace Input {

// Stops an emission at the first slot that returns true; the result tells
// whether one did.
struct StopOnTrue {
  typedef bool result_type;
  template <typename Iterator>
  result_type operator()(Iterator first, Iterator last) const {
    for (; first != last; ++first)
      if (*first)
        return true;
    return false;
  }
};

// A named set of numbered buttons and axes, with signals for their changes.
class Device : private NonCopyable {
public:
  typedef sigc::signal<bool, unsigned>::accumulated<StopOnTrue> ButtonSignal;
  typedef sigc::signal<bool, unsigned, float, float>::accumulated<StopOnTrue> AxisSignal;

  ButtonSignal signal_button_press;
  ButtonSignal signal_button_release;
  // (axis, value, change)
  AxisSignal signal_axis_motion;

  Device() = default;
  virtual ~Device() = default;

  const std::string &get_name() const { return name; }
  bool get_button_state(unsigned button) const;
  float get_axis_value(unsigned axis) const;
  virtual std::string get_button_name(unsigned button) const;
  virtual std::string get_axis_name(unsigned axis) const;

protected:
  std::string name;
  std::vector<unsigned char> buttons;
  std::vector<float> axes;

  // A change of state is stored and, with event, signalled; no change, no signal.
  void set_button_state(unsigned button, bool state, bool event);
  void set_axis_value(unsigned axis, float value, bool event);
};

} // namespace Input
} // namespace Kvt

#endif
