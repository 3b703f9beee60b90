#ifndef KVT_TESTS_AL_OPENAL_H
#define KVT_TESTS_AL_OPENAL_H

// A device and a current context for tests that play sound, and a bounded
// wait for OpenAL's mixer to get somewhere.

#include "al/context.h"
#include "al/device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class OpenALTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    device = new Kvt::AL::Device;
    context = new Kvt::AL::Context(*device);
  }

  static void TearDownTestSuite()
  {
    delete context;
    delete device;
    context = nullptr;
    device = nullptr;
  }

  // Polls until the condition holds; false after the deadline.
  static bool wait_for(const std::function<bool()> &condition, double seconds = 10)
  {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static Kvt::AL::Device *device;
  static Kvt::AL::Context *context;
};

inline Kvt::AL::Device *OpenALTest::device = nullptr;
inline Kvt::AL::Context *OpenALTest::context = nullptr;

#endif
