/*
 * Starts with 256 released buttons, one per key code, and follows the window's input events.
 */
#include "input/keyboard.h"

namespace Kvt {
namespace Input {

Keyboard::Keyboard(Graphics::Window &w) : window(w) {
  name = "Keyboard";
  buttons.resize(256, 0);
  window.signal_input_event.connect(sigc::mem_fun(*this, &Keyboard::input_event));
}

} // namespace Input
} // namespace Kvt
