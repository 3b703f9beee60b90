/*
 * Translates between key codes and X keysyms. A 256-entry table is built once, on first use, and a
 * reverse map is built from it on its first lookup. Codes left at zero name no key in either
 * direction. key_keysym chooses which of a key's two keysyms stands for it.
 */
#include "input/keys.h"

#include <X11/keysym.h>

#include <map>
#include <stdexcept>

namespace Kvt {
namespace Input {

namespace {

struct KeyTable {
  // Zero-filled, so every code not assigned below maps to keysym 0.
  unsigned entries[256] = {};

  KeyTable() {
    entries[KEY_BACKSPACE] = XK_BackSpace;
    entries[KEY_TAB] = XK_Tab;
    entries[KEY_ENTER] = XK_Return;
    entries[KEY_ESC] = XK_Escape;
    entries[KEY_SPACE] = XK_space;
    for (unsigned i = 0; i < 10; ++i)
      entries[KEY_0 + i] = XK_0 + i;
    // The unshifted keysym of a letter key is the lower-case letter.
    for (unsigned i = 0; i < 26; ++i)
      entries[KEY_A + i] = XK_a + i;
    entries[KEY_LEFT] = XK_Left;
    entries[KEY_RIGHT] = XK_Right;
    entries[KEY_UP] = XK_Up;
    entries[KEY_DOWN] = XK_Down;
    entries[KEY_HOME] = XK_Home;
    entries[KEY_END] = XK_End;
    entries[KEY_PGUP] = XK_Prior;
    entries[KEY_PGDN] = XK_Next;
    entries[KEY_INSERT] = XK_Insert;
    entries[KEY_DELETE] = XK_Delete;
    for (unsigned i = 0; i < 12; ++i)
      entries[KEY_F1 + i] = XK_F1 + i;
    entries[KEY_LSHIFT] = XK_Shift_L;
    entries[KEY_RSHIFT] = XK_Shift_R;
    entries[KEY_LCTRL] = XK_Control_L;
    entries[KEY_RCTRL] = XK_Control_R;
    entries[KEY_LSUPER] = XK_Super_L;
    entries[KEY_RSUPER] = XK_Super_R;
    entries[KEY_CAPSLOCK] = XK_Caps_Lock;
    entries[KEY_SCROLLLOCK] = XK_Scroll_Lock;
    entries[KEY_NUMLOCK] = XK_Num_Lock;
    for (unsigned i = 0; i < 10; ++i)
      entries[KEY_KP0 + i] = XK_KP_0 + i;
    entries[KEY_KP_ADD] = XK_KP_Add;
    entries[KEY_KP_SUBTRACT] = XK_KP_Subtract;
    entries[KEY_KP_MULTIPLY] = XK_KP_Multiply;
    entries[KEY_KP_DIVIDE] = XK_KP_Divide;
    entries[KEY_KP_SEPARATOR] = XK_KP_Separator;
    entries[KEY_PAUSE] = XK_Pause;
    entries[KEY_PRINT] = XK_Print;
  }
};

const KeyTable &table() {
  static const KeyTable t;
  return t;
}

} // namespace

unsigned key_to_sys(unsigned key) {
  // The table has exactly 256 entries, so larger codes are refused before indexing.
  if (key > 255)
    throw std::invalid_argument("key_to_sys");
  return table().entries[key];
}

unsigned key_from_sys(unsigned keysym) {
  // Zero entries are skipped, so keysym 0 never finds a code. If a keysym appeared under two
  // codes, the higher code would win, because it is written last.
  static const std::map<unsigned, unsigned> reverse = [] {
    std::map<unsigned, unsigned> m;
    for (unsigned key = 0; key < 256; ++key)
      if (unsigned e = table().entries[key])
        m[e] = key;
    return m;
  }();
  auto it = reverse.find(keysym);
  // An unknown keysym yields code 0, which the keyboard records as button 0.
  return it == reverse.end() ? 0 : it->second;
}

unsigned key_keysym(unsigned unshifted, unsigned shifted, bool num_lock) {
  // Only shifted keysyms in the keypad range qualify. With Num Lock on, a keypad digit key reports
  // its shifted digit keysym, which the table knows. A shifted letter lies outside the range, so
  // letters keep their unshifted lower-case keysym.
  if (num_lock && shifted >= XK_KP_Space && shifted <= XK_KP_Equal)
    return shifted;
  return unshifted;
}

} // namespace Input
} // namespace Kvt
