/*
 * Checks how Device keeps button and axis state and when it signals: TestDevice makes the
 * protected setters public and writes each press, release and axis signal into log as text, so
 * each test compares log with the calls it made. A setter whose last argument is true signals only
 * when the stored value changes; with false it stores silently.
 */
#include "input/device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Kvt::Input;

namespace {

struct TestDevice : Device {
  using Device::set_axis_value;
  using Device::set_button_state;
  std::vector<std::string> log;
  TestDevice() {
    // Each logging slot returns false, so emission goes on to slots connected after it.
    signal_button_press.connect([this](unsigned b) { log.push_back("press " + std::to_string(b)); return false; });
    signal_button_release.connect([this](unsigned b) { log.push_back("release " + std::to_string(b)); return false; });
    signal_axis_motion.connect([this](unsigned a, float v, float d) {
      log.push_back("axis " + std::to_string(a) + " " + std::to_string(v) + " " + std::to_string(d));
      return false;
    });
  }
};

} // namespace

TEST(Device, ButtonsSignalOnlyChanges) {
  TestDevice d;
  EXPECT_EQ(d.get_name(), "");
  EXPECT_FALSE(d.get_button_state(0));
  // Reading a button far past any stored one gives false rather than failing.
  EXPECT_FALSE(d.get_button_state(1000));
  d.set_button_state(5, true, true);
  d.set_button_state(5, true, true);   // unchanged: nothing
  d.set_button_state(7, false, true);  // grows, still released: nothing
  d.set_button_state(5, false, true);
  d.set_button_state(3, true, false);  // stored without a signal
  EXPECT_EQ(d.log, (std::vector<std::string>{"press 5", "release 5"}));
  EXPECT_TRUE(d.get_button_state(3));
  EXPECT_FALSE(d.get_button_state(5));
}

TEST(Device, AxesSignalValueAndChange) {
  TestDevice d;
  EXPECT_EQ(d.get_axis_value(4), 0.0f);
  d.set_axis_value(2, 0.5f, true);
  d.set_axis_value(2, 0.5f, true);
  d.set_axis_value(2, -0.25f, true);
  d.set_axis_value(0, 1.0f, false);
  ASSERT_EQ(d.log.size(), 2u);
  EXPECT_EQ(d.log[0], "axis 2 0.500000 0.500000");
  // The last number is the change from the stored value: -0.25 - 0.5 = -0.75, as 0.5 - 0 = 0.5
  // above.
  EXPECT_EQ(d.log[1], "axis 2 -0.250000 -0.750000");
  EXPECT_EQ(d.get_axis_value(0), 1.0f);
  EXPECT_EQ(d.get_axis_value(1), 0.0f);
  // NaN never equals the stored value, so setting it again is a change.
  d.set_axis_value(1, NAN, true);
  d.set_axis_value(1, NAN, true);
  EXPECT_EQ(d.log.size(), 4u);
}

TEST(Device, EmissionStopsAtTheFirstSlotReturningTrue) {
  TestDevice d;
  int later = 0;
  Device::ButtonSignal &press = d.signal_button_press;
  // True for button 1 ends emission here, so later counts only the press of button 2.
  press.connect([](unsigned b) { return b == 1; });
  press.connect([&](unsigned) { ++later; return false; });
  d.set_button_state(1, true, true);
  d.set_button_state(2, true, true);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(d.log.size(), 2u); // the first slot runs every time
}

TEST(Device, NamesOfButtonsAndAxes) {
  TestDevice d;
  EXPECT_EQ(d.get_button_name(3), "Button 3");
  EXPECT_EQ(d.get_axis_name(12), "Axis 12");
}
