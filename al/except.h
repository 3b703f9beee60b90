#ifndef KVT_AL_EXCEPT_H
#define KVT_AL_EXCEPT_H

#include <stdexcept>
#include <string>

namespace Kvt {
namespace AL {

// An OpenAL call failed; the message names the call and OpenAL's error text.
class al_error : public std::runtime_error {
public:
  al_error(const std::string &function, int code);

  int code() const { return code_; }

private:
  int code_;
};

// The stream's first bytes match no decoder.
class unsupported_sound : public std::runtime_error {
public:
  explicit unsupported_sound(const std::string &message) : std::runtime_error(message) {}
};

// A vorbisfile call failed: "function: text of the code".
class ogg_error : public std::runtime_error {
public:
  ogg_error(const std::string &function, int code);

  int code() const { return code_; }

  static std::string get_text(int code);

private:
  int code_;
};

// libmad could not decode: "function: code in decimal".
class mp3_error : public std::runtime_error {
public:
  mp3_error(const std::string &function, int code);
};

} // namespace AL
} // namespace Kvt

#endif
