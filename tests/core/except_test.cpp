/*
 * Checks the core exception classes: the message each carries, the help text of usage_error, which
 * is empty unless given, and the standard base each derives from. format_error derives from
 * logic_error, so a runtime_error handler lets it pass.
 */
#include "core/except.h"

#include <gtest/gtest.h>

namespace {

TEST(Except, UsageErrorHelpDefaultsToEmpty) {
  Kvt::usage_error one("bad option");
  EXPECT_STREQ(one.what(), "bad option");
  EXPECT_EQ(one.help(), "");
  Kvt::usage_error two("bad option", "Usage: x");
  EXPECT_EQ(two.help(), "Usage: x");
}

TEST(Except, NotInvertibleHasEmptyMessage) {
  EXPECT_STREQ(Kvt::LinAl::not_invertible().what(), "");
}

TEST(Except, ClassTree) {
  try {
    throw Kvt::format_mismatch("m");
  } catch (const Kvt::lexical_error &e) {
    EXPECT_STREQ(e.what(), "m");
  }
  try {
    throw Kvt::lexical_error("l");
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "l");
  }
  // Set only in the outer logic_error handler, so a format_error caught by neither handler leaves
  // it false.
  bool logic = false;
  try {
    try {
      throw Kvt::format_error("f");
    } catch (const std::runtime_error &) {
      FAIL() << "format_error caught as runtime_error";
    }
  } catch (const std::logic_error &e) {
    logic = true;
    EXPECT_STREQ(e.what(), "f");
  }
  EXPECT_TRUE(logic);
  EXPECT_TRUE((std::is_base_of_v<std::runtime_error, Kvt::key_error>));
  EXPECT_TRUE((std::is_base_of_v<std::runtime_error, Kvt::type_mismatch>));
  EXPECT_TRUE((std::is_base_of_v<std::runtime_error, Kvt::system_error>));
  EXPECT_TRUE((std::is_base_of_v<std::runtime_error, Kvt::usage_error>));
  EXPECT_TRUE((std::is_base_of_v<std::domain_error, Kvt::LinAl::not_invertible>));
}

} // namespace
