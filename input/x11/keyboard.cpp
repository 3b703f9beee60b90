/*
 * Turns X key events into button changes and typed characters. input_event skips other event types
 * and reads the Num Lock modifier bit once, on the first key event. It picks one keysym for the
 * key and maps it to a key code. It then sets that button's state with signalling. On a press it
 * also decodes the event text as UTF-8 and emits signal_character once per code point.
 */
#include "input/keyboard.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace Kvt {
namespace Input {

namespace {

unsigned find_num_lock_mask(::Display *display) {
  unsigned mask = 0;
  XModifierKeymap *map = XGetModifierMapping(display);
  if (!map)
    return 0;
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  // If no keycode carries Num_Lock, the loop never runs and the mask stays 0. Each of the 8
  // modifier rows holds max_keypermod keycodes, and a match in row mod sets bit mod.
  for (int mod = 0; mod < 8 && num_lock; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[mod * map->max_keypermod + k] == num_lock)
        mask |= 1u << mod;
  XFreeModifiermap(map);
  return mask;
}

// The code points of UTF-8 text; a malformed byte stands for itself.
template <typename F>
void for_each_code_point(const std::string &text, F f) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte's high bits: 110 means 2 bytes, 1110 means 3, 11110
    // means 4. A continuation byte or 0xF8 and up gives 0, which is treated as malformed.
    unsigned len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut off by the end of the text fails here.
    bool ok = len != 0 && i + len <= text.size();
    for (unsigned k = 1; ok && k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      ok = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Only the bad lead byte is emitted, as its own value, and the bytes after it are tried again
    // as leads. For example, bytes C3 28 give 195 and then 40.
    if (!ok) {
      f(c);
      ++i;
    } else {
      f(cp);
      i += len;
    }
  }
}

} // namespace

std::string Keyboard::get_button_name(unsigned key) const {
  if (key == 0)
    return "None";
  unsigned sym = key_to_sys(key);
  // XKeysymToString may return null, which falls back to the generic name.
  const char *text = sym ? XKeysymToString(sym) : nullptr;
  if (!text)
    return Device::get_button_name(key);
  return text;
}

void Keyboard::input_event(const Graphics::Window::Event &event) {
  if (event.type != KeyPress && event.type != KeyRelease)
    return;
  XKeyEvent key = event.native->xkey;
  // Cached for the keyboard's life, so later changes to the modifier mapping are not seen.
  if (!num_lock_known) {
    num_lock_mask = find_num_lock_mask(key.display);
    num_lock_known = true;
  }
  unsigned unshifted = static_cast<unsigned>(XLookupKeysym(&key, 0));
  unsigned shifted = static_cast<unsigned>(XLookupKeysym(&key, 1));
  // Num Lock counts as on only when a mask was found and the event's state has its bit.
  unsigned sym = key_keysym(unshifted, shifted, num_lock_mask && (key.state & num_lock_mask));
  // A further press with no release in between changes nothing, so it sends no second press
  // signal.
  set_button_state(key_from_sys(sym), event.type == KeyPress, true);
  if (event.type == KeyPress)
    for_each_code_point(event.text, [this](unsigned cp) { signal_character.emit(cp); });
}

} // namespace Input
} // namespace Kvt
