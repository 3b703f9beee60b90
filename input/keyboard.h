#ifndef KVT_INPUT_KEYBOARD_H
#define KVT_INPUT_KEYBOARD_H

#include "graphics/window.h"
#include "input/device.h"
#include "input/keys.h"

#include <sigc++/trackable.h>

namespace Kvt {
namespace Input {

// The keyboard of a window: buttons numbered by key code (Kvt::Input::Key)
// and the characters typed. A held key gives one press; keys without a code
// all land on button 0.
class Keyboard : public Device, public sigc::trackable {
public:
  // Code points typed, stopping at the first slot that returns true.
  ButtonSignal signal_character;

  explicit Keyboard(Graphics::Window &window);

  // "None" for 0; the keysym's name; "Button %d" for a code without a key.
  std::string get_button_name(unsigned key) const override;

  void input_event(const Graphics::Window::Event &event);

private:
  Graphics::Window &window;
  // The modifier bit that Num Lock sets; found on first use.
  unsigned num_lock_mask = 0;
  bool num_lock_known = false;
};

} // namespace Input
} // namespace Kvt

#endif
