#ifndef KVT_INPUT_KEYS_H
#define KVT_INPUT_KEYS_H

namespace Kvt {
namespace Input {

// Device-independent key codes, 0 to 255. Below 128 they follow the ASCII
// character of the key (Enter is a line feed).
enum Key : unsigned {
  KEY_NONE = 0,
  KEY_BACKSPACE = 8,
  KEY_TAB = 9,
  KEY_ENTER = 10,
  KEY_ESC = 27,
  KEY_SPACE = 32,
  KEY_0 = 48, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
  KEY_A = 65, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
  KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
  KEY_LEFT = 160,
  KEY_RIGHT = 161,
  KEY_UP = 162,
  KEY_DOWN = 163,
  KEY_HOME = 168,
  KEY_END = 169,
  KEY_PGUP = 170,
  KEY_PGDN = 171,
  KEY_INSERT = 172,
  KEY_DELETE = 173,
  KEY_F1 = 177, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
  KEY_LSHIFT = 192,
  KEY_RSHIFT = 193,
  KEY_LCTRL = 194,
  KEY_RCTRL = 195,
  KEY_LSUPER = 198,
  KEY_RSUPER = 199,
  KEY_CAPSLOCK = 200,
  KEY_SCROLLLOCK = 201,
  KEY_NUMLOCK = 202,
  KEY_KP0 = 208, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9,
  KEY_KP_ADD = 218,
  KEY_KP_SUBTRACT = 219,
  KEY_KP_MULTIPLY = 220,
  KEY_KP_DIVIDE = 221,
  KEY_KP_SEPARATOR = 222,
  KEY_PAUSE = 224,
  KEY_PRINT = 225,
};

// The X keysym of a key code (0 for a code that names no key);
// std::invalid_argument "key_to_sys" above 255.
unsigned key_to_sys(unsigned key);
// The key code of an X keysym, 0 when no key has it.
unsigned key_from_sys(unsigned keysym);
// The keysym that stands for a pressed key: the unshifted one, except on the
// keypad with Num Lock on, where the digits and the separator come shifted.
unsigned key_keysym(unsigned unshifted, unsigned shifted, bool num_lock);

} // namespace Input
} // namespace Kvt

#endif
