/*
 * Tests the X11 keyboard by faking key events through the XTest extension on a second connection
 * and checking what the Keyboard signals report. The Typing fixture builds a Display, a Window and
 * a Keyboard bound to that window. It records every press, release and character code into
 * vectors. It then shows the window and waits until the server reports it viewable and focused,
 * before any test body runs. Each test fakes keys with key or tap and then pumps the display until
 * the expected signals have arrived, because the events reach the display through the server
 * asynchronously.
 */
#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/window.h"
#include "graphics/x11/windowprivate.h"
#include "input/keyboard.h"

#include "../graphics/x11_helpers.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdexcept>
#include <vector>

// Our Display and Window hide Xlib's within this namespace.
namespace keyboard_test {

using Kvt::Graphics::Display;
using Kvt::Graphics::Window;
using Kvt::Graphics::WindowOptions;
using namespace Kvt::Input;

namespace {

::testing::Environment *const server =
    ::testing::AddGlobalTestEnvironment(new KvtTest::PrivateServerEnvironment);

// A shown window with the keyboard focus and its keyboard; keys come from
// the XTest extension on another connection, as if typed.
struct Typing : ::testing::Test {
  // Members are built in declaration order, so the display exists before the window and the window
  // exists before the keyboard that listens to it; reordering these fields would hand unbuilt
  // objects to the constructors.
  Display display;
  Window window{display, WindowOptions()};
  Keyboard keyboard{window};
  // A separate connection fakes keys and queries the server, so the display under test only ever
  // receives events.
  KvtTest::Outside out;
  std::vector<unsigned> presses, releases, characters;

  void SetUp() override {
    int event, error, major, minor;
    // Without XTest no key can be faked; a fatal failure in SetUp keeps the test body from
    // running.
    ASSERT_TRUE(XTestQueryExtension(out.get(), &event, &error, &major, &minor));
    // Every recording slot returns false, which lets slots connected after it still see the value;
    // CharactersTyped shows a true return hiding it.
    keyboard.signal_button_press.connect([this](unsigned k) { presses.push_back(k); return false; });
    keyboard.signal_button_release.connect([this](unsigned k) { releases.push_back(k); return false; });
    keyboard.signal_character.connect([this](unsigned c) { characters.push_back(c); return false; });
    window.show();
    ::Window handle = window.get_private().handle;
    // Input focus can only be given to a viewable window, so the fixture waits for map_state
    // IsViewable before calling XSetInputFocus.
    ASSERT_TRUE(KvtTest::pump_until(display, [&] {
      XWindowAttributes a;
      return XGetWindowAttributes(out.get(), handle, &a) && a.map_state == IsViewable;
    }));
    XSetInputFocus(out.get(), handle, RevertToPointerRoot, CurrentTime);
    // XSync sends the focus request and waits until the server has handled it, so the focus change
    // is already queued when pumping starts.
    XSync(out.get(), False);
    // Waits until the display's own focus tracking names this window; before that, faked keys
    // could be delivered elsewhere.
    ASSERT_TRUE(KvtTest::pump_until(display, [&] { return display.get_focus_window() == &window; }));
  }

  void key(KeySym sym, bool down) {
    // A keycode of 0 means the keysym is not in the server's keymap, and the assertion message
    // names the keysym.
    KeyCode code = XKeysymToKeycode(out.get(), sym);
    ASSERT_NE(code, 0) << XKeysymToString(sym);
    XTestFakeKeyEvent(out.get(), code, down, CurrentTime);
    XSync(out.get(), False);
  }
  // Presses and releases a key and waits until both have arrived.
  void tap(KeySym sym) {
    // The counts are taken before faking, so the wait only succeeds on new arrivals and not on
    // events from earlier taps.
    std::size_t p = presses.size(), r = releases.size();
    key(sym, true);
    key(sym, false);
    ASSERT_TRUE(KvtTest::pump_until(display, [&] { return presses.size() > p && releases.size() > r; }))
        << XKeysymToString(sym);
  }
};

} // namespace

// Each case taps one key and expects exactly one press and one release carrying the listed code,
// with the key reported up afterwards; keys the key table lacks, such as keypad Enter and left
// Alt, report KEY_NONE.
TEST_F(Typing, KeysGiveTheirCodes) {
  struct Case {
    KeySym sym;
    unsigned key;
  } cases[] = {
      {XK_Return, 10},          {XK_Escape, 27},          {XK_BackSpace, KEY_BACKSPACE},
      {XK_space, KEY_SPACE},    {XK_a, KEY_A},            {XK_z, KEY_Z},
      {XK_5, KEY_5},            {XK_Shift_L, KEY_LSHIFT}, {XK_Shift_R, KEY_RSHIFT},
      {XK_Control_L, KEY_LCTRL}, {XK_Control_R, KEY_RCTRL}, {XK_Left, KEY_LEFT},
      {XK_Down, KEY_DOWN},      {XK_Prior, KEY_PGUP},     {XK_F1, KEY_F1},
      {XK_F12, KEY_F12},        {XK_KP_Enter, KEY_NONE},  {XK_Alt_L, KEY_NONE},
  };
  for (const Case &c : cases) {
    // Clearing per case makes index 0 the current key's event.
    presses.clear();
    releases.clear();
    tap(c.sym);
    ASSERT_EQ(presses.size(), 1u) << XKeysymToString(c.sym);
    EXPECT_EQ(presses[0], c.key) << XKeysymToString(c.sym);
    ASSERT_EQ(releases.size(), 1u) << XKeysymToString(c.sym);
    EXPECT_EQ(releases[0], c.key) << XKeysymToString(c.sym);
    EXPECT_FALSE(keyboard.get_button_state(c.key)) << XKeysymToString(c.sym);
  }
}

// With Num Lock off, the keypad 4 keycode yields the keypad cursor keysym, which the table lacks,
// so the press is KEY_NONE; with Num Lock on, it gives KEY_KP4. The last tap turns Num Lock off
// again, so later tests on the same shared server start with it off.
TEST_F(Typing, KeypadDependsOnNumLock) {
  KeyCode kp4 = XKeysymToKeycode(out.get(), XK_KP_4);
  ASSERT_NE(kp4, 0);
  // Fakes a raw keycode and waits only for a new press; the keycode is looked up once from XK_KP_4
  // and reused in both Num Lock states.
  auto tap_code = [&](KeyCode code) {
    std::size_t p = presses.size();
    XTestFakeKeyEvent(out.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(out.get(), code, False, CurrentTime);
    XSync(out.get(), False);
    ASSERT_TRUE(KvtTest::pump_until(display, [&] { return presses.size() > p; }));
  };
  tap_code(kp4);
  EXPECT_EQ(presses.back(), KEY_NONE); // the keypad's cursor key
  tap(XK_Num_Lock);
  tap_code(kp4);
  EXPECT_EQ(presses.back(), KEY_KP4);
  tap(XK_Num_Lock);
}

// The server repeats a held key, yet the test expects exactly one press and one release of KEY_A,
// with the key reported down while held.
TEST_F(Typing, HeldKeyIsOnePress) {
  key(XK_a, true);
  // Longer than the server's delay before it repeats a key.
  KvtTest::pump_for(display, 900);
  EXPECT_TRUE(keyboard.get_button_state(KEY_A));
  key(XK_a, false);
  ASSERT_TRUE(KvtTest::pump_until(display, [&] { return !releases.empty(); }));
  EXPECT_EQ(presses, std::vector<unsigned>{KEY_A});
  EXPECT_EQ(releases, std::vector<unsigned>{KEY_A});
  EXPECT_FALSE(keyboard.get_button_state(KEY_A));
}

TEST_F(Typing, CharactersTyped) {
  tap(XK_a);
  key(XK_Shift_L, true);
  tap(XK_b);
  key(XK_Shift_L, false);
  tap(XK_5);
  tap(XK_Return);
  tap(XK_Left); // types nothing
  // Five taps plus the release of Shift make six releases.
  ASSERT_TRUE(KvtTest::pump_until(display, [&] { return releases.size() >= 6; }));
  // Shift turns b into 'B' and Return types '\r'; Shift and Left add no character.
  EXPECT_EQ(characters, (std::vector<unsigned>{'a', 'B', '5', '\r'}));

  // A slot returning true hides the character from those after it.
  std::vector<unsigned> hidden;
  // push_front puts this slot ahead of the slots connected by connect, and its true return for 'x'
  // stops delivery to them, so only 'y' reaches the vector hidden.
  keyboard.signal_character.slots().push_front([](unsigned c) { return c == 'x'; });
  keyboard.signal_character.connect([&](unsigned c) { hidden.push_back(c); return false; });
  tap(XK_x);
  tap(XK_y);
  EXPECT_EQ(hidden, std::vector<unsigned>{'y'});
}

// The two highest keycodes are rebound to one keysym each, then typed. For example, with max_code
// 255, codes 255 and 254 are used. Both characters must arrive, while each press is KEY_NONE
// because the key table has no entry for these keysyms.
TEST_F(Typing, CharactersBeyondASCII) {
  // Spare key codes of the server's keymap get letters the US layout lacks.
  int min_code, max_code;
  XDisplayKeycodes(out.get(), &min_code, &max_code);
  KeySym extra[] = {XK_adiaeresis, 0x10020ac /* the euro sign as a Unicode keysym */};
  std::vector<unsigned> expected = {0xE4, 0x20AC};
  for (std::size_t i = 0; i < 2; ++i) {
    KeyCode code = static_cast<KeyCode>(max_code - static_cast<int>(i));
    // Passes one keysym per keycode for one keycode, starting at code.
    XChangeKeyboardMapping(out.get(), code, 1, &extra[i], 1);
  }
  XSync(out.get(), False);
  // The display learns of the new mapping through its event queue.
  KvtTest::pump_for(display, 100);
  for (std::size_t i = 0; i < 2; ++i) {
    KeyCode code = static_cast<KeyCode>(max_code - static_cast<int>(i));
    std::size_t r = releases.size();
    XTestFakeKeyEvent(out.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(out.get(), code, False, CurrentTime);
    XSync(out.get(), False);
    ASSERT_TRUE(KvtTest::pump_until(display, [&] { return releases.size() > r; }));
  }
  EXPECT_EQ(characters, expected);
  EXPECT_EQ(presses, (std::vector<unsigned>{KEY_NONE, KEY_NONE}));
}

// Button names come from keysym names; code 0 is "None", and a code with no table entry gets a
// generated name such as "Button 196". Codes from 256 up throw invalid_argument. The keyboard has
// no axes, and the indexes tried read 0.
TEST_F(Typing, NamesAndAxes) {
  EXPECT_EQ(keyboard.get_name(), "Keyboard");
  EXPECT_EQ(keyboard.get_button_name(0), "None");
  EXPECT_EQ(keyboard.get_button_name(KEY_A), "a");
  EXPECT_EQ(keyboard.get_button_name(KEY_ENTER), "Return");
  EXPECT_EQ(keyboard.get_button_name(KEY_RSHIFT), "Shift_R");
  EXPECT_EQ(keyboard.get_button_name(196), "Button 196");
  EXPECT_THROW(keyboard.get_button_name(256), std::invalid_argument);
  EXPECT_EQ(keyboard.get_axis_value(0), 0.0f);
  EXPECT_EQ(keyboard.get_axis_value(3), 0.0f);
}

} // namespace keyboard_test
