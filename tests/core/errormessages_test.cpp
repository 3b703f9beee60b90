/*
 * Tests the core library's error texts: demangled type names, key_error messages that quote
 * strings with escapes and show other keys as type(value), type_mismatch's expected and actual
 * pair, and system_error's platform text or its hexadecimal fallback. The KvtTest types supply
 * keys with known names: an enum, a pointed-to struct, and a key with no text form. Nearly every
 * check compares whole strings, so any change in a message's format shows up as a failure.
 */
#include "core/demangle.h"
#include "core/except.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace KvtTest {

// DEPTH has the value 2, which key_error shows as "KvtTest::RenderOutput(2)".
enum RenderOutput { COLOR0, COLOR1, DEPTH };

struct Resource {
  int id;
};

// A key type with no text form of its own.
struct Tag {
  // Tag has an ordering but no output operator, so key_error cannot print its value.
  unsigned id;
  bool operator<(const Tag &o) const { return id < o.id; }
};

} // namespace KvtTest

namespace {

TEST(ErrorMessages, Demangle) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"i", "int"},
      {"j", "unsigned int"},
      {"x", "long long"},
      {typeid(KvtTest::Tag).name(), "KvtTest::Tag"},
      {typeid(const KvtTest::Resource *).name(), "KvtTest::Resource const*"},
      {"not a mangled name", "not a mangled name"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::Debug::demangle(c.in), c.out) << "'" << c.in << "'";
}

TEST(ErrorMessages, KeyErrorTexts) {
  EXPECT_STREQ(Kvt::key_error(std::string("fade.glsl")).what(), "\"fade.glsl\"");
  // 11 is the 9 letters of fade.glsl plus the two quotes, so nothing else is added to the text.
  EXPECT_EQ(std::string(Kvt::key_error(std::string("fade.glsl")).what()).size(), 11u);
  // The newline becomes \n, byte 0xe4 becomes the octal escape \344, and the quote is escaped with
  // a backslash.
  EXPECT_STREQ(Kvt::key_error(std::string("a\nb\xe4\"")).what(), "\"a\\nb\\344\\\"\"");
  EXPECT_STREQ(Kvt::key_error(5).what(), "int(5)");
  EXPECT_STREQ(Kvt::key_error(-7).what(), "int(-7)");
  EXPECT_STREQ(Kvt::key_error(5u).what(), "unsigned int(5)");
  // 4000000000 is above INT_MAX, yet it prints without wrapping because the unsigned type is kept.
  EXPECT_STREQ(Kvt::key_error(4000000000u).what(), "unsigned int(4000000000)");
  EXPECT_STREQ(Kvt::key_error(KvtTest::DEPTH).what(), "KvtTest::RenderOutput(2)");

  KvtTest::Resource r{1};
  const KvtTest::Resource *p = &r;
  std::ostringstream address;
  address << static_cast<const void *>(p);
  // A pointer key prints its address the way an ostream prints a const void pointer.
  EXPECT_EQ(Kvt::key_error(p).what(), "KvtTest::Resource const*(" + address.str() + ")");
  EXPECT_EQ(address.str().substr(0, 2), "0x");

  // Without a text form every key gives the same message.
  EXPECT_STREQ(Kvt::key_error(KvtTest::Tag{1}).what(), "KvtTest::Tag(<cannot display value>)");
  EXPECT_STREQ(Kvt::key_error(KvtTest::Tag{2}).what(), "KvtTest::Tag(<cannot display value>)");

  EXPECT_EQ(Kvt::key_error::make_what(typeid(std::string), "x\ty"), "\"x\\ty\"");
  EXPECT_EQ(Kvt::key_error::make_what(typeid(long), "12"), "long(12)");
}

TEST(ErrorMessages, TypeMismatch) {
  EXPECT_STREQ(Kvt::type_mismatch(typeid(float), typeid(int)).what(), "expected: float\nactual: int");
  EXPECT_STREQ(Kvt::type_mismatch(typeid(long long), typeid(void)).what(), "expected: long long\nactual: void");
  // The expected text is libstdc++'s full spelling of std::string, including the __cxx11
  // namespace, so this check is tied to that library.
  EXPECT_STREQ(Kvt::type_mismatch(typeid(std::string), typeid(KvtTest::Tag)).what(),
               "expected: std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >\n"
               "actual: KvtTest::Tag");
}

TEST(ErrorMessages, SystemErrorTexts) {
  struct Case {
    std::string what;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"CreateFile(a.txt)", 2, "CreateFile(a.txt): No such file or directory"},
      {"ReadFile", EBADF, "ReadFile: Bad file descriptor"},
      {"ReleaseSemaphore", EOVERFLOW, "ReleaseSemaphore: Value too large for defined data type"},
      {"X", 1234, "X: 4d2"},
      {"X", -1234, "X: -4d2"},
      {"X", INT_MIN, "X: -80000000"},
      {"X", INT_MAX, "X: 7fffffff"},
  };
  for (const Case &c : cases) {
    Kvt::system_error e(c.what, c.code);
    EXPECT_EQ(e.what(), c.message) << c.code;
    EXPECT_EQ(e.code(), c.code) << c.code;
    // The platform's texts carry no line end.
    EXPECT_EQ(std::string(e.what()).find_first_of("\r\n"), std::string::npos);
  }
  EXPECT_EQ(Kvt::system_error::get_message(2), "No such file or directory");
  EXPECT_EQ(Kvt::system_error::get_message(1234), "4d2");
}

TEST(ErrorMessages, SystemErrorFromLastError) {
  int fd = ::open("/nonexistent-dir/nonexistent-file", O_RDONLY);
  ASSERT_EQ(fd, -1);
  // A code of -1 takes its text from errno, which the failed open just set, while code() still
  // reports -1.
  Kvt::system_error e("CreateFile(/nonexistent-dir/nonexistent-file)", -1);
  EXPECT_STREQ(e.what(), "CreateFile(/nonexistent-dir/nonexistent-file): No such file or directory");
  EXPECT_EQ(e.code(), -1);

  // Setting errno by hand shows that the text follows errno itself, not the last real call.
  errno = EACCES;
  Kvt::system_error denied("DeleteFile(x)", -1);
  EXPECT_STREQ(denied.what(), "DeleteFile(x): Permission denied");
  EXPECT_EQ(denied.code(), -1);
}

TEST(ErrorMessages, SystemErrorWithDetail) {
  Kvt::system_error e("inflate", "invalid stored block lengths");
  EXPECT_STREQ(e.what(), "inflate: invalid stored block lengths");
  // With a detail text instead of a code, code() reports INT_MIN.
  EXPECT_EQ(e.code(), INT_MIN);
}

} // namespace
