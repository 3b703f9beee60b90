#ifndef KVT_TESTS_STRINGCODEC_CODECCASES_H
#define KVT_TESTS_STRINGCODEC_CODECCASES_H

// Table-driven checks shared by the codec tests: a case gives a codec, an
// error mode and the input, and says what comes out or what is thrown.

#include "stringcodec/codec.h"
#include "stringcodec/except.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

namespace CodecCases {

using namespace Kvt::StringCodec;

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s += static_cast<char>(v);
  return s;
}

inline std::string hex(const std::string &s) {
  std::string r;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof(buf), r.empty() ? "%02X" : " %02X", c);
    r += buf;
  }
  return r;
}

inline std::string hex(const UnicodeString &s) {
  std::string r;
  char buf[16];
  for (UnicodeChar c : s) {
    std::snprintf(buf, sizeof(buf), r.empty() ? "%04X" : " %04X", static_cast<unsigned>(c));
    r += buf;
  }
  return r;
}

typedef Codec *(*Maker)(ErrorMode);

template <typename C>
Codec *make(ErrorMode em) {
  return new C(em);
}

struct DecodeCase {
  const char *name;
  Maker maker;
  ErrorMode mode;
  std::string input;
  // Every character returned; in the throwing mode, those before the throw.
  UnicodeString expected;
  // The message thrown, or null when nothing is.
  const char *error = nullptr;
  // Where the iterator stays when the decoder throws.
  std::size_t error_offset = 0;
};

// Decodes one character at a time, so that the iterator at a throw can be
// checked as well.
inline void run(const DecodeCase &c) {
  SCOPED_TRACE(c.name);
  std::unique_ptr<Codec> codec(c.maker(DEFAULT));
  std::unique_ptr<Codec::Decoder> decoder(codec->create_decoder(c.mode));
  UnicodeString got;
  auto it = c.input.cbegin();
  bool thrown = false;
  try {
    while (it != c.input.cend()) {
      auto before = it;
      UnicodeChar ch = decoder->decode_char(c.input, it);
      ASSERT_TRUE(it != before) << "no byte taken";
      if (ch != -1)
        got += ch;
    }
    EXPECT_EQ(decoder->decode_char(c.input, it), -1);
  } catch (const invalid_sequence &e) {
    thrown = true;
    if (c.error) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(static_cast<std::size_t>(it - c.input.cbegin()), c.error_offset);
    } else
      ADD_FAILURE() << "unexpected throw: " << e.what();
  }
  if (c.error && !thrown)
    ADD_FAILURE() << "expected the error " << c.error;
  EXPECT_EQ(hex(got), hex(c.expected));
}

struct EncodeCase {
  const char *name;
  Maker maker;
  ErrorMode mode;
  UnicodeString input;
  // The whole text through encode(text), closing sync included; in the
  // throwing mode, what encode(text, out) appended before the throw.
  std::string expected;
  const char *error = nullptr;
};

inline void run(const EncodeCase &c) {
  SCOPED_TRACE(c.name);
  std::unique_ptr<Codec> codec(c.maker(DEFAULT));
  std::unique_ptr<Codec::Encoder> encoder(codec->create_encoder(c.mode));
  if (c.error) {
    std::string out;
    try {
      encoder->encode(c.input, out);
      ADD_FAILURE() << "expected the error " << c.error;
    } catch (const invalid_character &e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(hex(out), hex(c.expected));
  } else {
    try {
      EXPECT_EQ(hex(encoder->encode(c.input)), hex(c.expected));
    } catch (const codec_error &e) {
      ADD_FAILURE() << "unexpected throw: " << e.what();
    }
  }
}

} // namespace CodecCases

#endif
