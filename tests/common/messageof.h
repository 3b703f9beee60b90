#ifndef KVT_TESTS_COMMON_MESSAGEOF_H
#define KVT_TESTS_COMMON_MESSAGEOF_H

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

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

// Expects f to throw an Error with the message what; context names the case
// in a failure.
template <typename Error, typename F>
void expect_throw(F f, const std::string &what, const std::string &context) {
  EXPECT_EQ(message_of<Error>(f), what) << context;
}

// The readable name of a class from its typeid name. The shared helpers
// stand below every library, so they ask the compiler's runtime directly
// rather than the core's demangler.
inline std::string class_name(const std::type_info &type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// What f throws, as its class's name and its message ("std::out_of_range:
// p.kdp/a.pipe: ..."), or "(nothing thrown)", which a case may expect.
template <typename F>
std::string error_of(F f) {
  try {
    f();
  } catch (const std::exception &e) {
    return class_name(typeid(e)) + ": " + e.what();
  }
  return "(nothing thrown)";
}

} // namespace KvtTest

#endif
