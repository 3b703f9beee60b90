#ifndef KVT_TESTS_COMMON_MESSAGEOF_H
#define KVT_TESTS_COMMON_MESSAGEOF_H

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace KvtTest {

// The message of the Error that f throws. When f throws nothing the test
// fails and the text is "(nothing thrown)"; any other exception passes on.
template <typename Error = std::exception, typename F>
std::string message_of(F f) {
  try {
    f();
  } catch (const Error &e) {
    return e.what();
  }
  ADD_FAILURE() << "no exception";
  return "(nothing thrown)";
}

} // namespace KvtTest

#endif
