/*
 * Checks the table between the library's key codes and X11 keysyms in both directions. It also
 * checks the rule that chooses a key's keysym from its two keysyms and the Num Lock state.
 */
#include "input/keys.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <stdexcept>

using namespace Kvt::Input;

TEST(Keys, TableMapsCodesToKeysymsAndBack) {
  struct Case {
    unsigned key, keysym;
  } cases[] = {
      {KEY_BACKSPACE, XK_BackSpace}, {KEY_TAB, XK_Tab},          {KEY_ENTER, XK_Return},
      {KEY_ESC, XK_Escape},          {KEY_SPACE, XK_space},      {KEY_0, XK_0},
      {KEY_9, XK_9},                 {KEY_A, XK_a},              {KEY_Z, XK_z},
      {KEY_LEFT, XK_Left},           {KEY_RIGHT, XK_Right},      {KEY_UP, XK_Up},
      {KEY_DOWN, XK_Down},           {KEY_HOME, XK_Home},        {KEY_END, XK_End},
      {KEY_PGUP, XK_Prior},          {KEY_PGDN, XK_Next},        {KEY_INSERT, XK_Insert},
      {KEY_DELETE, XK_Delete},       {KEY_F1, XK_F1},            {KEY_F12, XK_F12},
      {KEY_LSHIFT, XK_Shift_L},      {KEY_RSHIFT, XK_Shift_R},   {KEY_LCTRL, XK_Control_L},
      {KEY_RCTRL, XK_Control_R},     {KEY_LSUPER, XK_Super_L},   {KEY_RSUPER, XK_Super_R},
      {KEY_CAPSLOCK, XK_Caps_Lock},  {KEY_SCROLLLOCK, XK_Scroll_Lock}, {KEY_NUMLOCK, XK_Num_Lock},
      {KEY_KP0, XK_KP_0},            {KEY_KP9, XK_KP_9},         {KEY_KP_ADD, XK_KP_Add},
      {KEY_KP_SUBTRACT, XK_KP_Subtract}, {KEY_KP_MULTIPLY, XK_KP_Multiply}, {KEY_KP_DIVIDE, XK_KP_Divide},
      {KEY_KP_SEPARATOR, XK_KP_Separator}, {KEY_PAUSE, XK_Pause}, {KEY_PRINT, XK_Print},
  };
  // Each listed pair must map both ways.
  for (const Case &c : cases) {
    EXPECT_EQ(key_to_sys(c.key), c.keysym) << "key " << c.key;
    EXPECT_EQ(key_from_sys(c.keysym), c.key) << "keysym " << std::hex << c.keysym;
  }

  // Scans every code from 0 to 255; each code with a nonzero keysym must round-trip, and exactly
  // 89 codes have one, so adding or removing a table entry changes this count.
  unsigned used = 0;
  for (unsigned k = 0; k < 256; ++k)
    if (unsigned sym = key_to_sys(k)) {
      ++used;
      EXPECT_EQ(key_from_sys(sym), k) << "key " << k;
    }
  EXPECT_EQ(used, 89u);
  // Codes without an entry give keysym 0.
  for (unsigned k : {0u, 196u, 197u, 223u, 255u})
    EXPECT_EQ(key_to_sys(k), 0u) << "key " << k;
  // Keys the table lacks: Alt, the keypad's Enter and its cursor keys, and
  // the upper-case letter keysym (the unshifted one stands for the key).
  for (unsigned sym : {XK_Alt_L, XK_Alt_R, XK_KP_Enter, XK_KP_Left, XK_A, 0})
    EXPECT_EQ(key_from_sys(sym), 0u) << "keysym " << std::hex << sym;

  // 256 is the first code past the table and throws invalid_argument, whose message is the
  // function's name.
  try {
    key_to_sys(256);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "key_to_sys");
  }
}

// key_keysym takes a key's two keysyms and the Num Lock flag. For keypad keys with Num Lock on, it
// returns the second keysym; in the other cases shown, it returns the first. For example,
// (XK_KP_Left, XK_KP_4, true) gives XK_KP_4, while (XK_a, XK_A, true) gives XK_a.
TEST(Keys, KeypadFollowsNumLock) {
  EXPECT_EQ(key_keysym(XK_KP_Left, XK_KP_4, false), static_cast<unsigned>(XK_KP_Left));
  EXPECT_EQ(key_keysym(XK_KP_Left, XK_KP_4, true), static_cast<unsigned>(XK_KP_4));
  EXPECT_EQ(key_keysym(XK_KP_Delete, XK_KP_Separator, true), static_cast<unsigned>(XK_KP_Separator));
  // Shift doesn't change what a key is.
  EXPECT_EQ(key_keysym(XK_a, XK_A, true), static_cast<unsigned>(XK_a));
  EXPECT_EQ(key_keysym(XK_1, XK_exclam, false), static_cast<unsigned>(XK_1));
}
